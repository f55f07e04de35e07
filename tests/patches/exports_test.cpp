// The patch functions, translated, called as game code calls them: the figure
// and HUD look-ups exported to mods, the ROM offset map, the relocation of a
// loaded file, and the cartridge read's overlay registration.
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "mavlen_core/rdram.h"
#include "patches_code.h"
#include "port/game_registration.h"
#include "port_support.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using port_test::ram;
// The tests write records straight into this table. As used below, a record holds its id in the
// first halfword and figure pointers at +0x24, +0x38 and +0x50. Slot 9, for example, lies at
// 0x80342060 + 9 * 116 = 0x80342474.
constexpr std::uint32_t object_table = 0x80342060, object_size = 116;
constexpr std::uint32_t figures = 0x80600000;  // figure records of the test, 0x100 apart

// A 64-bit MIPS register holds a 32-bit value sign-extended, so 0x80700000 must enter the context
// as 0xFFFFFFFF80700000. The cast through int32_t is what copies bit 31 upwards.
gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }
void put(std::uint32_t a, std::uint32_t v) { mavlen::write_u32(ram(), a, v); }
void put16(std::uint32_t a, std::uint16_t v) { mavlen::write_u16(ram(), a, v); }
std::uint32_t word(std::uint32_t a) { return mavlen::read_u32(ram(), a); }

class PatchFunctions : public ::testing::Test {
protected:
    // The boot copy brings the game's code and data, and the patch image.
    static void SetUpTestSuite() {
        // This runs once for the suite, so the tests share one RAM image. The ROM contents and
        // both registrations are set before prepare_boot runs on them.
        mavlen::set_rom_contents(mavlen::read_file(SYNTHGAME_ROM));
        port::register_game_overlays();
        port::register_game_patches();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        mavlen::prepare_boot(ram(), &ctx, 0x80000400);
    }
    // RAM outlives each test, so this clears what the look-ups depend on: 384 object slots,
    // sixteen figure records (0x1000 / 0x100) and the anchor word that FigureForHud sets. Other
    // addresses the tests write keep their values, so a test must set those up itself.
    void SetUp() override {
        for (std::uint32_t a = object_table; a < object_table + 384 * object_size; a += 4) put(a, 0);
        for (std::uint32_t a = figures; a < figures + 0x1000; a += 4) put(a, 0);
        put(0x8009B440, 0);
    }
    // Runs a translated function with the o32 registers: a0 to a3 in r4 to r7, the stack pointer
    // in r29, and the result in the low 32 bits of r2. The context is new for each call, so calls
    // pass state to one another through RAM, not registers.
    std::uint32_t call(mavlen_func_t f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r4 = sext(a0);
        ctx.r5 = sext(a1);
        ctx.r6 = sext(a2);
        ctx.r7 = sext(a3);
        ctx.r29 = sext(0x80700000);
        f(ram(), &ctx);
        // A float result comes back in f0, not r2. It is saved here because the context dies with
        // this call.
        last_f0 = ctx.f0.fl;
        return static_cast<std::uint32_t>(ctx.r2);
    }
    static std::uint32_t figure(int i) { return figures + 0x100 * i; }
    static std::uint32_t object(int i) { return object_table + object_size * i; }
    float last_f0 = 0;
};

// The link at +0x10 leads to the parent. Asking for figure 2 walks 2 -> 1 -> 0, and the id comes
// from the object whose +0x24 holds that root, not figure 2 itself.
TEST_F(PatchFunctions, RootAndOwnerOfAFigure) {
    put(figure(1) + 0x10, figure(0));  // 1 -> 0, 2 -> 1
    put(figure(2) + 0x10, figure(1));
    EXPECT_EQ(call(get_root_figure, figure(0)), figure(0)) << "no parent: its own root";
    EXPECT_EQ(call(get_root_figure, figure(2)), figure(0));
    EXPECT_EQ(call(get_id_from_figure, figure(2)), 0u) << "no object owns it";
    // The ids fit the mask 0x47FF, which drops bits 11 to 13 and 15: 0x7123 becomes 0x4123. 0xFFFF
    // is a case apart, since masking would give 0x47FF, but the expected result is -1.
    struct Case {
        std::uint16_t id;
        std::uint32_t expected;
    } cases[] = {{0xFFFF, 0xFFFFFFFF}, {0x4123, 0x4123}, {0x7123, 0x4123}, {0x0000, 0}};
    for (const Case& c : cases) {
        put16(object(3), c.id);
        put(object(3) + 0x24, figure(0));
        EXPECT_EQ(call(get_id_from_figure, figure(2)), c.expected) << std::hex << c.id;
    }
    // The tag packs the owner's id above the second argument: 0x0129 << 16 | 5 = 0x01290005. With
    // an owner id of 0 the whole tag is 0, not 5.
    put16(object(3), 0x0129);
    EXPECT_EQ(call(get_tag_from_figure, figure(1), 5), 0x01290005u);
    put16(object(3), 0);
    EXPECT_EQ(call(get_tag_from_figure, figure(1), 5), 0u) << "an owner of id 0";
}

TEST_F(PatchFunctions, HudObjectPauseMenuAndIdLookups) {
    // 0x1129 & 0x47FF is 0x129, so a search that masked the stored ids would accept this slot.
    put16(object(4), 0x1129);
    EXPECT_EQ(call(get_hud_object), 0u) << "the whole id must be 0x129";
    put16(object(9), 0x0129);
    EXPECT_EQ(call(get_hud_object), object(9));
    EXPECT_EQ(call(is_pause_menu_spawned), 0u);
    put16(object(200), 0x3134);
    EXPECT_EQ(call(is_pause_menu_spawned), 1u);
    // The argument is masked, 0x8129 & 0x47FF = 0x129, but the stored ids are not: slot 4 still
    // holds 0x1129 and is not the one returned.
    EXPECT_EQ(call(get_object_from_ID, 0x8129), object(9)) << "masked with 0x47FF";
    EXPECT_EQ(call(get_vtx_setting_from_id, 0x10000), 0u);
    EXPECT_EQ(call(get_vtx_setting_from_id, 0xFFFF), 0u);
    EXPECT_EQ(call(get_vtx_setting_from_id, 0x12), 1u);
    EXPECT_EQ(call(get_tc_setting_from_id, 0x175), 1u);
    // The low half of 0x10175 equals the accepted 0x175. A result of 0 shows that the id is tested
    // at full width before any narrowing to 16 bits.
    EXPECT_EQ(call(get_tc_setting_from_id, 0x10175), 0u);
    testing::internal::CaptureStdout();
    // A miss returns null and logs the id after masking: 0x8555 & 0x47FF = 0x555.
    EXPECT_EQ(call(get_object_from_ID, 0x8555), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[get_object_from_ID] WARNING: Object not found from ID 0x00000555\n");
}

TEST_F(PatchFunctions, FigureForHud) {
    const std::uint32_t hud = object(2);
    // The three links give different answers: the figure at +0x50 reports 1, those at +0x24 and
    // +0x38 report 0. An unrelated figure, a null figure or a null object reports 3.
    put(hud + 0x50, figure(5));
    put(hud + 0x24, figure(6));
    put(hud + 0x38, figure(7));
    EXPECT_EQ(call(check_figure_for_hud, figure(5), hud), 1u);
    EXPECT_EQ(call(check_figure_for_hud, figure(6), hud), 0u);
    EXPECT_EQ(call(check_figure_for_hud, figure(7), hud), 0u);
    EXPECT_EQ(call(check_figure_for_hud, figure(8), hud), 3u);
    EXPECT_EQ(call(check_figure_for_hud, 0, hud), 3u);
    EXPECT_EQ(call(check_figure_for_hud, figure(5), 0), 3u);
    // The anchored figure's subtree reports 2, before and without the groups.
    put(0x8009B440, figure(10));
    // Figure 10 is the anchor and its +0x0C link names figure 11. Making 11 the parent of figure 5
    // puts figure 5 in that subtree.
    put(figure(10) + 0x0C, figure(11));
    put(figure(5) + 0x10, figure(11));
    // The anchor takes precedence: figure 5 is still the object's +0x50 link, which gave 1 above,
    // and a null object gave 3, yet both calls now report 2.
    EXPECT_EQ(call(check_figure_for_hud, figure(5), hud), 2u);
    EXPECT_EQ(call(check_figure_for_hud, figure(5), 0), 2u);
}

TEST_F(PatchFunctions, VertexListMatrixAndDistance) {
    // Just the exact values -160 and 160 are stretched to the 16-bit limits, so 161 must stay. The
    // second halfword holds 0xA0, also 160, to show that the match is confined to the first field
    // of the 16-byte vertex.
    const std::int16_t xs[] = {-160, 0, 160, 161};
    for (int i = 0; i < 4; ++i) {
        put16(figures + 16 * i, static_cast<std::uint16_t>(xs[i]));
        put16(figures + 16 * i + 2, 0xA0);
    }
    call(extend_vtx_list, figures, 4);
    const std::int16_t want[] = {-32768, 0, 32767, 161};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<std::int16_t>(mavlen::read_u16(ram(), figures + 16 * i)), want[i]) << i;
        EXPECT_EQ(mavlen::read_u16(ram(), figures + 16 * i + 2), 0xA0u) << "other fields stay";
    }
    // The count passes through an unsigned parameter as 0xFFFFFFFD, and sext turns it back into -3
    // in r5. A negative count must end the call without walking the list.
    call(extend_vtx_list, figures, -3);
    EXPECT_EQ(static_cast<std::int16_t>(mavlen::read_u16(ram(), figures)), -32768);

    const float m[16] = {1.5f, 0, 0, 0, 0, -2.25f, 0, 0, 0, 0, 1, 0, 3.0f, 0, -0.5f, 1};
    const std::uint32_t at = 0x80610000;
    for (int i = 0; i < 16; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &m[i], 4);
        put(at + 4 * i, w);
    }
    call(set_figure_arr_matrix, 3, at, 7);
    // Each index owns 128 bytes, two matrices of 64. Index 3 with the second matrix gives
    // 0x8080BAA0 + 0x180 + 0x40 = 0x8080BC60, and the pointer to it goes in the second word of the
    // index's 8-byte pair.
    const std::uint32_t slot = 0x8080BAA0 + 3 * 128 + 0x40;
    EXPECT_EQ(word(0x8080AAA0 + 3 * 8 + 4), slot) << "selector 7 picks the second matrix";
    EXPECT_EQ(word(0x8080AAA0 + 3 * 8), 0u);
    for (int i = 0; i < 16; ++i) {
        // The result is 16.16 fixed point, with the sixteen integer halves first and the sixteen
        // fractions 32 bytes later. For -2.25 the word is 0xFFFDC000: integer half 0xFFFD (-3) and
        // fraction 0xC000 (0.75).
        const std::int32_t fixed = static_cast<std::int32_t>(m[i] * 65536.0f);
        EXPECT_EQ(mavlen::read_u16(ram(), slot + 2 * i), static_cast<std::uint16_t>(static_cast<std::uint32_t>(fixed) >> 16));
        EXPECT_EQ(mavlen::read_u16(ram(), slot + 32 + 2 * i), static_cast<std::uint16_t>(fixed & 0xFFFF));
    }

    const float a[3] = {1, 2, 3}, b[3] = {4, -2, 15};
    for (int i = 0; i < 3; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &a[i], 4);
        put(at + 4 * i, w);
        std::memcpy(&w, &b[i], 4);
        put(at + 0x20 + 4 * i, w);
    }
    call(ml_vec3f_distance, at, at + 0x20);
    // The differences are 3, -4 and 12, so the distance is sqrt(9 + 16 + 144) = 13.
    EXPECT_FLOAT_EQ(last_f0, 13.0f);
}

TEST_F(PatchFunctions, PrintfFormatsThroughTheGamesFormatter) {
    const char format[] = "[test] %d %08X %s %.6f|\n";
    const char text[] = "dusk";
    // sizeof counts the terminating zero, which the game's formatter needs in RAM as well.
    for (std::uint32_t i = 0; i < sizeof format; ++i) mavlen::write_u8(ram(), 0x80620000 + i, format[i]);
    for (std::uint32_t i = 0; i < sizeof text; ++i) mavlen::write_u8(ram(), 0x80620100 + i, text[i]);
    testing::internal::CaptureStdout();
    // The three values fill a1 to a3, so the %.6f has to be read from the stack, starting at sp +
    // 16.
    call(mavlen_printf, 0x80620000, static_cast<std::uint32_t>(-42), 0xBEEF, 0x80620100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[test] -42 0000BEEF dusk 0.000000|\n")
        << "a missing double argument reads as the stack's zero";
}

// The map pairs the stored ROM offset of the TLB overlay's file (the game's
// file table, file 2 at words 2 and 3) with its code section's place in the
// decompressed image, and the file's end with the section's end.
TEST_F(PatchFunctions, DecompressedRomOffsets) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(get_decompressed_rom, 0x1234), 0x1234u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[get_decompressed_rom] WARNING: failed to lookup decompressed ROM offset. Returning input.\n");
    const std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
    // Reads word i of the big-endian table and keeps its low 28 bits as the offset. Words 2 and 3
    // lie at 0x95C44 and 0x95C48.
    auto table_word = [&rom](int i) {
        const std::size_t at = 0x95C3C + 4 * i;
        return (std::uint32_t(rom[at]) << 24 | rom[at + 1] << 16 | rom[at + 2] << 8 | rom[at + 3]) & 0x0FFFFFFF;
    };
    const mavlen_SectionTableEntry* tlb = nullptr;
    for (std::uint64_t i = 0; i < synthgame_code_num_code_sections; ++i)
        if (synthgame_code_section_table[i].ram_addr == 0x0F000000) tlb = &synthgame_code_section_table[i];
    ASSERT_NE(tlb, nullptr);
    // An unknown offset is returned unchanged, so with equal offsets a failed look-up would pass
    // for a hit.
    EXPECT_NE(table_word(2), tlb->rom_addr) << "the stored and the decompressed offsets differ";
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(get_decompressed_rom, table_word(2)), tlb->rom_addr);
    EXPECT_EQ(call(get_decompressed_rom, table_word(3)), tlb->rom_addr + tlb->size);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "both are known";
}

TEST_F(PatchFunctions, OverlayRelocationsOfALoadedFile) {
    testing::internal::CaptureStdout();
    call(overlay_apply_relocations, 647, 0x80400000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[overlay_apply_relocations] file_id 0x00000287 load_addr 0x80400000\n");
    testing::internal::CaptureStdout();
    call(overlay_apply_relocations, 0, 0x80400000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[overlay_apply_relocations] file_id 0x00000000 load_addr 0x80400000\n"
              "[overlay_apply_relocations] WARNING: relocs not found for file ID 0 0x00000000\n");
    // File 2 (the TLB overlay) holds one pointer word, linked at 0x0F000000.
    const std::uint32_t entry = 0x8080519C + 2 * 12;
    const std::uint32_t list = word(entry), count = mavlen::read_u16(ram(), entry + 4);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(word(entry + 8), 0x0F000000u);
    const std::uint32_t offset = word(list);
    put(0x80400000 + offset, 0x0F000010);
    testing::internal::CaptureStdout();
    call(overlay_apply_relocations, 2, 0x0F000000);
    EXPECT_EQ(word(0x80400000 + offset), 0x0F000010u) << "at its link base nothing moves";
    call(overlay_apply_relocations, 2, 0x80400000);
    // The word moves by load address minus link base, 0x71400000, so 0x0F000010 becomes
    // 0x80400010.
    EXPECT_EQ(word(0x80400000 + offset), 0x0F000010u + (0x80400000u - 0x0F000000u));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[overlay_apply_relocations] 0x0F000010 -> 0x80400010\n"), std::string::npos) << log;
}

mavlen_func_t registered(std::uint32_t vram) { return mavlen_function_table[mavlen_function_slot(vram)]; }

TEST_F(PatchFunctions, CartridgeReadRegistersOnlyAtAnOverlaysStart) {
    put(0x800D5E78, 0x800D5E80);
    mavlen::overlays::init_overlays();
    ASSERT_EQ(registered(0x8018EB10), nullptr);
    // From inside the first turn-taking overlay, over all of it: nothing.
    call(func_800177EC_183EC, 0x6B5480 - 0x10, 0x8018EB00, 0x5800);
    EXPECT_EQ(registered(0x8018EB10), nullptr);
    // Both overlays are linked at 0x8018EB10, so the ROM address alone tells which functions
    // belong there. This read ends at 0x6BAB80, where the next overlay begins.
    call(func_800177EC_183EC, 0x6B5480, 0x8018EB10, 0x5700);
    EXPECT_EQ(registered(0x8018EB10), &func_8018EB10_6B5480);
    call(func_800177EC_183EC, 0x6BAB80, 0x8018EB10, 0x74);
    EXPECT_EQ(registered(0x8018EB10), &func_8018EB10_6BAB80) << "the second replaces the first";
    // The first overlay's code as the cartridge holds it.
    const std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
    // Registration says nothing about the data, so the 29 words of the last read are compared with
    // the ROM as well.
    for (std::uint32_t i = 0; i < 0x74; i += 4) {
        const std::uint32_t w = std::uint32_t(rom[0x6BAB80 + i]) << 24 | rom[0x6BAB81 + i] << 16 |
                                rom[0x6BAB82 + i] << 8 | rom[0x6BAB83 + i];
        ASSERT_EQ(word(0x8018EB10 + i), w) << i;
    }
}

} // namespace
