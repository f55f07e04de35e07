#pragma once
// Memory for machine code made while the program runs, in place of VirtualAlloc
// and VirtualProtect with execute rights, and of RtlAddFunctionTable: code is
// written while its pages are writable, then they become read and execute.
#include <cstddef>
#include <cstdint>

namespace platform {

struct CodeMemory {
    std::uint8_t* writable = nullptr;    // where the bytes are written
    std::uint8_t* executable = nullptr;  // where they run (the same pages here)
    std::size_t size = 0;                // whole pages
    bool sealed = false;                 // read and execute, no longer writable
};

// Fresh read-write pages of at least `size` bytes; an empty record on failure.
CodeMemory allocate_code_memory(std::size_t size);

// Makes the pages read and execute. False, and the pages unchanged, on failure.
bool seal_code_memory(CodeMemory& memory);

// Rewrites bytes of sealed code in place. Eight bytes at an address that is a
// multiple of eight are written with one atomic store, so a call target can be
// replaced without a half-written value ever being visible.
bool patch_code_memory(const CodeMemory& memory, void* executable_address, const void* bytes, std::size_t size);

void free_code_memory(CodeMemory& memory);

// Unwind tables of generated code, so that exceptions pass through it. `frames`
// is an .eh_frame image (CIEs and FDEs, then a zero word) that must stay valid
// until it is deregistered.
void register_unwind_frames(const void* frames);
void deregister_unwind_frames(const void* frames);

} // namespace platform
