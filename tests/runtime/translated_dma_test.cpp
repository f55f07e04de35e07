// A cross-compiled game thread, translated at build time, reads parts of a ROM
// file into RAM through the console library's PI DMA functions: the bytes it
// receives must be the file's, with the bytes around each transfer untouched.
#include "dma_program_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "osmantle/threads.h"
#include "support/child_process.h"
#include "support/game_world.h"

#include "mips_harness/elf_file.h"

extern "C" {
#include "mips/dma_layout.h"
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Starts at 0, so the wait in dma_child blocks until the translated program makes its last call.
std::binary_semaphore dma_program_done{0};

} // namespace

// The program's last call: hands RAM to the test and keeps the turn forever.
MAVLEN_FUNC void dma_done_mavlen(std::uint8_t*, mavlen_context*) {
    // The release has to come before the loop, which never returns. The thread goes away only when
    // dma_child ends the process.
    dma_program_done.release();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace {

// No translated code stands behind this address: dma_child registers a host function there, so the
// idle thread can be started like any other.
constexpr std::uint32_t kIdleEntry = 0x80100000;
constexpr std::uint32_t kIdleThread = 0x80200000, kDmaThread = 0x80200200;
constexpr std::uint32_t kIdleStack = 0x80211000, kDmaStack = 0x80212000, kBootStack = 0x80213000;
constexpr std::uint32_t kRomSize = 0x20000;
constexpr std::uint32_t kFill = 0xCC, kGuard = 4;
// The range starts 0x100 bytes below the lowest target, 0x80300000, so the guard bytes in front of
// that target are filled too.
constexpr std::uint32_t kTargets = 0x802FFF00, kTargetsEnd = 0x80330000;  // filled, guards included

struct Transfer {
    const char* name;
    std::uint32_t kind, rom, ram, size;
};

// The position in this table ties everything together: request i, result slot i and output line i
// belong to the same transfer. The last entry starts at 0x1FFFE and asks for 6 bytes, so 2 come
// from the file and 4 lie past its end.
const Transfer transfers[] = {
    {"3 bytes, aligned", DMA_KIND_PI, 0x1000, 0x80300000, 3},
    {"3 bytes to an odd RAM address", DMA_KIND_PI, 0x1000, 0x80300101, 3},
    {"3 bytes from an odd ROM offset", DMA_KIND_EPI, 0x2001, 0x80300200, 3},
    {"3 bytes, both unaligned", DMA_KIND_EPI, 0x3003, 0x80300302, 3},
    {"1 byte", DMA_KIND_PI, 0x4007, 0x80300407, 1},
    {"odd length, unaligned", DMA_KIND_PI, 0x5002, 0x80300503, 0x101},
    {"a word-aligned block", DMA_KIND_EPI, 0x6000, 0x80300800, 0x400},
    {"a large block", DMA_KIND_EPI, 0x8000, 0x80310000, 0x8000},
    {"across the end of the image", DMA_KIND_PI, kRomSize - 2, 0x80320001, 6},
};

// Gives 0 when the ELF does not load or lacks the symbol; the test asserts against 0 before it
// starts the child.
std::uint32_t dma_thread_address() {
    std::string error;
    auto elf = mips_harness::ElfFile::load(DMA_ELF, &error);
    if (!elf) return 0;
    return elf->symbol_address("dma_thread").value_or(0);
}

// A global because dma_boot has the fixed signature of game code and cannot be handed the address.
// It must be set before the boot code runs.
std::uint32_t dma_entry = 0;

MAVLEN_FUNC void dma_boot(std::uint8_t* rdram, mavlen_context* ctx) {
    runtime_test::create_and_start_thread(rdram, ctx, kIdleThread, 1, kIdleEntry, kIdleStack, 1);
    runtime_test::create_and_start_thread(rdram, ctx, kDmaThread, 2, dma_entry, kDmaStack, 10);
}

// What the transfer should leave: the file's bytes, zero past its end.
std::string check(std::uint8_t* rdram, const Transfer& t, std::uint32_t index, const std::vector<std::uint8_t>& file) {
    // A result slot holds three words: the status of starting the DMA, the status of the receive
    // at +4 and the message received at +8.
    const std::uint32_t result = DMA_RESULTS + index * DMA_RESULT_SIZE;
    if (mavlen::read_s32(rdram, result) != 0) return "the DMA did not start";
    if (mavlen::read_s32(rdram, result + 4) != 0 || mavlen::read_u32(rdram, result + 8) == DMA_NO_MESSAGE)
        return "no completion message";
    for (std::uint32_t i = 0; i < t.size; ++i) {
        const std::uint32_t at = t.rom + i;
        const std::uint8_t expected = at < file.size() ? file[at] : 0;
        if (mavlen::read_u8(rdram, t.ram + i) != expected) return "byte +" + std::to_string(i) + " differs";
    }
    // Both sides are checked in one pass. For 3 bytes at 0x80300000, i = 1 looks at 0x802FFFFF and
    // 0x80300003, and i = 4 at 0x802FFFFC and 0x80300006.
    for (std::uint32_t i = 1; i <= kGuard; ++i) {
        if (mavlen::read_u8(rdram, t.ram - i) != kFill || mavlen::read_u8(rdram, t.ram + t.size - 1 + i) != kFill)
            return "a byte next to the transfer changed";
    }
    return "ok";
}

// Runs in the child process and leaves only through _Exit, with 0 after printing a verdict for
// each transfer or 2 on a timeout. Code, ROM, fill pattern and requests must all be in place
// before the boot code starts the threads.
[[noreturn]] void dma_child(const std::filesystem::path& rom_file) {
    std::uint8_t* rdram = runtime_test::make_game_world({});
    dma_program_code_register_overlays();
    mavlen::overlays::init_overlays();
    for (std::uint64_t i = 0; i < dma_program_code_num_code_sections; ++i)
        mavlen::overlays::load_overlay(i, static_cast<std::int32_t>(dma_program_code_section_table[i].ram_addr));
    mavlen::overlays::add_loaded_function(kIdleEntry, runtime_test::idle_thread_entry);
    dma_entry = dma_thread_address();

    mavlen::set_rom_contents(mavlen::read_file(rom_file));
    for (std::uint32_t a = kTargets; a < kTargetsEnd; ++a) mavlen::write_u8(rdram, a, kFill);
    // The request block opens with the number of transfers; the requests follow from +4, each as
    // four words in the order kind, ROM offset, RAM address, size.
    mavlen::write_u32(rdram, DMA_REQUESTS, static_cast<std::uint32_t>(std::size(transfers)));
    for (std::uint32_t i = 0; i < std::size(transfers); ++i) {
        const Transfer& t = transfers[i];
        const std::uint32_t at = DMA_REQUESTS + 4 + i * DMA_REQUEST_SIZE;
        mavlen::write_u32(rdram, at, t.kind);
        mavlen::write_u32(rdram, at + 4, t.rom);
        mavlen::write_u32(rdram, at + 8, t.ram);
        mavlen::write_u32(rdram, at + 12, t.size);
    }

    osmantle::start_thread_cleaner();
    runtime_test::run_boot_code(rdram, dma_boot, 0, kBootStack);
    if (!dma_program_done.try_acquire_for(std::chrono::seconds(10))) {
        std::printf("timeout\n");
        std::fflush(stdout);
        // _Exit runs no destructors while the game threads still exist, and it does not flush
        // stdio, hence the fflush before it.
        std::_Exit(2);
    }
    // The file read again on its own, not through the cartridge image.
    std::ifstream in(rom_file, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::uint32_t i = 0; i < std::size(transfers); ++i)
        std::printf("%s: %s\n", transfers[i].name, check(rdram, transfers[i], i, file).c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(TranslatedDma, TheProgramReceivesTheRomFilesBytes) {
    ASSERT_NE(dma_thread_address(), 0u);
    // The process id in the name keeps test runs at the same time from sharing a file.
    const auto rom_file = std::filesystem::temp_directory_path() /
                          ("translated_dma_rom_" + std::to_string(::getpid()) + ".z64");
    std::vector<std::uint8_t> rom(kRomSize);
    // A fixed seed gives the same ROM bytes on every run, so a failure can be repeated.
    std::mt19937 gen(99);
    for (auto& b : rom) b = static_cast<std::uint8_t>(gen());
    ASSERT_TRUE(mavlen::write_file(rom_file, rom));

    auto r = runtime_test::run_in_child([&] { dma_child(rom_file); });
    std::filesystem::remove(rom_file);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // The whole output is compared, so a missing, extra or reordered line fails as well as a bad
    // verdict.
    std::string expected;
    for (const Transfer& t : transfers) expected += std::string(t.name) + ": ok\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

} // namespace
