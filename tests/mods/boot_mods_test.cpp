// The test game booted through the runtime start with mods in its mods
// folder: a mod replaces the game's report function and calls another mod's
// export and the heap, a ROM patch changes the data the game reads by DMA,
// the same replacement comes from a library translated ahead of time, and a
// load that fails shows its errors and goes back to the launcher; two mods
// hook the game's report function (translated again, or replaced by a third
// mod) and listen to each other's events; a mod calls every configuration native.
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "mips_harness/moved_image.h"
#include "mips_harness/unicorn_machine.h"
#include "support/child_process.h"
#include "support/layer_doubles.h"
#include "testgame/boot_doubles.h"
#include "testgame/expect.h"
#include "testgame/game_entry.h"
#include "testgame/translated_boot.h"
#include "testgame_code.h"
#include "zip_fixtures.h"

#include "events.h"
#include "layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

namespace fs = std::filesystem;
const fs::path mods_dir = TEST_MODS_DIR;

using testgame::device_info;
using testgame::get_microcode;
using testgame::pad_buttons;
using testgame::port_natives;
using testgame::read_controller;
using testgame::translated_entry;

void submit_samples(const std::int16_t*, std::size_t) {}

// The launcher: starts the game once, quits when it shows again.
std::atomic<bool> started{false};
void pump_events(void*) {
    if (mavlen::game_status.load() != 0) return;
    if (!started.exchange(true)) mavlen::start_game(testgame::game_id, "");
    else mavlen::quit();
}

struct BootRun {
    runtime_test::ChildResult child;
    std::string game_output;
};

BootRun boot(const fs::path& config) {
    BootRun run;
    run.child = runtime_test::run_in_child([&] {
        mavlen::set_config_path(config);
        testgame_code_register_overlays();
        mavlen::overlays::register_manual_patch_symbols(port_natives);
        mavlen::register_game(testgame::game_entry(translated_entry()));
        if (mavlen::select_rom(TESTGAME_ROM, testgame::game_id) != mavlen::RomCheckResult::rom_ok) {
            std::printf("the ROM was not stored\n");
            return;
        }
        const runtime_test::DoubleSets d = runtime_test::layer_double_sets();
        mavlen::rsp::RspCallbacks rsp;
        rsp.get_rsp_microcode = get_microcode;
        osmantle::audio::AudioCallbacks audio = d.audio;
        audio.submit_samples = submit_samples;
        osmantle::input::InputCallbacks input;
        input.read_controller = read_controller;
        input.device_info = device_info;
        mavlen::GfxCallbacks video;
        video.pump_events = pump_events;
        mavlen::start(mavlen::Version{1, 2, 3, ""}, mavlen::empty_window_handle, rsp, d.renderer, audio, input, video,
                      d.events, d.error_handling, {});
        std::printf("start returned\n");
    });
    std::istringstream lines(run.child.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("testgame: ")) run.game_output += line + "\n";
    }
    return run;
}

// The mods folder and the state file that enables every mod in it.
void install(const fs::path& config, const std::vector<std::string>& files,
             const std::vector<std::string>& order = {}) {
    fs::create_directories(config / "mods");
    std::string enabled;
    std::string mod_order;
    for (const std::string& id : order) mod_order += (mod_order.empty() ? "\"" : ", \"") + id + "\"";
    for (const std::string& file : files) {
        fs::copy_file(mods_dir / file, config / "mods" / file);
        if (file.ends_with(".so")) continue;
        const std::string id = file.substr(0, file.find('.'));
        enabled += (enabled.empty() ? "\"" : ", \"") + id + "\"";
    }
    zip_test::writeText(config / "mods.json",
                        "{\"enabled_mods\": [" + enabled + "], \"mod_order\": [" + mod_order + "]}");
}

testgame::BootConditions conditions() {
    testgame::BootConditions c;
    c.pad0 = testgame::PadReading{pad_buttons, 0, 0};
    return c;
}

// The game's lines with what the replacement adds: " [mod 10k+7]" after the
// k-th report, and the ROM check failing when the patch changed the data.
std::string replaced_output(bool patched) {
    std::istringstream lines(testgame::expected_output(conditions()));
    std::string out;
    std::uint32_t k = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "testgame: start" || line == "testgame: done" || line.starts_with("testgame: boot ")) {
            out += line + "\n";
            continue;
        }
        if (patched && line == "testgame: rom ok") line = "testgame: rom failed";
        out += line + " [mod " + std::to_string(10 * ++k + 7) + "]\n";
    }
    return out;
}

// The save file when the game read the patched data block.
std::vector<std::uint8_t> patched_save() {
    std::vector<std::uint8_t> blob = testgame::rom_blob();
    std::memcpy(blob.data(), "PATCHED BY MOD!!", 16);
    std::vector<testgame::LogEntry> log = testgame::expected_log(conditions());
    for (testgame::LogEntry& e : log) {
        if (e.tag == TAG_DMA1_SUM) e.value = testgame::fnv1a(blob);
        if (e.tag == TAG_DMA1_MATCH) e.value = 0;
    }
    std::vector<std::uint8_t> save(TG_SAVE_SIZE, 0);
    const auto record = testgame::save_record(1, log);
    std::memcpy(save.data(), record.data(), record.size());
    return save;
}

void expect_clean_exit(const BootRun& run) {
    ASSERT_TRUE(run.child.exited) << "signal " << run.child.signal << "\n" << run.child.out << run.child.err;
    EXPECT_EQ(run.child.exit_status, 0) << run.child.out << run.child.err;
    EXPECT_NE(run.child.out.find("start returned"), std::string::npos) << run.child.out << run.child.err;
}

TEST(BootWithMods, ReplacementAndRomPatchShowInTheGame) {
    zip_test::TempFolder config;
    install(config.path(), {"test_helper.nmd", "test_replacer.nmd", "test_patch.nmd"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    EXPECT_EQ(run.game_output, replaced_output(true)) << run.child.out << run.child.err;
    EXPECT_EQ(zip_test::readBytes(config.path() / "saves" / "testgame.us.1.0.bin"), patched_save());
    for (const char* id : {"test_helper", "test_replacer", "test_patch"})
        EXPECT_NE(run.child.out.find(std::string("Loading mod ") + id + "\n"), std::string::npos) << run.child.out;
    // The heap starts after the mods' memory.
    EXPECT_EQ(run.child.out.find("Initializing mavlen heap at offset 0x01000000 "), std::string::npos) << run.child.out;
    EXPECT_NE(run.child.out.find("Initializing mavlen heap at offset 0x0100"), std::string::npos) << run.child.out;
}

TEST(BootWithMods, OfflineReplacementDoesTheSame) {
    zip_test::TempFolder config;
    install(config.path(), {"test_helper.nmd", "test_replacer.offline.nmd", "test_replacer.offline.so"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    EXPECT_EQ(run.game_output, replaced_output(false)) << run.child.out << run.child.err;
}

// A mod's dense switch, whose table in .rodata loading places past .text and
// its 1 KiB gap, against the same function of the mod's ELF in unicorn (moved
// from its link address into kseg0, where unicorn runs code).
TEST(BootWithMods, ModSwitchDispatchesThroughItsTableWhereLoadingPlacedIt) {
    zip_test::TempFolder config;
    install(config.path(), {"test_switcher.nmd"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);

    const auto elf = mips_elf::ElfFile::load(TEST_MOD_SWITCHER_ELF);
    ASSERT_TRUE(elf);
    constexpr std::uint32_t kseg0 = 0x80000000u;
    mips_harness::UnicornMachine machine;
    for (const auto& m : mips_harness::move_sections(*elf, [](const auto&) { return kseg0; }))
        machine.write(m.address, m.bytes);
    const std::uint32_t switch_value = *elf->symbol_address("switch_value") + kseg0;
    std::istringstream game(testgame::expected_output(conditions()));
    std::string expected;
    std::uint32_t k = 0;
    for (std::string line; std::getline(game, line);) {
        if (line == "testgame: start" || line == "testgame: done" || line.starts_with("testgame: boot ")) continue;
        expected += "switch:";
        for (std::uint32_t i = 0; i < 9; ++i) {
            const auto result = machine.call(switch_value, {9 * k + i});
            ASSERT_TRUE(result.ok) << result.error;
            char word[10];
            std::snprintf(word, sizeof word, " %08X", result.v0);
            expected += word;
        }
        expected += "\n";
        ++k;
    }
    std::istringstream lines(run.child.out);
    std::string printed;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("switch:")) printed += line + "\n";
    EXPECT_GT(k, 2u);
    EXPECT_EQ(printed, expected) << run.child.out << run.child.err;
}

TEST(BootWithMods, FailedLoadShowsTheErrorsAndReturnsToTheLauncher) {
    zip_test::TempFolder config;
    install(config.path(), {"test_replacer.nmd", "test_patch.nmd"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    EXPECT_EQ(run.game_output, "");
    EXPECT_NE(run.child.out.find("shown: Error loading mods:\n\nReport Replacer: Missing dependency (test_helper)\n"),
              std::string::npos)
        << run.child.out << run.child.err;
}

// What the two hook mods print around each report line of the game, in the
// mod order second, first: entry hooks in that order, return hooks the other
// way round, and the callbacks of each mod's event in the mod order; each hook and callback
// sees the arguments of the hook point, whatever the one before left in a0.
std::string hooked_output(const std::string& game_lines) {
    std::istringstream lines(game_lines);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line == "testgame: start" || line == "testgame: done" || line.starts_with("testgame: boot ")) {
            out += line + "\n";
            continue;
        }
        const std::string what = line.substr(10, line.find(' ', 10) - 10);
        out += "second enter " + what + "\nfirst enter " + what + "\nsecond ping " + what + "\nfirst ping " + what +
               "\n" + line + "\nfirst return\nsecond return\nsecond ping return\nfirst ping return\n";
    }
    return out;
}

std::string hook_lines(const std::string& out) {
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("testgame: ") || line.starts_with("first ") || line.starts_with("second "))
            kept += line + "\n";
    }
    return kept;
}

TEST(BootWithMods, HooksOnATranslatedGameFunctionRunInTheModOrder) {
    zip_test::TempFolder config;
    install(config.path(), {"test_hook_first.nmd", "test_hook_second.nmd"}, {"test_hook_second", "test_hook_first"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    EXPECT_EQ(hook_lines(run.child.out), hooked_output(testgame::expected_output(conditions())))
        << run.child.out << run.child.err;
    // The game's results are its own: the save record is what it always is.
    std::vector<std::uint8_t> save(TG_SAVE_SIZE, 0);
    const auto record = testgame::save_record(1, testgame::expected_log(conditions()));
    std::memcpy(save.data(), record.data(), record.size());
    EXPECT_EQ(zip_test::readBytes(config.path() / "saves" / "testgame.us.1.0.bin"), save);
}

TEST(BootWithMods, HooksOnAReplacedFunctionRunInTheModOrder) {
    zip_test::TempFolder config;
    install(config.path(),
            {"test_helper.nmd", "test_replacer.nmd", "test_hook_first.nmd", "test_hook_second.nmd"},
            {"test_hook_second", "test_hook_first", "test_helper", "test_replacer"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    EXPECT_EQ(hook_lines(run.child.out), hooked_output(replaced_output(false))) << run.child.out << run.child.err;
}

std::string config_lines(const std::string& out) {
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("config: ")) kept += line + "\n";
    return kept;
}

TEST(BootWithMods, ModConfigurationNatives) {
    zip_test::TempFolder config;
    install(config.path(), {"test_config.nmd", "test_helper.nmd", "test_hook_first.nmd"});
    const BootRun run = boot(config.path());
    expect_clean_exit(run);
    const fs::path root = fs::absolute(config.path());
    const std::string saves = (root / "saves").string();
    const std::string default_save = "[" + saves + "/testgame.us.1.0.bin]";
    const std::string expected =
        // u32, double and string of each option: Enum, Number, Bool, String, empty String, absent.
        "config: mode 00000002\nconfig: double mode 4000000000000000\nconfig: mode null\n"
        "config: speed 00000002\nconfig: double speed 4006000000000000\nconfig: speed null\n"
        "config: flag 00000001\nconfig: double flag 3ff0000000000000\nconfig: flag null\n"
        "config: title 00000000\nconfig: double title 0000000000000000\nconfig: title [sixteen chars!!!]\n"
        "config: empty 00000000\nconfig: double empty 0000000000000000\nconfig: empty []\n"
        "config: nothing 00000000\nconfig: double nothing 0000000000000000\nconfig: nothing null\n"
        "config: reused 00000001\n"
        "config: major 00000004\nconfig: minor 00000005\nconfig: patch 00000006\n"
        "config: mods folder [" + (root / "mods").string() + "]\n"
        "config: mod file [" + (root / "mods" / "test_config.nmd").string() + "]\n"
        // met, not declared, not loaded, loaded at a lower version
        "config: test_helper 00000000\nconfig: test_patch 00000001\nconfig: test_absent 00000002\n"
        "config: test_hook_first 00000003\n"
        "config: save " + default_save + "\n"
        // Names that are not plain file names leave the save file as it was.
        "config: ../escape " + default_save + "\nconfig: sub/escape " + default_save + "\n"
        "config: sub\\escape " + default_save + "\nconfig: a..b " + default_save + "\n"
        "config: .. " + default_save + "\n"
        "config: modsave [" + saves + "/test_config/modsave.bin]\n";
    EXPECT_EQ(config_lines(run.child.out), expected) << run.child.out << run.child.err;
    // The game's save record went to the mod's file, and nowhere else.
    std::vector<std::uint8_t> save(TG_SAVE_SIZE, 0);
    const auto record = testgame::save_record(1, testgame::expected_log(conditions()));
    std::memcpy(save.data(), record.data(), record.size());
    EXPECT_EQ(zip_test::readBytes(config.path() / "saves" / "test_config" / "modsave.bin"), save);
    EXPECT_FALSE(fs::exists(config.path() / "saves" / "escape.bin"));
    EXPECT_FALSE(fs::exists(config.path() / "saves" / "sub"));
    EXPECT_FALSE(fs::exists(config.path() / "saves" / "test_config" / "a..b.bin"));
}

} // namespace
