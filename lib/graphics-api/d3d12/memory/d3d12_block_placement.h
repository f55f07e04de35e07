#pragma once
// Where a pool's resources go inside its heaps ("blocks"), as plain offsets so
// that it is tested on any host. The linear algorithm only places at the end
// of the newest block's used part, and a block's space comes back when its
// last allocation is freed; otherwise each block keeps a first-fit free list.
// Empty blocks above the minimum count are released, except one kept for reuse.
// Not locked: the pool that owns it locks.
#include <cstdint>
#include <map>
#include <vector>

namespace tavel {

class D3D12BlockPlacement {
public:
    // maxBlockCount 0: no limit.
    D3D12BlockPlacement(uint64_t blockSize, uint32_t minBlockCount, uint32_t maxBlockCount, bool linear);

    struct Placement {
        bool placed = false;
        uint32_t block = 0;
        uint64_t offset = 0;
        // A block that the caller must create (a heap of blockSize) before using it.
        bool newBlock = false;
    };
    // alignment: a power of two.
    Placement allocate(uint64_t size, uint64_t alignment);
    // Returns true when `block` became empty and its heap is to be released.
    bool free(uint32_t block, uint64_t offset, uint64_t size);
    // Forgets an empty block whose heap could not be made.
    void dropBlock(uint32_t block);

    uint64_t blockSize() const { return blockSize_; }
    // Slots of blocks ever made; released ones are reused by index.
    uint32_t blockSlots() const { return uint32_t(blocks_.size()); }
    bool blockExists(uint32_t block) const { return block < blocks_.size() && blocks_[block].exists; }
    uint32_t liveBlockCount() const;
    uint32_t allocationCount(uint32_t block) const { return blocks_[block].live; }

private:
    struct Block {
        bool exists = false;
        uint32_t live = 0;
        uint64_t top = 0;                        // linear: end of the used part
        std::map<uint64_t, uint64_t> freeRanges; // first-fit: offset -> size
    };
    bool placeIn(Block& block, uint64_t size, uint64_t alignment, uint64_t& offset);
    void reset(Block& block);

    uint64_t blockSize_;
    uint32_t minBlockCount_;
    uint32_t maxBlockCount_;
    bool linear_;
    std::vector<Block> blocks_;
};

} // namespace tavel
