/*
 * Hands out page-aligned memory for machine code and takes it through its stages: allocation maps
 * it readable and writable, sealing makes it readable and executable, and a later patch reopens
 * only the pages it touches. The CodeMemory record carries the addresses, the rounded size and the
 * sealed flag from step to step. Its writable and executable pointers are one and the same mapping
 * here, so sealed pages are not writable and executable at once.
 */
#include "platform/code_memory.h"

#include "platform/virtual_memory.h"

#include <sys/mman.h>

#include <cstring>

// The unwinder's registry of frame tables outside loaded objects (libgcc).
extern "C" void __register_frame(const void* begin);
extern "C" void __deregister_frame(const void* begin);

namespace platform {
namespace {

// With 4096-byte pages, 1 gives 4096 and 4097 gives 8192; 0 stays 0.
std::size_t round_to_pages(std::size_t size) {
    const std::size_t page = page_size();
    return (size + page - 1) / page * page;
}

} // namespace

CodeMemory allocate_code_memory(std::size_t size) {
    // mmap refuses a length of zero, so an empty request still gets one page.
    if (size == 0) size = 1;
    const std::size_t bytes = round_to_pages(size);
    // The code is copied in right away: the pages come in one call rather
    // than one fault each.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return {};
    auto* base = static_cast<std::uint8_t*>(p);
    return CodeMemory{base, base, bytes, false};
}

bool seal_code_memory(CodeMemory& memory) {
    if (memory.writable == nullptr) return false;
    if (mprotect(memory.writable, memory.size, PROT_READ | PROT_EXEC) != 0) return false;
    // On processors with separate instruction caches, stale instructions could run without this.
    __builtin___clear_cache(reinterpret_cast<char*>(memory.executable),
                            reinterpret_cast<char*>(memory.executable + memory.size));
    memory.sealed = true;
    return true;
}

bool patch_code_memory(const CodeMemory& memory, void* executable_address, const void* bytes, std::size_t size) {
    auto* target = static_cast<std::uint8_t*>(executable_address);
    if (memory.executable == nullptr || target < memory.executable ||
        target + size > memory.executable + memory.size) {
        return false;
    }
    std::uint8_t* writable = memory.writable + (target - memory.executable);
    const std::uintptr_t page = page_size();
    auto* first = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(writable) & ~(page - 1));
    // The span counts from the page start, so a patch crossing a boundary opens both pages: 8
    // bytes at offset 4092 end at 4100, which rounds to 8192.
    const std::size_t span = round_to_pages(static_cast<std::size_t>(writable + size - first));
    if (memory.sealed && mprotect(first, span, PROT_READ | PROT_WRITE) != 0) return false;
    // An aligned eight-byte value goes in as one atomic store, so a concurrent reader sees the old
    // or the new value and no mix of both.
    if (size == 8 && reinterpret_cast<std::uintptr_t>(writable) % 8 == 0) {
        std::uint64_t value;
        std::memcpy(&value, bytes, sizeof value);
        __atomic_store_n(reinterpret_cast<std::uint64_t*>(writable), value, __ATOMIC_RELEASE);
    } else {
        std::memcpy(writable, bytes, size);
    }
    if (memory.sealed && mprotect(first, span, PROT_READ | PROT_EXEC) != 0) return false;
    __builtin___clear_cache(reinterpret_cast<char*>(target), reinterpret_cast<char*>(target + size));
    return true;
}

void free_code_memory(CodeMemory& memory) {
    if (memory.writable != nullptr) munmap(memory.writable, memory.size);
    // With the record cleared, a second free does nothing and a later seal or patch returns false.
    memory = {};
}

void register_unwind_frames(const void* frames) { __register_frame(frames); }
void deregister_unwind_frames(const void* frames) { __deregister_frame(frames); }

} // namespace platform
