#include "game/mod_heap.h"

#include "mavlen/heap.h"

namespace mavlen::game {
namespace {
// The runtime's mod heap, placed by boot after the mods' memory.
ModHeap installed{&mavlen::heap_alloc, &mavlen::heap_free};
} // namespace

void install_mod_heap(const ModHeap& heap) { installed = heap; }

void* heap_alloc(std::uint8_t* rdram, std::uint32_t size) {
    if (size == 0 || installed.alloc == nullptr) return nullptr;
    return installed.alloc(rdram, size);
}

void heap_free(std::uint8_t* rdram, void* block) {
    if (block != nullptr && installed.free != nullptr) installed.free(rdram, block);
}

} // namespace mavlen::game
