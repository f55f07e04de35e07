// The layer's start and shutdown with its callback sets: the order of the
// start, absent members, renderer set-up failures and the fatal paths.
#include "mavlen_core/game_status.h"
#include "mavlen/rsp.h"
#include "osmantle/callbacks.h"
#include "osmantle/event_threads.h"
#include "osmantle/renderer.h"
#include "osmantle/threads.h"
#include "support/child_process.h"
#include "support/game_world.h"
#include "support/layer_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace runtime_test;
using osmantle::renderer::SetupResult;
using Entries = std::vector<std::string>;

// The log without what the VI Thread sends every frame.
Entries without_frames() { return call_log().entries_without({"update_screen", "send_dummy_workload"}); }

void print_entries(const Entries& entries) {
    for (const std::string& e : entries) std::printf("%s\n", e.c_str());
    std::fflush(stdout);
}

// Runs as the boot code and logs two separate answers of the layer: the test expects that game
// code is running although the current thread is 0.
MAVLEN_FUNC void check_boot_code(std::uint8_t*, mavlen_context*) {
    call_log().add(std::string("boot code runs game code: ") + (osmantle::runs_game_code() ? "yes" : "no") +
                   ", thread " + std::to_string(osmantle::current_thread()));
}

TEST(LayerStart, BringsTheLayerUpInOrderAndShutsItDown) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        install_layer_doubles();
        osmantle::renderer::GraphicsConfig settings;
        settings.developer_mode = true;
        // The settings must be stored before the start, because creating the renderer already uses
        // them: the log shows developer=1 here and developer=0 in the tests that store none.
        osmantle::renderer::set_graphics_config(settings);
        start_layer(rdram, check_boot_code);
        // The VI Thread runs: the launcher's frames reach the renderer.
        call_log().wait_for("send_dummy_workload", 2, std::chrono::seconds(5));
        // Without this wait the shutdown could come before the change is taken, and its line would
        // be missing from the output. The result of the wait is not looked at; a timeout shows up
        // as a difference in the printed text.
        call_log().wait_for("update_config", 1, std::chrono::seconds(5));
        // Printed while the layer is still up and ahead of the log, so this line comes first in
        // the expected output.
        std::printf("rate %u, tables %s\n", osmantle::audio::get_frequency(),
                    mavlen_rsp_reciprocals[1] == 0xFF00 ? "built" : "missing");
        shut_down_layer();
        // The Gfx Thread takes the stored change while the start goes on.
        for (const std::string& e : call_log().entries()) {
            if (e.starts_with("update_config")) std::printf("%s\n", e.c_str());
        }
        // What is left has a fixed order and can be compared line by line. The frame calls differ
        // in number from run to run, so they are reduced to one word below.
        print_entries(call_log().entries_without({"update_screen", "send_dummy_workload", "update_config"}));
        std::printf("frames %s\n", call_log().count("send_dummy_workload") >= 2 ? "shown" : "missing");
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "rate 48000, tables built\n"
              // The change stored before the start is compared with itself.
              "update_config res 0 -> 0\n"
              "create_render_context developer=1\n"
              "on_gfx_ready\n"
              "rsp_init\n"
              "set_sample_rate 48000\n"
              "boot code runs game code: yes, thread 0\n"
              "shutdown\n"
              "destroyed\n"
              "frames shown\n");
}

TEST(LayerStart, OptionalMembersMayBeAbsent) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        LayerSets sets;
        // Each set left out takes its lines from the log: no rsp_init, no set_sample_rate and no
        // on_gfx_ready, which leaves the three renderer lines. The renderer factory stays, since a
        // start without it is fatal.
        sets.rsp_init = sets.audio = sets.events = sets.show_message = false;
        install_layer_doubles(sets);
        // A rate set before the start does not survive it: 32000 goes in here, and 48000 is read
        // back once the layer is up.
        osmantle::audio::set_frequency(32000);
        start_layer(rdram);
        call_log().wait_for("send_dummy_workload", 2, std::chrono::seconds(5));
        // No audio output: the start's rate is remembered all the same.
        std::printf("rate %u\n", osmantle::audio::get_frequency());
        shut_down_layer();
        print_entries(without_frames());
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "rate 48000\ncreate_render_context developer=0\nshutdown\ndestroyed\n");
}

// One result of the renderer's set-up with the message it must lead to. api_names decides whether
// the callbacks include graphics_api_name: without it the message speaks of Vulkan, with it of the
// name the callback gives, here api2.
struct SetupFailure {
    SetupResult result;
    bool api_names;
    const char* shown;  // null: nothing is shown
};

TEST(LayerStart, RendererSetupFailuresAreShownAndStopTheStart) {
    const char* const prefix = "An error has been encountered on startup: ";
    // The last case uses a number for which no message is expected. Nothing is shown then and
    // stderr stays empty, but the start must fail just like the others.
    const SetupFailure cases[] = {
        {SetupResult::dynamic_libraries_not_found, false,
         "Failed to load dynamic libraries. Make sure the DLLs are next to the mavlen executable."},
        {SetupResult::api_not_supported, false,
         "Vulkan is not supported on this platform. Please select a different graphics API."},
        {SetupResult::api_not_supported, true,
         "api2 is not supported on this platform. Please select a different graphics API."},
        {SetupResult::api_init_failed, false,
         "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date."},
        {SetupResult::no_compatible_device, false,
         "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to date."},
        {static_cast<SetupResult>(9), false, nullptr},
    };
    for (const SetupFailure& c : cases) {
        auto r = run_in_child([&] {
            std::uint8_t* rdram = make_game_world({});
            // The double has to be prepared before start_layer, which creates the renderer and
            // reads the set-up result from it.
            renderer_double().valid = false;
            renderer_double().setup_result = c.result;
            LayerSets sets;
            sets.graphics_api_name = c.api_names;
            install_layer_doubles(sets);
            // The failure comes back as a "start threw" entry in the log and does not end the
            // child, so the child can still print its log and exit with 0.
            start_layer(rdram);
            // Nothing after the renderer: no VI Thread, no audio rate, no Gfx-ready work.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            print_entries(call_log().entries());
        });
        // The message is expected ahead of create_render_context although it is shown later: it
        // goes to stdout at once, while the log is printed only at the end.
        std::string out = c.shown ? std::string("shown: ") + prefix + c.shown + "\n" : "";
        out += "create_render_context developer=0\ndestroyed\nstart threw Failed to initialize the renderer\n";
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, out) << static_cast<int>(c.result);
        // The same message also goes to stderr, there without the "shown: " mark, and nothing else
        // may be written to it.
        EXPECT_EQ(r.err, c.shown ? std::string(prefix) + c.shown + "\n" : "");
    }
}

// A missing factory ends the process with status 1, unlike a failed set-up, which throws. The
// child prints no log, so its whole output is the message shown on the way out.
TEST(LayerStart, MissingRendererFactoryIsFatal) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        LayerSets sets;
        sets.create_render_context = false;
        install_layer_doubles(sets);
        start_layer(rdram);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    const std::string text = "[Error] The mandatory render callback `create_render_context` was not registered";
    EXPECT_EQ(r.out, "shown: " + text + "\n");
    // rfind with position 0 tests for a prefix. The text goes on with a source path, which depends
    // on where the build was made, so only the part before it is compared.
    EXPECT_EQ(r.err.rfind(text + "\nExiting with exit status '1'. Function create_render_context, at file ", 0), 0u)
        << r.err;
}

} // namespace
