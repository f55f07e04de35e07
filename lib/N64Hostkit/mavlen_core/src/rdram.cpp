// The emulated RAM is one memory file mapped twice over: once at the direct
// segment's place in a 4 GiB reservation, and once more at the virtual place
// of every TLB page. A guest address is then a host address by one addition;
// what is neither direct nor mapped is an inaccessible page whose fault ends
// the program with the failed lookup's warning.
#include "mavlen_core/rdram.h"

#include "mavlen_core/error_path.h"
#include "mavlen_core/tlb.h"
#include "platform/virtual_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace mavlen {
namespace {

// An inaccessible guard after the reservation: no access at a 32-bit offset
// reaches memory beyond it.
constexpr std::uint64_t guard_size = 0x10000;
constexpr std::uint64_t mapped_size = rdram_reserved_size + guard_size;
constexpr int max_rams = 64;
constexpr int max_views = 2 * MAVLEN_TLB_ENTRIES * 2;

struct View {
    std::uint32_t offset;  // host offset from rdram
    std::uint32_t size;
    std::uint32_t paddr;   // offset in the memory file
};

struct Ram {
    std::atomic<std::uint8_t*> base{nullptr};
    int fd = -1;
    View views[max_views] = {};
    int view_count = 0;
};

Ram rams[max_rams];
std::mutex rams_mutex;
// Odd while views are being replaced; a fault meanwhile waits and retries.
std::atomic<std::uint32_t> views_generation{0};
struct sigaction previous_segv;
struct sigaction previous_bus;

bool map_file(void* at, std::uint64_t size, int fd, std::uint64_t offset) {
    return mmap(at, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(offset)) != MAP_FAILED;
}

void make_inaccessible(void* at, std::uint64_t size) {
    mmap(at, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void clear_views(Ram& ram, std::uint8_t* base) {
    for (int i = 0; i < ram.view_count; ++i) make_inaccessible(base + ram.views[i].offset, ram.views[i].size);
    ram.view_count = 0;
}

// Maps guest [start, end) outside the direct segment onto physical `paddr`.
void map_piece(Ram& ram, std::uint8_t* base, std::uint64_t start, std::uint64_t end, std::uint32_t paddr) {
    if (start >= end || paddr >= MAVLEN_DIRECT_SIZE) return;
    end = std::min<std::uint64_t>(end, start + (MAVLEN_DIRECT_SIZE - paddr));
    const std::uint64_t page = platform::page_size();
    // A view needs whole host pages; an entry off that grid stays unmapped and
    // its accesses end at the fault handler with its own message.
    if ((start | end | paddr) & (page - 1)) return;
    if (ram.view_count == max_views) return;
    const auto offset = static_cast<std::uint32_t>(start - MAVLEN_DIRECT_BASE);
    if (!map_file(base + offset, end - start, ram.fd, paddr)) return;
    ram.views[ram.view_count++] = View{offset, static_cast<std::uint32_t>(end - start), paddr};
}

// One page of an entry at guest [start, start + size), the direct segment cut out.
void map_page(Ram& ram, std::uint8_t* base, std::uint64_t start, std::uint64_t size, std::uint32_t paddr) {
    if (paddr == MAVLEN_INVALID_PAGE || size == 0) return;
    const std::uint64_t end = std::min<std::uint64_t>(start + size, 0x100000000ull);
    const std::uint64_t direct_begin = MAVLEN_DIRECT_BASE;
    const std::uint64_t direct_end = direct_begin + MAVLEN_DIRECT_SIZE;
    map_piece(ram, base, start, std::min(end, direct_begin), paddr);
    if (end > direct_end) {
        const std::uint64_t from = std::max(start, direct_end);
        map_piece(ram, base, from, end, paddr + static_cast<std::uint32_t>(from - start));
    }
}

// Entries are mapped from the last to the first, so that where two overlap
// the first one's view is the one left, as the search's first match.
void build_views(Ram& ram, std::uint8_t* base) {
    clear_views(ram, base);
    for (int i = MAVLEN_TLB_ENTRIES - 1; i >= 0; --i) {
        const TlbEntry e = tlb_entries[i];
        map_page(ram, base, e.vaddr, e.page_size, e.even_paddr);
        map_page(ram, base, std::uint64_t{e.vaddr} + e.page_size, e.page_size, e.odd_paddr);
    }
}

[[noreturn]] void unmapped_access(std::uint32_t guest) {
    if (const auto physical = tlb_search(guest)) {
        std::printf("[_tlb_lookup] WARNING: The mapping of 0x%08X to physical 0x%08X lies outside the emulated RAM or "
                    "off the host's page grid.\n",
                    guest, *physical);
    } else {
        std::printf("[_tlb_lookup] WARNING: Lookup failed. Defaulting to original address 0x%jX. Mavlen may crash!\n",
                    static_cast<std::uintmax_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(guest))));
    }
    char text[96];
    std::snprintf(text, sizeof text, "Guest memory access at 0x%08X reaches no memory", guest);
    detail::fatal_error(text, __func__, __FILE__, __LINE__);
}

void chain(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
    } else {
        // Let the fault happen again with the default action.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    }
}

void on_fault(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Ram& ram : rams) {
        std::uint8_t* base = ram.base.load(std::memory_order_acquire);
        if (base == nullptr) continue;
        const std::uintptr_t offset = address - reinterpret_cast<std::uintptr_t>(base);
        if (offset >= mapped_size) continue;
        // Views being replaced: retry once they stand.
        std::uint32_t generation = views_generation.load(std::memory_order_acquire);
        if (generation & 1u) {
            while (views_generation.load(std::memory_order_acquire) == generation) sched_yield();
            return;
        }
        // Views replaced between the fault and this handler: the access may go ahead now.
        for (int i = 0; i < ram.view_count; ++i) {
            if (offset - ram.views[i].offset < ram.views[i].size) return;
        }
        unmapped_access(static_cast<std::uint32_t>(offset) + MAVLEN_DIRECT_BASE);
    }
    chain(signal == SIGBUS ? previous_bus : previous_segv, signal, info, context);
}

void install_fault_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous_segv);
        sigaction(SIGBUS, &action, &previous_bus);
    });
}

// A forked child gets a RAM of its own, as it had with private memory: the
// file's written extents are copied into a new file that takes its places.
// Only system calls and copies, as a child of a threaded process may use.
void separate_after_fork() {
    for (Ram& ram : rams) {
        std::uint8_t* base = ram.base.load(std::memory_order_relaxed);
        if (base == nullptr) continue;
        const int fd = memfd_create("mavlen-rdram", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, MAVLEN_DIRECT_SIZE) != 0) _exit(127);
        void* copy = mmap(nullptr, MAVLEN_DIRECT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (copy == MAP_FAILED) _exit(127);
        off_t at = 0;
        while (at < static_cast<off_t>(MAVLEN_DIRECT_SIZE)) {
            const off_t data = lseek(ram.fd, at, SEEK_DATA);
            if (data < 0) break;
            off_t hole = lseek(ram.fd, data, SEEK_HOLE);
            if (hole < 0) hole = MAVLEN_DIRECT_SIZE;
            std::memcpy(static_cast<std::uint8_t*>(copy) + data, base + data, static_cast<std::size_t>(hole - data));
            at = hole;
        }
        munmap(copy, MAVLEN_DIRECT_SIZE);
        if (!map_file(base, MAVLEN_DIRECT_SIZE, fd, 0)) _exit(127);
        // In the order they were made, so that overlaps end as they were.
        for (int i = 0; i < ram.view_count; ++i) {
            const View& v = ram.views[i];
            if (!map_file(base + v.offset, v.size, fd, v.paddr)) make_inaccessible(base + v.offset, v.size);
        }
        close(ram.fd);
        ram.fd = fd;
    }
}

} // namespace

std::uint8_t* reserve_rdram() {
    const int fd = memfd_create("mavlen-rdram", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, MAVLEN_DIRECT_SIZE) != 0) {
        close(fd);
        return nullptr;
    }
    auto* base = static_cast<std::uint8_t*>(platform::reserve_memory(mapped_size));
    if (base == nullptr || !map_file(base, MAVLEN_DIRECT_SIZE, fd, 0)) {
        if (base != nullptr) platform::release_memory(base, mapped_size);
        close(fd);
        return nullptr;
    }
    install_fault_handler();
    static std::once_flag fork_once;
    std::call_once(fork_once, [] { pthread_atfork(nullptr, nullptr, separate_after_fork); });
    std::lock_guard lock(rams_mutex);
    for (Ram& ram : rams) {
        if (ram.base.load(std::memory_order_relaxed) != nullptr) continue;
        ram.fd = fd;
        build_views(ram, base);
        ram.base.store(base, std::memory_order_release);
        return base;
    }
    // More RAMs than the fault handler keeps: this one works, with neither
    // TLB views nor the handler's message.
    std::fprintf(stderr, "[rdram] WARNING: too many emulated RAMs; TLB mappings do not reach this one.\n");
    close(fd);  // the mapping keeps the memory
    return base;
}

bool release_rdram(std::uint8_t* rdram) {
    std::lock_guard lock(rams_mutex);
    for (Ram& ram : rams) {
        if (ram.base.load(std::memory_order_relaxed) != rdram) continue;
        ram.base.store(nullptr, std::memory_order_release);
        close(ram.fd);
        ram.fd = -1;
        ram.view_count = 0;
        break;
    }
    return platform::release_memory(rdram, mapped_size);
}

void refresh_tlb_views() {
    std::lock_guard lock(rams_mutex);
    views_generation.fetch_add(1, std::memory_order_acq_rel);
    for (Ram& ram : rams) {
        if (std::uint8_t* base = ram.base.load(std::memory_order_relaxed)) build_views(ram, base);
    }
    views_generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace mavlen
