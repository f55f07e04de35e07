// The synthetic game booted translated with the patch image in place: its
// calls of the replaced routines reach the patches, which register a fixed
// overlay, load and run it, replace it with a second one at the same address,
// map and register the TLB overlay at its segment, and create objects.
#include "mavlen/overlays.h"
#include "mavlen/pi.h"
#include "mavlen/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "mavlen/tlb.h"
#include "patch_tables.h"
#include "port/game_registration.h"
#include "port/rom_decompression.h"
#include "port_support.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using port_test::ram;
constexpr std::uint32_t results = 0x80500000;
constexpr std::uint32_t object_table = 0x80342060, object_size = 116, object_count = 384;
constexpr std::uint32_t kind_counters = 0x8034CE60;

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
        testing::internal::CaptureStdout();
        func_80000400_1000(ram(), &ctx);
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

} // namespace
