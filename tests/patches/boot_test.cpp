// The synthetic game booted translated with the patch image in place: its
// calls of the replaced routines reach the patches, which register a fixed
// overlay, load and run it, replace it with a second one at the same address,
// map and register the TLB overlay at its segment, and create objects.
#include "mavlen_core/overlays.h"
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "mavlen_core/tlb.h"
#include "patch_tables.h"
#include "port/game_registration.h"
#include "port/rom_decompression.h"
#include "port_support.h"
#include "synthgame_code.h"
#include "unicorn_patched_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

using port_test::ram;
constexpr std::uint32_t results = 0x80500000;
constexpr std::uint32_t object_table = 0x80342060, object_size = 116, object_count = 384;
constexpr std::uint32_t kind_counters = 0x8034CE60;
constexpr std::uint32_t scenario_stack = 0x80710000;  // the frame loop's stacks, unused before its threads

std::uint32_t result(int i) { return mavlen::read_u32(ram(), results + 4 * i); }
std::uint32_t word(std::uint32_t a) { return mavlen::read_u32(ram(), a); }
std::uint16_t half(std::uint32_t a) { return mavlen::read_u16(ram(), a); }

class PatchedBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
        ASSERT_EQ(rom.size(), 12u << 20);
        mavlen::set_rom_contents(std::move(rom));
        port::register_game_overlays();
        port::register_game_patches();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        mavlen::prepare_boot(ram(), &ctx, 0x80000400);
        port_on_init(ram(), &ctx);
        for (std::uint32_t i = 0; i < sizeof patch_image; ++i) {
            if (mavlen::read_u8(ram(), 0x80801000 + i) != patch_image[i]) image_placed = false;
        }
        for (std::uint32_t a = 0x8080AA90; a < 0x8081BABC; ++a)
            if (mavlen::read_u8(ram(), a) != 0) variables_zero = false;
        // Main code runs the scenarios; the boot code would then start the
        // game's threads, which need the runtime's OS layer.
        ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(scenario_stack)));
        testing::internal::CaptureStdout();
        func_80000460_1060(ram(), &ctx);
        output = new std::string(testing::internal::GetCapturedStdout());
    }
    static inline bool image_placed = true;
    static inline bool variables_zero = true;
    static inline std::string* output = nullptr;
};

TEST_F(PatchedBoot, ImageIsPlacedAndTheGameRunsToItsEnd) {
    EXPECT_TRUE(image_placed) << "byte i of the image at 0x80801000 + i";
    EXPECT_TRUE(variables_zero) << "the patch variables start at zero";
    EXPECT_EQ(result(0), 0x53473031u);
    EXPECT_EQ(result(15), 0x444F4E45u) << "the game returned from all of its scenarios";
    EXPECT_EQ(get_function(0x80001980), &func_80001980_2580) << "the object creation patch";
}

TEST_F(PatchedBoot, FixedOverlayIsRegisteredRunAndReplaced) {
    // The first overlay's work over its pattern, as the game computes it.
    std::uint8_t pattern[256] = {};
    for (int i = 0; i < 64; ++i) pattern[i] = 0x11;
    pattern[128] = 9;
    for (int i = 200; i < 256; ++i) pattern[i] = 0x7F;
    std::uint32_t a = 0;
    for (std::uint32_t i = 0; i < 256; i += 7) a += pattern[i] ^ (5u >> (i & 15));
    EXPECT_EQ(result(1), a) << "the first overlay ran at 0x8018EB10";
    EXPECT_EQ(result(2), 9u * 1000 + 5) << "the second replaced it there";
    EXPECT_EQ(get_function(0x8018EB10), &func_8018EB10_6BAB80);
}

TEST_F(PatchedBoot, TlbOverlayRunsAtItsSegment) {
    EXPECT_EQ(result(3), 0x01020304u + (9u >> 3)) << "code and data reached through the TLB";
    EXPECT_EQ(result(4), 1u) << "one mapped file";
    const std::uint32_t size = result(5);
    EXPECT_EQ(word(0x800A78B0), 0x0F000000u);
    EXPECT_EQ(word(0x800A78A8), 0x00400000u);
    EXPECT_EQ(word(0x800A78B8), size);
    EXPECT_EQ(static_cast<std::uint32_t>(_tlb_lookup(0x0F000000)), 0x80400000u);
    EXPECT_EQ(static_cast<std::uint32_t>(_tlb_lookup(0x0F001004)), 0x80401004u) << "the odd page of the first entry";
    EXPECT_EQ(get_function(0x0F000000), &func_0F000000_700800);
}

TEST_F(PatchedBoot, ObjectsAreCreatedAsThePatchLinksThem) {
    const std::uint32_t tlb_object = object_table;
    const std::uint32_t parent = result(6), a = result(7), b = result(8), c = result(9), d = result(10);
    EXPECT_EQ(half(tlb_object), 0x2005u);
    EXPECT_EQ(parent, object_table + object_size);
    EXPECT_EQ(word(parent + 0x14), 0u) << "made without a parent: linked nowhere";
    EXPECT_EQ(word(parent + 0x1C), a) << "the first child stays first";
    EXPECT_EQ(word(a + 0x18), b);
    EXPECT_EQ(word(b + 0x18), c) << "each new child goes last";
    EXPECT_EQ(word(c + 0x18), d);
    EXPECT_EQ(word(d + 0x18), 0u);
    for (std::uint32_t o : {a, b, c, d}) {
        EXPECT_EQ(word(o + 0x14), parent);
        EXPECT_EQ(word(o + 0x10), 0x80002740u);
        EXPECT_EQ(half(o + 0x0E), 0xFFFFu);
    }
    EXPECT_EQ(word(a + 0x6C), 0u) << "a kind without a record skips the set-up";
    EXPECT_EQ(word(d + 0x6C), 0x41u) << "a kind with a record is set up with the game's word";
    EXPECT_EQ(result(11), 0u) << "the set-up refused kind 7";
    const std::uint32_t refused = d + object_size;
    EXPECT_EQ(half(refused), 7u) << "its entry was taken";
    EXPECT_EQ(word(refused + 0x14), 0u) << "but not linked";
    EXPECT_EQ(word(refused + 0x10), 0u);
    EXPECT_EQ(result(12), object_count - 7) << "the rest of the table";
    EXPECT_EQ(result(13), 0u) << "a full table makes nothing";
    EXPECT_EQ(word(d + 0x18), 0u) << "and links nothing";
    EXPECT_EQ(half(kind_counters + 2 * (3 - 1)), 4u + (object_count - 7));
    EXPECT_EQ(half(kind_counters + 2 * (4 - 1)), 1u);
    EXPECT_EQ(half(kind_counters + 2 * (5 - 1)), 1u);
    EXPECT_EQ(half(kind_counters + 2 * (7 - 1)), 0u) << "a refused object is not counted";
}

TEST_F(PatchedBoot, LookupOfAnUnknownIdLogsThroughTheGamesFormatter) {
    EXPECT_EQ(result(14), 0u);
    EXPECT_NE(output->find("[get_object_from_ID] WARNING: Object not found from ID 0x00000129\n"), std::string::npos)
        << *output;
    EXPECT_EQ(output->find("get_decompressed_rom"), std::string::npos) << "the TLB overlay's ROM offset was known";
}

// The same boot in unicorn: the boot copy and the patch image placed as the
// runtime places them, each replaced game routine made a jump to its patch,
// and the natives the run reaches played by the test (the PIO read from the
// ROM, printing, overlay registration as a no-op since the bytes are already
// where the game put them, and TLB mapping through unicorn's own TLB). The
// game's results, the object table, the per-kind counts, the mapped-file
// records and the patch variables must agree with the translated run.
TEST_F(PatchedBoot, UnicornRunAgrees) {
    const std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
    std::optional<mips_harness::ElfFile> game = mips_harness::ElfFile::load(SYNTHGAME_ELF);
    ASSERT_TRUE(game.has_value());
    mips_harness::UnicornMachine m(0x10000000);
    m.use_tlb();
    load_patched_game(m, rom);
    // Each replaced routine jumps to the patch function the runtime finds there.
    const std::span<const mavlen_FuncEntry> replacements(patch_section_table[1].funcs, patch_section_table[1].num_funcs);
    for (std::uint32_t game_address : {0x80001980u, 0x800177ECu, 0x8000EF7Cu}) {
        int found = 0;
        for (const mavlen_FuncEntry& f : replacements) {
            if (f.func != get_function(game_address)) continue;
            const std::uint32_t patch = patch_section_table[1].ram_addr + f.offset;
            m.write32(game_address, 0x08000000u | ((patch >> 2) & 0x03FFFFFFu));
            m.write32(game_address + 4, 0);
            ++found;
        }
        ASSERT_EQ(found, 1) << std::hex << game_address;
    }
    // The natives the run reaches return at once; the test plays them as
    // execution reaches them.
    constexpr std::uint32_t jr_ra = 0x03E00008;
    for (std::uint32_t native : {0x8F000000u, 0x8F000008u}) {
        m.write32(native, jr_ra);
        m.write32(native + 4, 0);
    }
    std::string printed;
    m.on_reach(*game->symbol_address("osPiReadIo"), [&rom](mips_harness::UnicornMachine& u) {
        const std::uint32_t at = (u.gpr(4) & 0x0FFFFFFF);
        u.write(u.gpr(5), std::vector<std::uint8_t>(rom.begin() + at, rom.begin() + at + 4));
    });
    m.on_reach(0x8F000000, [&printed](mips_harness::UnicornMachine& u) {
        const std::vector<std::uint8_t> text = u.read(u.gpr(4), u.gpr(5));
        printed.append(text.begin(), text.end());
    });
    int registrations = 0;
    m.on_reach(0x8F000008, [&registrations](mips_harness::UnicornMachine&) { ++registrations; });
    // osMapTLB: the entry goes into unicorn's TLB through a stub of mtc0s and tlbwi.
    constexpr std::uint32_t tlb_stub = 0x80000340;
    const std::uint32_t stub[] = {
        0x40880000,  // mtc0 t0, Index
        0x40892800,  // mtc0 t1, PageMask
        0x408A5000,  // mtc0 t2, EntryHi
        0x408B1000,  // mtc0 t3, EntryLo0
        0x408C1800,  // mtc0 t4, EntryLo1
        0x00000000, 0x42000002,  // tlbwi
        0x00000000, jr_ra, 0x00000000};
    for (std::uint32_t i = 0; i < std::size(stub); ++i) m.write32(tlb_stub + 4 * i, stub[i]);
    m.write32(0x8F0000CC, 0x08000000u | ((tlb_stub >> 2) & 0x03FFFFFFu));
    m.write32(0x8F0000D0, 0);
    m.on_reach(0x8F0000CC, [](mips_harness::UnicornMachine& u) {
        const std::uint32_t odd = u.read32(u.gpr(29) + 16);
        auto entry_lo = [](std::uint32_t physical) { return ((physical >> 12) << 6) | 0x1F; };  // cached, dirty, valid, global
        u.set_gpr(8, u.gpr(4));
        u.set_gpr(9, u.gpr(5));
        u.set_gpr(10, u.gpr(6) & ~0x1FFFu);
        u.set_gpr(11, entry_lo(u.gpr(7)));
        u.set_gpr(12, entry_lo(odd));
    });
    const mips_harness::CallResult r = m.call(0x80000460, {}, 50'000'000);
    ASSERT_TRUE(r.ok) << r.error << " after " << r.instructions << " instructions; results so far " << std::hex
                      << m.read32(results) << " " << m.read32(results + 4) << " " << m.read32(results + 8) << " "
                      << m.read32(results + 12) << " ra " << m.gpr(31) << " registrations " << registrations;
    EXPECT_EQ(registrations, 3) << "two fixed overlays and the TLB overlay";
    EXPECT_EQ(printed, *output) << "the same log";
    auto agree = [&](std::uint32_t address, std::uint32_t size, const char* what) {
        const std::vector<std::uint8_t> oracle = m.read(address, size);
        std::size_t differences = 0, first = size;
        for (std::uint32_t i = 0; i < size; ++i) {
            if (oracle[i] != mavlen::read_u8(ram(), address + i)) {
                ++differences;
                first = std::min<std::size_t>(first, i);
            }
        }
        EXPECT_EQ(differences, 0u) << what << ": first difference at 0x" << std::hex << address + first;
    };
    agree(results, 64, "results");
    agree(object_table, object_count * object_size, "object table");
    agree(kind_counters, 2 * 16, "per-kind counts");
    agree(0x800A78A4, 0x18, "mapped files");
    agree(0x8080AA90, 0x8081BABC - 0x8080AA90, "patch variables");
    EXPECT_EQ(m.read32(results + 4 * 3), 0x01020304u + 1) << "the TLB overlay ran in unicorn through its TLB entry";
}

} // namespace
