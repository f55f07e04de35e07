#pragma once
// The mod heap as the game API sees it: blocks inside emulated RAM. The heap
// itself belongs to the mod runtime, whose allocator serves until another is
// installed (tests install their own; an empty one makes every allocation fail).
#include <cstdint>

namespace mavlen::game {

struct ModHeap {
    // A host pointer into emulated RAM, or null when size is 0 or nothing fits.
    void* (*alloc)(std::uint8_t* rdram, std::uint32_t size) = nullptr;
    void (*free)(std::uint8_t* rdram, void* block) = nullptr;
};

void install_mod_heap(const ModHeap& heap);

void* heap_alloc(std::uint8_t* rdram, std::uint32_t size);
void heap_free(std::uint8_t* rdram, void* block);

// The 0x80000000-segment address of a host pointer into emulated RAM.
inline std::uint32_t guest_address_of(const std::uint8_t* rdram, const void* host) {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(host) - rdram) + 0x80000000u;
}

} // namespace mavlen::game
