// The Gfx and SP task threads as a game thread sees them: the order of the
// task events around a graphics task, display-list events that fire once,
// audio tasks run by the microcode, settings changes and the fatal path.
#include "mavlen_core/game_status.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rsp.h"
#include "osmantle/callbacks.h"
#include "osmantle/event_threads.h"
#include "osmantle/renderer.h"
#include "osmantle/ultra.h"
#include "support/child_process.h"
#include "support/game_world.h"
#include "support/guest_call.h"
#include "support/layer_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <semaphore>
#include <thread>

namespace {

using namespace runtime_test;
using namespace std::chrono_literals;

constexpr std::uint32_t kIdleEntry = 0x80000400, kGameEntry = 0x80000500;
constexpr std::uint32_t kIdleThread = 0x80200000, kGameThread = 0x80200200;
constexpr std::uint32_t kIdleStack = 0x80211000, kGameStack = 0x80212000;
constexpr std::uint32_t kQueue = 0x80220000, kSlots = 0x80220100, kReceived = 0x80220300;
constexpr std::uint32_t kTask = 0x80230000;
constexpr std::uint32_t kListX = 0x80400000, kListZ = 0x80410000;
constexpr std::uint32_t kAudioOutput = 0x80130000, kAudioData = 0x80120000;
constexpr std::uint32_t kAudioTask = 2, kUnknownTask = 5;
constexpr std::uint32_t kAudioResult = 0xA0D10000;

std::binary_semaphore game_done{0};

// Our audio microcode: writes a known word into the output buffer of the staged task.
int audio_microcode(std::uint8_t* rdram, std::uint32_t ucode) {
    std::uint32_t output;
    std::memcpy(&output, mavlen_rsp_dmem + mavlen::rsp::task_offset + offsetof(OSTask_t, output_buff), 4);
    mavlen::write_u32(rdram, output, kAudioResult | (ucode & 0xFFFF));
    return 1;
}
mavlen::rsp::RspUcodeFunc* microcode_for(const OSTask* task) {
    return task->t.type == kAudioTask ? audio_microcode : nullptr;
}

void start_task(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t type, std::uint32_t data_ptr) {
    for (std::uint32_t i = 0; i < 64; i += 4) mavlen::write_u32(rdram, kTask + i, 0);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, type), type);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, ucode), 0x80110040);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, ucode_data), kAudioData);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, output_buff), kAudioOutput);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, data_ptr), data_ptr);
    guest_call(rdram, ctx, osSpTaskStartGo_mavlen, {kTask});
}

void receive(std::uint8_t* rdram, mavlen_context* ctx, int count) {
    for (int i = 0; i < count; ++i) {
        guest_call(rdram, ctx, osRecvMesg_mavlen, {kQueue, kReceived, 1});
        call_log().add("received " + std::string(1, static_cast<char>(mavlen::read_u32(rdram, kReceived))));
    }
}

MAVLEN_FUNC void game_entry(std::uint8_t* rdram, mavlen_context* ctx) {
    guest_call(rdram, ctx, osCreateMesgQueue_mavlen, {kQueue, kSlots, 8});
    guest_call(rdram, ctx, osSetEventMesg_mavlen, {4, kQueue, 'S'});
    guest_call(rdram, ctx, osSetEventMesg_mavlen, {9, kQueue, 'D'});
    // The same display list and kind twice: one trigger posts both.
    for (const auto& [message, list, kind] : {std::tuple{'0', kListX, 0}, {'1', kListX, 1}, {'!', kListX, 1},
                                              {'2', kListX, 2}, {'x', kListZ, 1}}) {
        guest_call(rdram, ctx, register_dl_event_mavlen,
                   {kQueue, static_cast<std::uint32_t>(message), list, static_cast<std::uint32_t>(kind)});
    }
    start_task(rdram, ctx, 1, kListX);
    receive(rdram, ctx, 6);
    // Fired once: the same display list again brings only the task events.
    start_task(rdram, ctx, 1, kListX);
    receive(rdram, ctx, 2);
    // The entry for another display list stayed.
    start_task(rdram, ctx, 1, kListZ);
    receive(rdram, ctx, 3);
    // An audio task goes to the SP Task Thread and its microcode.
    mavlen::write_u32(rdram, kAudioOutput, 0);
    start_task(rdram, ctx, kAudioTask, 0);
    receive(rdram, ctx, 1);
    char result[32];
    std::snprintf(result, sizeof result, "audio output 0x%08X", mavlen::read_u32(rdram, kAudioOutput));
    call_log().add(result);
    const bool more = guest_call(rdram, ctx, osRecvMesg_mavlen, {kQueue, kReceived, 0}) == 0;
    call_log().add(more ? "more messages" : "nothing more");
    game_done.release();
    for (;;) std::this_thread::sleep_for(1h);
}

MAVLEN_FUNC void game_boot(std::uint8_t* rdram, mavlen_context* ctx) {
    runtime_test::create_and_start_thread(rdram, ctx, kIdleThread, 1, kIdleEntry, kIdleStack, 1);
    runtime_test::create_and_start_thread(rdram, ctx, kGameThread, 2, kGameEntry, kGameStack, 10);
}

TEST(GfxThread, TaskEventsSurroundTheDisplayListAndDisplayListEventsFireOnce) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({{kIdleEntry, runtime_test::idle_thread_entry}, {kGameEntry, game_entry}});
        mavlen::rsp::set_callbacks({microcode_for});
        // Each display list waits until the game has received what must come before it.
        renderer_double().on_display_list = [](const OSTask&) {
            static int calls = 0;
            const std::size_t before[] = {2, 7, 9};
            if (!call_log().wait_for("received", before[calls++], 5s)) call_log().add("waited in vain");
        };
        install_layer_doubles();
        start_layer(rdram, game_boot);
        if (!game_done.try_acquire_for(10s)) std::printf("timeout\n");
        for (const std::string& e : call_log().entries_without({"update_screen", "send_dummy_workload"})) {
            std::printf("%s\n", e.c_str());
        }
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "create_render_context developer=0\n"
              "on_gfx_ready\n"
              "rsp_init\n"
              "set_sample_rate 48000\n"
              "received S\n"
              "received 0\n"
              "send_display_list 0x80400000\n"
              "received D\n"
              "received 1\n"
              "received !\n"
              "received 2\n"
              "received S\n"
              "send_display_list 0x80400000\n"
              "received D\n"
              "received S\n"
              "send_display_list 0x80410000\n"
              "received D\n"
              "received x\n"
              "received S\n"
              "audio output 0xA0D10040\n"
              "nothing more\n");
}

MAVLEN_FUNC void unknown_task_boot(std::uint8_t* rdram, mavlen_context* ctx) {
    start_task(rdram, ctx, kUnknownTask, 0);
}

TEST(SpTaskThread, ATaskThatCannotRunEndsTheProgram) {
    struct Case {
        bool runner;  // without the mandatory runner the task fails the same way
        const char* err;
    };
    for (const Case& c : {Case{true, "No registered RSP ucode for 5 (returned `nullptr`)\n"}, Case{false, ""}}) {
        auto r = run_in_child([&] {
            std::uint8_t* rdram = make_game_world({});
            mavlen::rsp::set_callbacks({microcode_for});
            LayerSets sets;
            sets.run_task = c.runner;
            install_layer_doubles(sets);
            start_layer(rdram, unknown_task_boot);
            std::this_thread::sleep_for(10s);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err.rfind(std::string(c.err) +
                                  "Failed to execute task type: 5\n"
                                  "Exiting with exit status '1'. Function task_thread_func, at file ",
                              0),
                  0u)
            << r.err;
    }
}

TEST(GfxThread, SettingsChangesReachTheRendererAndItsReportsComeBack) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        std::printf("before: %u Hz, scale %.1f\n", osmantle::get_display_refresh_rate(),
                    osmantle::get_resolution_scale());
        renderer_double().display_framerate = 144;
        renderer_double().resolution_scale = 2.5f;
        renderer_double().take_config = false;
        install_layer_doubles();
        start_layer(rdram);

        osmantle::renderer::GraphicsConfig settings;
        auto change = [&](std::int32_t res, std::size_t nth) {
            settings.res_option = res;
            osmantle::renderer::set_graphics_config(settings);
            call_log().wait_for("update_config", nth, 5s);
        };
        change(1, 1);  // refused: the next change is compared with the old settings again
        renderer_double().take_config = true;
        change(2, 2);
        change(3, 3);
        std::printf("stored res %d\n", osmantle::renderer::get_graphics_config().res_option);

        // The atomics are written after each update_screen returns.
        call_log().wait_for("update_screen", 2, 5s);
        std::printf("after: %u Hz, scale %.1f\n", osmantle::get_display_refresh_rate(),
                    osmantle::get_resolution_scale());
        for (const auto& [mode, manual] : {std::pair{1, 0}, {2, 75}, {0, 75}, {7, 75}}) {
            settings.rr_option = mode;
            settings.rr_manual_value = manual;
            osmantle::renderer::set_graphics_config(settings);
            std::printf("mode %d: target %u\n", mode, osmantle::get_target_framerate(30));
        }
        shut_down_layer();
        // The first three; the refresh-rate changes follow.
        int shown = 0;
        for (const std::string& e : call_log().entries()) {
            if (e.starts_with("update_config") && shown++ < 3) std::printf("%s\n", e.c_str());
        }
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "before: 60 Hz, scale 1.0\n"
              "stored res 3\n"
              "after: 144 Hz, scale 2.5\n"
              "mode 1: target 144\n"
              "mode 2: target 75\n"
              "mode 0: target 30\n"
              "mode 7: target 30\n"
              "update_config res 0 -> 1\n"
              "update_config res 0 -> 2\n"
              "update_config res 2 -> 3\n");
}

// The launcher's frames are drawn into guest memory that the game owns once it
// runs. With a renderer slower than the VIs, frames queue up; after the game
// start has drained the queue none of them may reach memory again.
TEST(GfxThread, LauncherFramesQueuedAtTheGameStartNeverReachGuestMemory) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        renderer_double().on_dummy_workload = [rdram](std::uint32_t framebuffer) {
            // Fill colour 0 over the frame, as the renderer writes it back.
            for (std::uint32_t i = 0; i < 320 * 240 * 2; i += 4) mavlen::write_u32(rdram, framebuffer + i, 0);
            std::this_thread::sleep_for(40ms);
        };
        install_layer_doubles();
        start_layer(rdram);
        call_log().wait_for("send_dummy_workload", 4, 5s);
        mavlen::game_status.store(1);
        osmantle::drain_gfx_actions();
        const std::size_t drawn = call_log().count("send_dummy_workload");
        // The game's own data where the launcher's frames were.
        for (const std::uint32_t address : {0x80700000u, 0x80707F88u, 0x80725800u})
            mavlen::write_u32(rdram, address, 0x5347AA55u);
        std::this_thread::sleep_for(300ms);
        bool kept = true;
        for (const std::uint32_t address : {0x80700000u, 0x80707F88u, 0x80725800u})
            kept = kept && mavlen::read_u32(rdram, address) == 0x5347AA55u;
        std::printf("frames after the drain %zu, game data %s\n", call_log().count("send_dummy_workload") - drawn,
                    kept ? "kept" : "overwritten");
        shut_down_layer();
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "frames after the drain 0, game data kept\n");
}

// A renderer slower than the VIs: the launcher's frames and the screen updates
// must not pile up, or a settings change queued behind them (F11, the aspect
// ratio) would reach the renderer later with every VI.
TEST(GfxThread, ASettingsChangeWaitsBehindAtMostOneFrameOfEachKind) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        renderer_double().on_dummy_workload = [](std::uint32_t) { std::this_thread::sleep_for(50ms); };
        install_layer_doubles();
        start_layer(rdram);
        call_log().wait_for("send_dummy_workload", 1, 5s);
        // About 36 VIs against 12 frames drawn: unpaced, two dozen would wait.
        std::this_thread::sleep_for(600ms);
        const std::size_t before = call_log().count("send_dummy_workload");
        const std::size_t updates = call_log().count("update_config");
        osmantle::renderer::GraphicsConfig changed = osmantle::renderer::get_graphics_config();
        changed.res_option += 1;
        osmantle::renderer::set_graphics_config(changed);
        const bool taken = call_log().wait_for("update_config", updates + 1, 10s);
        const std::size_t drawn = call_log().count("send_dummy_workload") - before;
        std::printf("update taken %s, frames drawn before it %s\n", taken ? "yes" : "no",
                    drawn <= 2 ? "at most 2" : std::to_string(drawn).c_str());
        shut_down_layer();
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "update taken yes, frames drawn before it at most 2\n");
}

// Without a running Gfx Thread there is nothing to wait for.
TEST(GfxThread, DrainingWithoutTheThreadReturnsAtOnce) {
    auto r = run_in_child([] {
        osmantle::drain_gfx_actions();
        std::printf("returned\n");
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "returned\n");
}

} // namespace
