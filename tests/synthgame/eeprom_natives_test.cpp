// The EEPROM natives on the save data: the kind each save type reports, block
// transfers in both directions, and transfers that leave the EEPROM, which
// must change nothing. Each case runs in a child: the save data's writer
// thread lives until the process ends.
#include "mavlen/config_path.h"
#include "mavlen/eeprom.h"
#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"
#include "mavlen/save.h"
#include "support/child_process.h"
#include "test_support/guest_ram.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Guest RAM address that the test cases use as both the source of writes and the target of reads.
// A case fills it, calls a native through call, then inspects the save data or the buffer in the
// child and prints what it found; the parent compares that text. Because one buffer serves both
// directions, a case must overwrite it between a write and a read, or leftover bytes would pass
// for data read back.
constexpr std::uint32_t buffer = 0x80400000;

// Sign-extends a 32-bit value as MIPS registers hold it: 0x80400000 becomes 0xFFFFFFFF80400000,
// while 3 stays 3.
gpr word(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }

// Follows the MIPS calling convention: arguments go in r4 to r7 and the result comes back in r2,
// narrowed to 32 bits so that a failure reads as -1. The single-block natives and the probe take
// no count, so their callers pass 0.
std::int32_t call(void (*native)(std::uint8_t*, mavlen_context*), std::uint32_t block, std::uint32_t count) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = word(0x80300000);  // the SI queue; not used
    ctx.r5 = word(block);
    ctx.r6 = word(buffer);
    ctx.r7 = word(count);
    native(test_support::guest_ram(), &ctx);
    return static_cast<std::int32_t>(ctx.r2);
}

// Runs body in a child with the save data of the type; returns what it printed.
std::string in_child(mavlen::SaveType type, void (*body)(std::uint8_t* ram)) {
    test_support::TempFolder folder;
    const runtime_test::ChildResult r = runtime_test::run_in_child([&] {
        mavlen::set_config_path(folder.path());
        mavlen::set_save_type(type);
        mavlen::init_saving(test_support::guest_ram(), "eeprom");
        body(test_support::guest_ram());
    });
    // A non-fatal check, since gtest's ASSERT macros need a void function; the output is still
    // returned and compared by the caller.
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.out << r.err;
    return r.out;
}

// Byte i holds first + i modulo 256, so a byte's value shows its offset: from 0x10, byte 23 is
// 0x27.
void fill(std::uint8_t* ram, std::uint32_t count, std::uint8_t first) {
    for (std::uint32_t i = 0; i < count; ++i) mavlen::write_u8(ram, buffer + i, std::uint8_t(first + i));
}

TEST(EepromNatives, ProbeReportsTheKindOfTheSaveType) {
    const std::pair<mavlen::SaveType, int> cases[] = {{mavlen::SaveType::save_none, 0},
                                                      {mavlen::SaveType::save_eeprom_4k, 1},
                                                      {mavlen::SaveType::save_eeprom_16k, 2},
                                                      {mavlen::SaveType::save_sram, 0},
                                                      {mavlen::SaveType::save_flashram, 0}};
    for (const auto& [type, kind] : cases) {
        const std::string out = in_child(type, [](std::uint8_t*) { std::printf("%d", call(osEepromProbe_mavlen, 0, 0)); });
        EXPECT_EQ(out, std::to_string(kind)) << static_cast<int>(type);
    }
}

TEST(EepromNatives, BlocksReachTheSaveDataAndComeBack) {
    const std::string out = in_child(mavlen::SaveType::save_eeprom_16k, [](std::uint8_t* ram) {
        fill(ram, 24, 0x10);
        // Blocks are 8 bytes, so this covers save bytes 24 to 47.
        const int w = call(osEepromLongWrite_mavlen, 3, 24);  // blocks 3 to 5
        fill(ram, 8, 0xA0);
        const int w1 = call(osEepromWrite_mavlen, 255, 0);  // the last block
        std::uint8_t save[2048];
        mavlen::save_read_bytes(save, 0, sizeof save);
        // Cleared so that the bytes printed below can only come from the read; byte 24 staying 0
        // shows that it stops after 24 bytes.
        for (std::uint32_t i = 0; i < 32; ++i) mavlen::write_u8(ram, buffer + i, 0);
        const int r = call(osEepromLongRead_mavlen, 3, 24);
        std::printf("%d %d %d |", w, w1, r);
        // Both ends of each written range, with bytes 23 and 48 as untouched neighbours; block 255
        // starts at 2040.
        for (int i : {23, 24, 47, 48, 2040, 2047}) std::printf(" %02X", save[i]);
        std::printf(" |");
        for (std::uint32_t i : {0u, 23u, 24u}) std::printf(" %02X", mavlen::read_u8(ram, buffer + i));
    });
    EXPECT_EQ(out, "0 0 0 | 00 10 27 00 A0 A7 | 10 27 00");
}

TEST(EepromNatives, TransfersOutsideTheEepromChangeNothing) {
    struct Case {
        mavlen::SaveType type;
        std::uint32_t block, count;
        bool long_form;
    };
    const Case cases[] = {
        {mavlen::SaveType::save_eeprom_16k, 255, 16, true},  // runs past the 2048 bytes
        {mavlen::SaveType::save_eeprom_4k, 64, 8, false},    // a 4K EEPROM has 64 blocks
        {mavlen::SaveType::save_eeprom_4k, 60, 40, true},
        {mavlen::SaveType::save_sram, 0, 8, false},           // no EEPROM at all
    };
    for (const Case& c : cases) {
        // Static so that the captureless lambda can use it; it must be assigned before in_child
        // runs.
        static Case current;
        current = c;
        const std::string out = in_child(c.type, [](std::uint8_t* ram) {
            fill(ram, 64, 0x55);
            const int w = current.long_form ? call(osEepromLongWrite_mavlen, current.block, current.count)
                                            : call(osEepromWrite_mavlen, current.block, 0);
            // A different pattern from the write's, so a refused read leaves 0x77 here.
            fill(ram, 64, 0x77);
            const int r = current.long_form ? call(osEepromLongRead_mavlen, current.block, current.count)
                                            : call(osEepromRead_mavlen, current.block, 0);
            std::uint8_t save[2048] = {};
            mavlen::save_read_bytes(save, 0, sizeof save);
            int changed = 0;
            for (std::uint8_t b : save) changed += b != 0;
            std::printf("%d %d %d %02X", w, r, changed, mavlen::read_u8(ram, buffer));
        });
        EXPECT_EQ(out, "-1 -1 0 77") << c.block << " " << c.count;
    }
}

} // namespace
