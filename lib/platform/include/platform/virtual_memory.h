#pragma once
// Address-space reservation and protection, in place of the Windows
// VirtualAlloc/VirtualProtect/VirtualFree family.
#include <cstddef>

namespace platform {

enum class Protection { none, read, read_write, read_execute, read_write_execute };

// Reserves `size` bytes of address space without access. Returns null on failure.
void* reserve_memory(std::size_t size);

// Makes [address, address + size) usable with the given protection. The range must
// lie in a reservation; it is rounded out to whole pages. Returns false on failure.
bool commit_memory(void* address, std::size_t size, Protection protection);

// Changes the protection of committed pages. `old` receives the previous protection
// when the range was last set through this layer as one block, else `none`.
bool protect_memory(void* address, std::size_t size, Protection protection, Protection* old = nullptr);

// Releases a whole reservation made by reserve_memory.
bool release_memory(void* address, std::size_t size);

// Keeps pages resident. Best effort: returns false when the limit forbids it.
bool lock_pages(void* address, std::size_t size);
bool unlock_pages(void* address, std::size_t size);

std::size_t page_size();

} // namespace platform
