/*
 * Gives tests the emulated RAM, a first-fit heap inside it, and calls of natives through a
 * register context. Constructing a TestHeap makes it current and installs the static alloc and
 * free, which find their heap only through that pointer, so one heap serves at a time. Call loads
 * the argument registers, runs the native on ram() and returns the low word of r2.
 */
#include "port_support.h"

#include "mavlen_core/rdram.h"

#include <cstring>
#include <stdexcept>

namespace port_test {
namespace {
TestHeap* current = nullptr;
} // namespace

std::uint8_t* ram() {
    static std::uint8_t* rdram = [] {
        std::uint8_t* r = mavlen::reserve_rdram();
        if (r == nullptr) throw std::runtime_error("cannot reserve the emulated RAM");
        return r;
    }();
    return rdram;
}

TestHeap::TestHeap(std::uint32_t capacity) : capacity_(capacity) {
    current = this;
    mavlen::game::install_mod_heap({&TestHeap::alloc, &TestHeap::free});
}

TestHeap::~TestHeap() {
    mavlen::game::install_mod_heap({});
    current = nullptr;
}

bool TestHeap::contains_block(std::uint32_t guest, std::uint32_t size) const {
    auto it = blocks_.find(guest - base);
    return it != blocks_.end() && it->second >= size;
}

void* TestHeap::alloc(std::uint8_t* rdram, std::uint32_t size) {
    TestHeap& h = *current;
    if (size == 0) return nullptr;
    std::uint32_t at = 0;
    // Blocks come in offset order, each starting on a multiple of 16, so offset - at cannot wrap.
    // A 20-byte block at 0 moves the candidate to 32.
    for (const auto& [offset, length] : h.blocks_) {
        if (offset - at >= size) break;
        at = (offset + length + 15) & ~15u;
    }
    if (at > h.capacity_ || h.capacity_ - at < size) return nullptr;
    h.blocks_[at] = size;
    ++h.allocations;
    std::uint8_t* host = mavlen::host_address(rdram, base + at);
    std::memset(host, h.poison, size);
    return host;
}

void TestHeap::free(std::uint8_t* rdram, void* block) {
    TestHeap& h = *current;
    // Turns the host pointer back into a block offset. A pointer that does not start a live block
    // counts as a bad free.
    std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - rdram) + 0x80000000u - base;
    if (h.blocks_.erase(offset) == 0) ++h.bad_frees;
    else ++h.frees;
}

std::uint32_t Call::operator()(mavlen_func_t native, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                               std::uint32_t a3) {
    // Registers take 32-bit values sign-extended, so 0x81000000 becomes 0xFFFFFFFF81000000.
    auto sx = [](std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); };
    ctx.r4 = sx(a0);
    ctx.r5 = sx(a1);
    ctx.r6 = sx(a2);
    ctx.r7 = sx(a3);
    // A native that sets no result returns 0xCAFEF00D instead of a leftover value.
    ctx.r2 = 0xDEADBEEFCAFEF00Dull;
    native(ram(), &ctx);
    return static_cast<std::uint32_t>(ctx.r2);
}

} // namespace port_test
