#pragma once
// What the port's native tests share: a mod heap over a region of the emulated
// RAM that records every block, and calls of natives through a context.
#include "game/mod_heap.h"
#include "mavlen.h"

#include <cstdint>
#include <map>

namespace port_test {

std::uint8_t* ram();

// First-fit heap over guest [0x81000000, 0x81000000 + capacity). Every free
// must name a live block; the counts tell what a native allocated and freed.
class TestHeap {
public:
    static constexpr std::uint32_t base = 0x81000000;
    explicit TestHeap(std::uint32_t capacity = 0x00400000);
    ~TestHeap();
    TestHeap(const TestHeap&) = delete;
    TestHeap& operator=(const TestHeap&) = delete;

    std::size_t live() const { return blocks_.size(); }
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t bad_frees = 0;
    bool contains_block(std::uint32_t guest, std::uint32_t size) const;
    // Fills every byte of a new block with this value before the caller sees it.
    std::uint8_t poison = 0xA5;

private:
    static void* alloc(std::uint8_t* rdram, std::uint32_t size);
    static void free(std::uint8_t* rdram, void* block);
    std::uint32_t capacity_;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // offset -> size
};

struct Call {
    mavlen_context ctx{};
    std::uint32_t operator()(mavlen_func_t native, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                             std::uint32_t a3 = 0);
};

} // namespace port_test
