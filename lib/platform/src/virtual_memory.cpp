/*
 * Manages address space in the steps reserve, commit, protect and release on top of mmap and
 * mprotect. Commit and protect widen their range to whole pages and record the protection they
 * set, in a map keyed by start address under one mutex; protect reads that map to report the
 * earlier protection, and release removes the entries.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace platform {
namespace {

int to_prot(Protection p) {
    switch (p) {
        case Protection::none: return PROT_NONE;
        case Protection::read: return PROT_READ;
        case Protection::read_write: return PROT_READ | PROT_WRITE;
        case Protection::read_execute: return PROT_READ | PROT_EXEC;
        case Protection::read_write_execute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

// Remembers the protection set per block so protect_memory can report the old one,
// as callers that patch code restore it afterwards.
struct ProtectionRecords {
    std::mutex mutex;
    std::map<std::uintptr_t, std::pair<std::size_t, Protection>> blocks;
};
// Built on first use, so it is ready even for calls made during static initialisation.
ProtectionRecords& records() {
    static ProtectionRecords r;
    return r;
}

// Widens the range to every page it touches: with 4096-byte pages, 0x20 bytes at 0x1FF0 become
// 0x2000 bytes at 0x1000.
void round_out(void*& address, std::size_t& size) {
    const std::uintptr_t page = page_size();
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    address = reinterpret_cast<void*>(start);
    size = end - start;
}

void remember(void* address, std::size_t size, Protection p) {
    std::lock_guard lock(records().mutex);
    records().blocks[reinterpret_cast<std::uintptr_t>(address)] = {size, p};
}

} // namespace

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* reserve_memory(std::size_t size) {
    // Takes addresses only: any access faults until commit_memory opens the range, and no swap
    // space is set aside for it.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commit_memory(void* address, std::size_t size, Protection protection) {
    if (address == nullptr) return false;
    round_out(address, size);
    if (mprotect(address, size, to_prot(protection)) != 0) return false;
    remember(address, size, protection);
    return true;
}

bool protect_memory(void* address, std::size_t size, Protection protection, Protection* old) {
    if (address == nullptr) return false;
    round_out(address, size);
    Protection previous = Protection::none;
    {
        std::lock_guard lock(records().mutex);
        auto it = records().blocks.find(reinterpret_cast<std::uintptr_t>(address));
        // The earlier protection is known only for a block recorded with the same rounded start
        // and size; otherwise none is reported.
        if (it != records().blocks.end() && it->second.first == size) previous = it->second.second;
    }
    if (mprotect(address, size, to_prot(protection)) != 0) return false;
    // Recorded only after mprotect succeeded, so a failed call leaves the previous entry in place.
    remember(address, size, protection);
    if (old) *old = previous;
    return true;
}

bool release_memory(void* address, std::size_t size) {
    if (address == nullptr) return false;
    {
        // The entries go before the unmapping: once the range is free, another thread may be given
        // the same addresses, and its new entries must not be erased.
        std::lock_guard lock(records().mutex);
        const auto start = reinterpret_cast<std::uintptr_t>(address);
        auto it = records().blocks.lower_bound(start);
        while (it != records().blocks.end() && it->first < start + size) it = records().blocks.erase(it);
    }
    return munmap(address, size) == 0;
}

// The system caps how much a process may lock, so false is an ordinary outcome for large ranges.
bool lock_pages(void* address, std::size_t size) { return mlock(address, size) == 0; }
bool unlock_pages(void* address, std::size_t size) { return munlock(address, size) == 0; }

} // namespace platform
