/*
 * Does the bookkeeping for placing allocations in fixed-size blocks, without touching a heap
 * itself. allocate tries the existing blocks through placeIn, then opens another slot and reports
 * it as new; free takes the range back and says whether the block's heap should go. Callers keep
 * block indices, so a released block is only marked as not existing and its slot is never erased.
 * The live count of a block decides when it is empty and may be reset.
 */
#include "d3d12_block_placement.h"

#include <cassert>
#include <iterator>

namespace tavel {

namespace {

// Works only for a power of two: alignUp(100, 64) is 163 with the low six bits cleared, 128. An
// aligned value stays as it is.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

D3D12BlockPlacement::D3D12BlockPlacement(uint64_t blockSize, uint32_t minBlockCount, uint32_t maxBlockCount,
                                         bool linear)
    : blockSize_(blockSize), minBlockCount_(minBlockCount), maxBlockCount_(maxBlockCount), linear_(linear) {
    // A minimum above a nonzero limit is lowered to it: minimum 4 with limit 2 gives 2 blocks.
    // These blocks exist from the start and allocate does not report them as new, so the owner
    // must create their heaps first.
    if (maxBlockCount_ != 0 && minBlockCount_ > maxBlockCount_) {
        minBlockCount_ = maxBlockCount_;
    }
    blocks_.resize(minBlockCount_);
    for (Block& block : blocks_) {
        reset(block);
        block.exists = true;
    }
}

void D3D12BlockPlacement::reset(Block& block) {
    block.live = 0;
    block.top = 0;
    block.freeRanges.clear();
    if (!linear_) {
        block.freeRanges.emplace(0, blockSize_);
    }
}

uint32_t D3D12BlockPlacement::liveBlockCount() const {
    uint32_t count = 0;
    for (const Block& block : blocks_) {
        count += block.exists;
    }
    return count;
}

bool D3D12BlockPlacement::placeIn(Block& block, uint64_t size, uint64_t alignment, uint64_t& offset) {
    if (linear_) {
        const uint64_t start = alignUp(block.top, alignment);
        // Testing start first keeps the subtraction from wrapping, and comparing with the space
        // left avoids overflow in start + size.
        if (start > blockSize_ || size > blockSize_ - start) {
            return false;
        }
        offset = start;
        block.top = start + size;
        block.live++;
        return true;
    }
    // The map is ordered by offset, so the lowest range that fits wins.
    for (auto it = block.freeRanges.begin(); it != block.freeRanges.end(); ++it) {
        const uint64_t rangeStart = it->first, rangeEnd = it->first + it->second;
        const uint64_t start = alignUp(rangeStart, alignment);
        if (start > rangeEnd || size > rangeEnd - start) {
            continue;
        }
        // The bounds were copied before this erase ends the iterator. What is left on either side
        // stays free: 100 bytes aligned to 256 from the range 100 to 500 go at 256, leaving 100 to
        // 256 and 356 to 500.
        block.freeRanges.erase(it);
        if (start > rangeStart) {
            block.freeRanges.emplace(rangeStart, start - rangeStart);
        }
        if (start + size < rangeEnd) {
            block.freeRanges.emplace(start + size, rangeEnd - (start + size));
        }
        offset = start;
        block.live++;
        return true;
    }
    return false;
}

D3D12BlockPlacement::Placement D3D12BlockPlacement::allocate(uint64_t size, uint64_t alignment) {
    Placement placement;
    // Zero alignment needs its own test, because it would pass the power-of-two one.
    if (size == 0 || size > blockSize_ || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return placement;
    }
    // Linear pools place only in the newest block that exists; others search every block.
    if (linear_) {
        for (uint32_t i = uint32_t(blocks_.size()); i-- > 0;) {
            if (!blocks_[i].exists) {
                continue;
            }
            if (placeIn(blocks_[i], size, alignment, placement.offset)) {
                placement.placed = true;
                placement.block = i;
                return placement;
            }
            break;
        }
    } else {
        for (uint32_t i = 0; i < blocks_.size(); i++) {
            if (blocks_[i].exists && placeIn(blocks_[i], size, alignment, placement.offset)) {
                placement.placed = true;
                placement.block = i;
                return placement;
            }
        }
    }
    // The limit counts existing blocks, not slots, so released ones do not use it up.
    if (maxBlockCount_ != 0 && liveBlockCount() >= maxBlockCount_) {
        return placement;
    }
    uint32_t slot = 0;
    while (slot < blocks_.size() && blocks_[slot].exists) {
        slot++;
    }
    // A linear pool's new block must be the newest one.
    if (linear_ || slot == blocks_.size()) {
        slot = uint32_t(blocks_.size());
        blocks_.emplace_back();
    }
    // Taken only after emplace_back, which may move the blocks.
    Block& block = blocks_[slot];
    reset(block);
    block.exists = true;
    // Cannot fail: the block is empty, offset 0 meets any alignment, and size was checked against
    // blockSize_.
    placeIn(block, size, alignment, placement.offset);
    placement.placed = true;
    placement.block = slot;
    placement.newBlock = true;
    return placement;
}

// offset and size must be those of the allocation. Free neighbours are merged: returning 256 to
// 356 between free ranges 100 to 256 and 356 to 500 leaves one range, 100 to 500.
bool D3D12BlockPlacement::free(uint32_t blockIndex, uint64_t offset, uint64_t size) {
    assert(blockExists(blockIndex) && blocks_[blockIndex].live > 0);
    Block& block = blocks_[blockIndex];
    block.live--;
    if (!linear_) {
        auto next = block.freeRanges.lower_bound(offset);
        uint64_t start = offset, end = offset + size;
        if (next != block.freeRanges.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == start) {
                start = prev->first;
                block.freeRanges.erase(prev);
            }
        }
        if (next != block.freeRanges.end() && next->first == end) {
            end = next->first + next->second;
            block.freeRanges.erase(next);
        }
        block.freeRanges.emplace(start, end - start);
    }
    if (block.live > 0) {
        return false;
    }
    reset(block);
    // Keep the minimum count, and one empty block beyond it for the next allocation.
    uint32_t emptyOthers = 0;
    for (uint32_t i = 0; i < blocks_.size(); i++) {
        emptyOthers += i != blockIndex && blocks_[i].exists && blocks_[i].live == 0;
    }
    // With a minimum of 0 and two blocks in use, the first to empty is kept because no other is
    // empty; when the second empties too, it is released.
    if (liveBlockCount() <= minBlockCount_ || emptyOthers == 0) {
        return false;
    }
    block.exists = false;
    return true;
}

// Ignores the minimum count, since a block without a heap cannot be kept.
void D3D12BlockPlacement::dropBlock(uint32_t blockIndex) {
    assert(blockExists(blockIndex) && blocks_[blockIndex].live == 0);
    reset(blocks_[blockIndex]);
    blocks_[blockIndex].exists = false;
}

} // namespace tavel
