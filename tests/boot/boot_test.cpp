// The test game, translated at build time, booted by the runtime start with
// doubles of the port's callback sets: it runs to its exit native, and the
// process ends with the game's output, save file and controller pak files.
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "support/child_process.h"
#include "support/layer_doubles.h"
#include "temp_folder.h"
#include "testgame/boot_doubles.h"
#include "testgame/expect.h"
#include "testgame/game_entry.h"
#include "testgame/translated_boot.h"
#include "testgame_code.h"

#include "layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using runtime_test::run_in_child;

using testgame::port_natives;
using testgame::translated_entry;
using testgame::device_info;
using testgame::get_microcode;
using testgame::pad_buttons;
using testgame::read_controller;

// ---- Input, audio and microcode doubles --------------------------------------

std::atomic<std::size_t> submitted_samples{0};
// Drops the sample data and keeps only a running total, which boot prints once start has returned.
// expect_game_ran wants exactly 128, so a game that ran twice or stopped early would show up in
// it.
void submit_samples(const std::int16_t*, std::size_t count) { submitted_samples += count; }

// ---- The launcher stand-in, on the main thread's event pump -----------------

enum class Launcher { start_game, quit_at_once };
// Set by boot before the child starts, then read on each pump.
std::atomic<Launcher> launcher{Launcher::start_game};
std::atomic<int> launches{0};
// How many starts the launcher makes before it quits on seeing the launcher state.
std::atomic<int> starts_allowed{1};

// Decides afresh on each pump from the game status. Status 0 with starts left makes one more
// start; status 0 with none left means the last start fell back to the launcher, so it quits. With
// starts_allowed 1, a failed start is followed by a quit on a later pump; with 2, it is retried
// once first. Without the quit, start would never return after a failed start.
void pump_events(void*) {
    if (launcher.load() == Launcher::quit_at_once) {
        mavlen::quit();
        return;
    }
    // A nonzero status means a start has taken hold, and the run is then left to end by itself.
    if (mavlen::game_status.load() != 0) return;
    if (launches.load() < starts_allowed.load()) {
        ++launches;
        mavlen::start_game(testgame::game_id, "default");
    } else {
        mavlen::quit();
    }
}

// Fails the first load and accepts the next ones, so a single run covers both the error message
// and the retry. The two errors differ on purpose: one has a detail, shown in brackets after the
// reason, and the other has an empty one, shown with no brackets.
class FailingModsOnce final : public mavlen::ModLoader {
public:
    // A string_view need not end in a null character, so the length is passed to printf along with
    // the pointer.
    void set_latest_game_mode(std::string_view mode) override { std::printf("game mode %.*s\n", int(mode.size()), mode.data()); }
    mavlen::ModLoadResult load_mods(std::uint8_t*, std::string_view game, std::string_view, std::uint32_t address) override {
        std::printf("load mods %.*s at 0x%08X\n", int(game.size()), game.data(), address);
        if (calls_++ == 0) return {0, {{"Broken Mod", "missing dependency", "other.mod"}, {"plain.mod", "bad file", ""}}};
        // The first number is the size of the memory the mods take. It is not a round figure, so
        // the heap offset expected later also shows the rounding: 0x1234 becomes 0x1240.
        return {0x1234, {}};
    }

private:
    // Lasts across both starts of a run, since the same loader object serves them.
    int calls_ = 0;
};

struct BootRun {
    runtime_test::ChildResult child;
    std::string game_output;  // the lines the game printed
};

// Runs the whole runtime in a child process and gathers what it printed. The launcher's settings
// are reset here first, so nothing carries over from the test before. With store_rom false the run
// depends on whatever ROM an earlier run left in config, which may be none.
BootRun boot(const fs::path& config, bool store_rom, mavlen::ModLoader* mods = nullptr,
             Launcher mode = Launcher::start_game, int starts = 1) {
    launcher = mode;
    starts_allowed = starts;
    launches = 0;
    BootRun run;
    run.child = run_in_child([&] {
        mavlen::set_config_path(config);
        testgame_code_register_overlays();
        mavlen::overlays::register_manual_patch_symbols(port_natives);
        mavlen::register_game(testgame::game_entry(translated_entry()));
        // The game is registered first because select_rom names it by its id. If storing fails,
        // the child leaves before start, and the missing "start returned" line fails the test.
        if (store_rom && mavlen::select_rom(TESTGAME_ROM, testgame::game_id) != mavlen::RomCheckResult::rom_ok) {
            std::printf("the ROM was not stored\n");
            return;
        }
        // Null unless the test passes a loader of its own.
        mavlen::set_mod_loader(mods);
        const runtime_test::DoubleSets d = runtime_test::layer_double_sets();
        mavlen::rsp::RspCallbacks rsp;
        rsp.get_rsp_microcode = get_microcode;
        // A copy of the double set, in which just the sample counter is replaced.
        osmantle::audio::AudioCallbacks audio = d.audio;
        audio.submit_samples = submit_samples;
        osmantle::input::InputCallbacks input;
        input.read_controller = read_controller;
        input.device_info = device_info;
        mavlen::GfxCallbacks video;
        video.pump_events = pump_events;
        mavlen::start(mavlen::Version{1, 2, 3, ""}, mavlen::empty_window_handle, rsp, d.renderer, audio, input, video,
                      d.events, d.error_handling, {});
        // The renderer was shut down by the Gfx Thread before start returned.
        for (const std::string& e : runtime_test::call_log().entries()) {
            // Other log entries are left out, so the lines expected from the layer stay next to
            // each other and can be compared as one piece of text.
            if (e == "shutdown" || e.starts_with("create_render_context")) std::printf("layer: %s\n", e.c_str());
        }
        std::printf("start returned; samples %zu\n", submitted_samples.load());
    });
    std::istringstream lines(run.child.out);
    for (std::string line; std::getline(lines, line);) {
        // The game shares its output with the runtime and the doubles; the prefix tells its lines
        // apart and is kept in the result.
        if (line.starts_with("testgame: ")) run.game_output += line + "\n";
    }
    return run;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) { return mavlen::read_file(path); }

// Each run after the first finds the note the one before it left.
testgame::BootConditions conditions(std::uint32_t boot_count) {
    testgame::BootConditions c;
    c.boot_count = boot_count;
    c.pak_note_existed = boot_count > 1;
    c.pad0 = testgame::PadReading{pad_buttons, 0, 0};
    return c;
}

// A failed ASSERT here returns from this helper only, and the calling test goes on.
void expect_game_ran(const BootRun& run, const fs::path& config, std::uint32_t boot_count) {
    ASSERT_TRUE(run.child.exited) << "signal " << run.child.signal << "\n" << run.child.out << run.child.err;
    EXPECT_EQ(run.child.exit_status, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.game_output, testgame::expected_output(conditions(boot_count))) << run.child.out << run.child.err;
    // One unbroken text checks the order as well: the context is created, the renderer shuts down,
    // and only then does start return.
    EXPECT_NE(run.child.out.find("layer: create_render_context developer=0\nlayer: shutdown\nstart returned; samples 128\n"),
              std::string::npos)
        << run.child.out;
    const fs::path saves = config / "saves";
    EXPECT_EQ(file_bytes(saves / "testgame.us.1.0.bin"), testgame::expected_save(conditions(boot_count)));
    // The header and the note are the same after each run, while the save depends on the boot
    // count.
    EXPECT_EQ(file_bytes(saves / "controllerpak_header.bin"), testgame::expected_pak_header());
    EXPECT_EQ(file_bytes(saves / "controllerpak_file_0.bin"), testgame::expected_pak_note());
}

TEST(Boot, TheTablesPlaceTheCodeWhereTheRomHoldsIt) {
    // Boot copies the code from the ROM's boot region and loads the sections
    // found there: the entry function must be one of them, with no help.
    EXPECT_NE(translated_entry(), nullptr);
}

TEST(Boot, TestGameRunsToItsExitAndLeavesItsFiles) {
    storage_test::TempFolder config;
    const BootRun first = boot(config.path(), true);
    expect_game_ran(first, config.path(), 1);
    // With no mods the heap begins at 0x01000000 and ends at 0x20000000.
    EXPECT_NE(first.child.out.find("Initializing mavlen heap at offset 0x01000000 with size 0x1F000000\n"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(config / "mods"));
    EXPECT_TRUE(fs::is_directory(config / "mod_config"));

    // A second run finds the save and the note of the first.
    const BootRun second = boot(config.path(), false);
    // This run stored no ROM, so it also shows that the copy from the first run is found again.
    expect_game_ran(second, config.path(), 2);
}

TEST(Boot, QuitFromTheLauncherEndsBeforeAnyGame) {
    storage_test::TempFolder config;
    // The ROM is stored here, so the absence of game output can only come from the launcher
    // quitting.
    const BootRun run = boot(config.path(), true, nullptr, Launcher::quit_at_once);
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.game_output, "");
    EXPECT_NE(run.child.out.find("layer: shutdown\nstart returned"), std::string::npos) << run.child.out << run.child.err;
    EXPECT_FALSE(fs::exists(config / "saves" / "testgame.us.1.0.bin"));
}

TEST(Boot, MissingStoredRomShowsWhyAndGoesBackToTheLauncher) {
    storage_test::TempFolder config;
    // Nothing was stored in this fresh folder, so the one allowed start fails and the next pump at
    // status 0 quits.
    const BootRun run = boot(config.path(), false);
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.game_output, "");
    EXPECT_NE(run.child.out.find("shown: Error opening stored ROM! Please restart this program.\n"), std::string::npos)
        << run.child.out << run.child.err;
    EXPECT_NE(run.child.out.find("start returned"), std::string::npos);
}

TEST(Boot, FileSystemFailuresAtStartAreShownNotAborts) {
    // Run as root, permissions do not stop anything: a file or a folder in the
    // wrong place makes the same failures a read-only folder would.
    const struct {
        const char* name;
        void (*prepare)(const fs::path& config);
        // False for the first case, whose folder takes the very path of the stored ROM.
        bool store_rom;
        // Beginnings of messages where the rest varies with the system or the temporary path.
        std::vector<std::string> shown;
    } cases[] = {
        {"a folder where the stored ROM should be",
         [](const fs::path& c) { fs::create_directories(c / "testgame.us.1.0.z64" / "keep"); }, false,
         {"shown: A stored ROM could not be checked: ", "shown: Error opening stored ROM! Please restart this program.\n"}},
        {"a file where the saves folder should be",
         [](const fs::path& c) { storage_test::write_text(c / "saves", "not a folder"); }, true,
         {"shown: Failed to open the save folder: "}},
        {"a file where the mods folder should be",
         [](const fs::path& c) { storage_test::write_text(c / "mods", "not a folder"); }, true,
         {"shown: Failed to create the program's folders; check the permissions of "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage_test::TempFolder config;
        // The obstacle has to be in place before the child starts.
        c.prepare(config.path());
        const BootRun run = boot(config.path(), c.store_rom);
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exit_status, 0) << run.child.err;
        EXPECT_EQ(run.game_output, "");
        for (const std::string& text : c.shown) EXPECT_NE(run.child.out.find(text), std::string::npos) << run.child.out;
        EXPECT_NE(run.child.out.find("start returned"), std::string::npos) << run.child.out << run.child.err;
    }
}

TEST(Boot, FailedModLoadShowsTheErrorsAndARetryBoots) {
    storage_test::TempFolder config;
    FailingModsOnce mods;
    // Two starts are allowed: the first ends in the mod errors, the second boots.
    const BootRun run = boot(config.path(), true, &mods, Launcher::start_game, 2);
    EXPECT_NE(run.child.out.find("shown: Error loading mods:\n\nBroken Mod: missing dependency (other.mod)\n"
                                 "plain.mod: bad file\n\n"),
              std::string::npos)
        << run.child.out;
    // The retry boots from the start: mods again, then the heap after their memory.
    const std::string out = run.child.out;
    const auto first_load = out.find("load mods testgame at 0x81000000");
    // Searching from one past the first match demands a second load. If there was no first match,
    // npos + 1 wraps to 0 and this search fails as well.
    const auto second_load = out.find("load mods testgame at 0x81000000", first_load + 1);
    EXPECT_NE(second_load, std::string::npos) << out;
    // The heap moves up by the rounded mod size and shrinks by the same amount: 0x1F000000 -
    // 0x1240 = 0x1EFFEDC0.
    EXPECT_NE(out.find("Initializing mavlen heap at offset 0x01001240 with size 0x1EFFEDC0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("game mode default\n"), std::string::npos);
    // A boot count of 1 shows that the failed start left no save or note behind.
    expect_game_ran(run, config.path(), 1);
}

} // namespace
