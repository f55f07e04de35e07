// The jump patch over the start of a translated function.
#include "mavlen/mods/jump_patch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace mavlen::mods {
namespace {

// Makes the pages under [address, address + size) writable for `write`, and
// then read and execute again, which is what both compiled code and sealed
// generated code have. Readable and executable all along.
template <typename Write>
void with_writable_code(void* address, std::size_t size, Write write) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    void* first = reinterpret_cast<void*>(start);
    // The results are not checked: a failed change shows at the write.
    (void)mprotect(first, end - start, PROT_READ | PROT_WRITE | PROT_EXEC);
    write();
    (void)mprotect(first, end - start, PROT_READ | PROT_EXEC);
    __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
}

} // namespace

SavedBytes save_patched_bytes(const void* function) {
    SavedBytes saved;
    std::memcpy(saved.data(), function, saved.size());
    return saved;
}

void write_jump_patch(void* function, const void* replacement) {
    std::uint8_t jump[12] = {0x48, 0xB8};
    const auto target = reinterpret_cast<std::uint64_t>(replacement);
    std::memcpy(jump + 2, &target, sizeof target);
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    with_writable_code(function, sizeof jump, [&] { std::memcpy(function, jump, sizeof jump); });
}

void restore_patched_bytes(void* function, const SavedBytes& saved) {
    with_writable_code(function, saved.size(), [&] { std::memcpy(function, saved.data(), saved.size()); });
}

} // namespace mavlen::mods
