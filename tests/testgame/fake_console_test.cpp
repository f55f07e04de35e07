// The whole game on a stand-in for the runtime: it runs to its exit, and what
// it prints and leaves in its save memory and controller pak is what the
// expectations (which boot tests of the real runtime use) say.
#include "fake_console.h"

#include "events.h"
#include "layout.h"
#include "scene.h"
#include "testgame/expect.h"

#include "mips_harness/elf_file.h"
#include "rom_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using testgame::BootConditions;
using testgame::ConsoleRun;
using testgame::ConsoleState;

std::map<std::string, std::uint32_t> game_symbols() {
    std::string error;
    const auto elf = mips_harness::ElfFile::load(TESTGAME_ELF, &error);
    if (!elf) throw std::runtime_error(error);
    std::map<std::string, std::uint32_t> symbols;
    for (const auto& s : elf->symbols())
        if (!s.name.empty()) symbols.emplace(s.name, s.value);
    return symbols;
}

class FakeConsole : public ::testing::Test {
protected:
    ConsoleRun boot(const BootConditions& conditions, ConsoleState state = {}) {
        ConsoleRun run = testgame::run_on_fake_console(rom, symbols, conditions, std::move(state));
        EXPECT_TRUE(run.exited) << run.error << "\noutput:\n" << run.output;
        EXPECT_EQ(run.error, "");
        return run;
    }
    // Everything a boot leaves is what the expectations derive.
    void expect_results(const ConsoleRun& run, const BootConditions& conditions) {
        EXPECT_EQ(run.output, testgame::expected_output(conditions));
        const auto log = testgame::expected_log(conditions);
        ASSERT_EQ(run.log.size(), log.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(run.log[i].tag, log[i].tag) << "entry " << i;
            EXPECT_EQ(run.log[i].value, log[i].value) << "entry " << i << std::hex << " tag 0x" << log[i].tag;
        }
        EXPECT_EQ(run.state.sram, testgame::expected_save(conditions));
    }

    std::vector<std::uint8_t> rom = storage_test::read_bytes(TESTGAME_ROM);
    std::map<std::string, std::uint32_t> symbols = game_symbols();
};

TEST_F(FakeConsole, FreshBootThenASecondBootOnTheSameFiles) {
    BootConditions first;
    const ConsoleRun one = boot(first);
    expect_results(one, first);
    EXPECT_EQ(one.state.pak_header, testgame::expected_pak_header());
    EXPECT_EQ(one.state.pak_notes[0], testgame::expected_pak_note());
    for (std::size_t n = 1; n < 16; ++n) EXPECT_TRUE(one.state.pak_notes[n].empty()) << n;

    // The boot count goes on from the save; the note is replaced, so the pak ends the same.
    BootConditions second;
    second.boot_count = 2;
    second.pak_note_existed = true;
    const ConsoleRun two = boot(second, one.state);
    expect_results(two, second);
    EXPECT_EQ(two.state.pak_header, one.state.pak_header);
    EXPECT_EQ(two.state.pak_notes, one.state.pak_notes);
}

TEST_F(FakeConsole, DevicesReadingsAndMicrocodeOutputShowInTheLog) {
    struct Case {
        const char* name;
        BootConditions conditions;
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* name, auto change) {
        BootConditions c;
        change(c);
        cases.push_back({name, c});
    };
    add("controller without a pak", [](BootConditions& c) { c.devices[0] = {1, 0}; });
    add("another accessory", [](BootConditions& c) { c.devices[0] = {1, 1}; });
    add("nothing in port 1", [](BootConditions& c) { c.devices[0] = {0, 0}; });
    add("two controllers with paks", [](BootConditions& c) { c.devices[1] = {1, 2}; });
    add("a reading", [](BootConditions& c) { c.pad0 = testgame::PadReading{0x8000, 82, -3}; });
    add("no reading", [](BootConditions& c) { c.pad0.reset(); });
    add("microcode stores something else", [](BootConditions& c) { c.audio_output = 0x12345678u; });
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expect_results(boot(test.conditions), test.conditions);
    }
}

// The frames as the game hands them over, decoded by their documented command
// encodings: one list per frame into the image not shown, then swapped in.
TEST_F(FakeConsole, FramesAreDisplayListsIntoTheImageSwappedInNext) {
    const ConsoleRun run = boot({});
    ASSERT_EQ(run.graphics_tasks.size(), 1 + TG_FRAME_COUNT);
    EXPECT_EQ(run.graphics_tasks[0].commands, (std::vector<std::array<std::uint32_t, 2>>{{TG_DL_END, 0}}));
    ASSERT_EQ(run.swaps.size(), 1 + TG_FRAME_COUNT);
    EXPECT_EQ(run.swaps[0], TG_FRAMEBUFFER);
    const testgame::GraphicsTask& first = run.graphics_tasks[1];
    EXPECT_NE(first.ucode, 0u);
    EXPECT_NE(first.ucode_data, 0u);
    EXPECT_EQ((first.ucode | first.ucode_data) & 7, 0u) << "the microcode is 8-byte aligned";
    for (std::uint32_t n = 0; n < TG_FRAME_COUNT; ++n) {
        SCOPED_TRACE(n);
        const testgame::GraphicsTask& task = run.graphics_tasks[1 + n];
        EXPECT_EQ(task.ucode, first.ucode);
        EXPECT_EQ(task.ucode_data, first.ucode_data);
        ASSERT_GE(task.commands.size(), 3u);
        const std::uint32_t image = TG_SCENE_FRAMEBUFFER(n);
        EXPECT_EQ(run.swaps[1 + n], image);
        // Set colour image: RGBA, 32 bits, 320 wide, at the image's physical address.
        EXPECT_EQ(task.commands[0][0], 0xFF000000u | 3u << 19 | (TG_SCENE_WIDTH - 1));
        EXPECT_EQ(task.commands[0][1], image & 0x1FFFFFFFu);
        std::uint32_t triangles = 0, rectangles = 0;
        for (const auto& c : task.commands) {
            const std::uint32_t command = c[0] >> 24;
            if (command == 0x05) triangles++;
            if (command != 0xE4) continue;
            rectangles++;
            const std::uint32_t x = TG_SCENE_QUAD_X(n), y = TG_SCENE_QUAD_Y(n);
            EXPECT_EQ(c[0] & 0xFFFFFF, (x + TG_SCENE_QUAD_SIZE) << 14 | (y + TG_SCENE_QUAD_SIZE) << 2);
            EXPECT_EQ(c[1], x << 14 | y << 2);
        }
        EXPECT_EQ(triangles, TG_SCENE_TRIANGLES);
        EXPECT_EQ(rectangles, 1u);
        EXPECT_EQ(task.commands.rbegin()[1][0] >> 24, 0xE9u) << "a full sync ends the frame";
        EXPECT_EQ(task.commands.back()[0], 0xDF000000u);
    }
}

// A few of the derived values, from the rules rather than the derivation.
TEST(TestGameExpectations, FreshBootValues) {
    const auto log = testgame::expected_log({});
    auto value = [&log](std::uint32_t tag) {
        for (const auto& e : log)
            if (e.tag == tag) return e.value;
        ADD_FAILURE() << std::hex << "no tag 0x" << tag;
        return 0u;
    };
    EXPECT_EQ(value(TAG_CONT_STATUS0), 0x00050100u);  // a controller (type 5) with a pak
    EXPECT_EQ(value(TAG_CONT_PATTERN), 1u);
    EXPECT_EQ(value(TAG_PAK_FREE), 0x7B00u);
    EXPECT_EQ(value(TAG_PAK_FREE_AFTER), 0x7A00u);      // 300 bytes take one whole 256-byte block
    EXPECT_EQ(value(TAG_PAK_FIND), 5u);
    EXPECT_EQ(value(TAG_REPLY), 8u);                    // 1 * 1 + 7
    const auto header = testgame::expected_pak_header();
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 10),
              (std::vector<std::uint8_t>{0x2C, 0x01, 0, 0, 0x4D, 0x47, 0x54, 0x4E, 0x39, 0x37}));
    EXPECT_EQ(std::string(header.begin() + 14, header.begin() + 27), "TESTGAME NOTE");
}

} // namespace
