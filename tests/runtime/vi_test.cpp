// The video interface: the console-library VI functions on the next record,
// the registers a record gives, the pacing rule, and the VI Thread's frames,
// messages and rate.
#include "mavlen_core/game_status.h"
#include "mavlen_core/rdram.h"
#include "osmantle/events.h"
#include "osmantle/message_queues.h"
#include "osmantle/timers.h"
#include "osmantle/ultra.h"
#include "osmantle/vi.h"
#include "support/child_process.h"
#include "support/emulated_ram.h"
#include "support/game_world.h"
#include "support/guest_call.h"
#include "support/layer_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace runtime_test;
using namespace std::chrono_literals;
using osmantle::ViRegisters;

// The mode lives in guest memory at this address. Its control word has bits 0x300 set and bit
// 0x10000 clear, which the feature cases below rely on: turning the dither filter on makes it
// 0x1301E.
constexpr std::uint32_t kMode = 0x80500000;
constexpr std::uint32_t kModeControl = 0x0000331E;

// A mode whose every word differs, so that a field taken from the wrong place shows.
void write_test_mode(std::uint8_t* rdram) {
    // The word at offset 0x28 becomes 0x1028, the one at 0x2C becomes 0x102C, and so on, so a
    // wrong register value in a failure message names the offset it was read from.
    for (std::uint32_t i = 0; i < sizeof(osmantle::OSViMode); i += 4) mavlen::write_u32(rdram, kMode + i, 0x1000 + i);
    // This has to follow the loop, which has just put 0x1004 at the same place.
    mavlen::write_u32(rdram, kMode + 0x04, kModeControl);
}

// The origin is a sum: the physical framebuffer address plus field 0's own offset, so 0x00400000
// gives 0x00401028. The fifth value, v_current, is 0 although the mode holds 0x1024 at +0x24, so
// copying that word would show as a failure. Status is a parameter because it comes from the
// record, not from the mode.
ViRegisters test_mode_registers(std::uint32_t status, std::uint32_t framebuffer_physical) {
    // Words at +0x08.. (common) and +0x28.. (field 0) hold 0x1000 + their offset.
    return ViRegisters{status, framebuffer_physical + 0x1028, 0x1008, 0x1038, 0,      0x100C, 0x1010,
                       0x1014, 0x1018, 0x101C, 0x1030, 0x1034, 0x1020, 0x102C};
}

// Turns all fourteen registers into one line of text, so that a failed comparison prints both sets
// in full. Each value is followed by a space, the last one too, and the literal expected by the
// launcher test ends with that space.
std::string describe(const ViRegisters& r) {
    std::ostringstream out;
    out << std::hex;
    for (std::uint32_t w : {r.status, r.origin, r.width, r.v_intr, r.v_current, r.burst, r.v_sync, r.h_sync, r.leap,
                            r.h_start, r.v_start, r.v_burst, r.x_scale, r.y_scale}) {
        out << w << ' ';
    }
    return out.str();
}

class ViFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        write_test_mode(rdram);
        // r29 is the stack pointer in the MIPS calling convention, so it gets an address in guest
        // RAM before the first call.
        ctx.r29 = 0x80213000;
    }
    std::int32_t call(mavlen_func_t f, std::initializer_list<std::uint32_t> args = {}) {
        return guest_call(rdram, &ctx, f, args);
    }

    std::uint8_t* rdram = emulated_ram();
    // mavlen_init_context fills a context through a pointer, and the lambda lets that happen
    // inside the member's initializer. GoogleTest builds a new fixture object for each test, so
    // register values do not carry over from one test to the next.
    mavlen_context ctx = [] {
        mavlen_context c;
        mavlen_init_context(&c);
        return c;
    }();
};

// Each setter must change its own fields of the next record and leave the current record as it
// was. No VI Thread is started here, so nothing moves the one into the other, and the current
// record keeps its null mode and its retrace count of 1.
TEST_F(ViFunctions, WriteOnlyTheNextRecord) {
    call(osViSetMode_mavlen, {kMode});
    call(osViSwapBuffer_mavlen, {0x80400000});
    call(osViBlack_mavlen, {1});
    call(osViSetEvent_mavlen, {0x80220000, 0x77, 2});
    const osmantle::ViRecord next = osmantle::vi_next_record();
    // The record holds a host pointer to the mode, while its framebuffer and event queue stay
    // guest addresses.
    EXPECT_EQ(next.mode, reinterpret_cast<const osmantle::OSViMode*>(mavlen::host_address(rdram, kMode)));
    EXPECT_EQ(next.control, kModeControl);
    EXPECT_EQ(next.framebuffer, 0x80400000u);
    EXPECT_EQ(next.flags, osmantle::vi_flag::black);
    EXPECT_EQ(next.event_queue, 0x80220000u);
    EXPECT_EQ(next.event_message, 0x77u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(osmantle::vi_current_record().mode, nullptr);
    EXPECT_EQ(osmantle::vi_current_record().retrace_count, 1u);

    EXPECT_EQ(call(osViGetNextFramebuffer_mavlen), static_cast<std::int32_t>(0x80400000));
    // A 32-bit result is sign-extended into the 64-bit guest register, so 0x80400000 has its upper
    // half filled with ones.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80400000ull);
    EXPECT_EQ(call(osViGetCurrentFramebuffer_mavlen), 0);
    // Black was set above. Comparing the whole flags word with repeat_line alone proves both that
    // black was removed and that the second call added its own bit.
    call(osViBlack_mavlen, {0});
    call(osViRepeatLine_mavlen, {1});
    EXPECT_EQ(osmantle::vi_next_record().flags, osmantle::vi_flag::repeat_line);
}

// As the table shows, features 0x01, 0x04 and 0x10 set control bits 0x08, 0x04 and 0x10, and 0x02,
// 0x08 and 0x20 clear the same three. 0x40 sets 0x10000 and clears 0x300; 0x80 clears 0x10000 and
// brings back the mode's own 0x300 bits.
TEST_F(ViFunctions, SpecialFeaturesEditTheControlWordInBitOrder) {
    struct Case {
        std::uint32_t mode_control;  // also the control word the features start from
        std::vector<std::uint32_t> features;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x0000, {0x01}, 0x0008},  {0x000C, {0x02}, 0x0004}, {0x0000, {0x04}, 0x0004},
        {0x000C, {0x08}, 0x0008},  {0x0000, {0x10}, 0x0010}, {0x0010, {0x20}, 0x0000},
        // Within one call the bits apply in order: set, then clear.
        {0x0000, {0x03}, 0x0000},  {0x0008, {0x05}, 0x000C}, {0x0000, {0x41}, 0x10008},
        // Dither filter on drops the anti-aliasing bits; off restores the mode's.
        {0x331E, {0x40}, 0x1301E}, {0x331E, {0x40, 0x80}, 0x331E}, {0x10000, {0x80}, 0x0000},
    };
    for (const Case& c : cases) {
        // The word must be in guest memory before osViSetMode runs, because that call loads the
        // record's control word from the mode. This also wipes what the previous case left in the
        // record.
        mavlen::write_u32(rdram, kMode + 0x04, c.mode_control);
        call(osViSetMode_mavlen, {kMode});
        // Every entry is a call of its own. {0x40, 0x80} therefore goes 0x331E, 0x1301E, 0x331E
        // over two calls, whereas 0x03 sets and clears bit 0x08 within a single one.
        for (std::uint32_t f : c.features) call(osViSetSpecialFeatures_mavlen, {f});
        EXPECT_EQ(osmantle::vi_next_record().control, c.expected) << std::hex << c.mode_control << " " << c.features[0];
    }
}

TEST_F(ViFunctions, RegistersComeFromTheRecordAndFieldZeroOfItsMode) {
    const auto* mode = reinterpret_cast<const osmantle::OSViMode*>(mavlen::host_address(rdram, kMode));
    // A TLB page that maps virtual 0x00600000 onto physical 0x00340000.
    tlb_entries[0] = TlbEntry{0, 0x1000, 0x00600000, 0x00340000, MAVLEN_INVALID_PAGE};
    struct Case {
        const char* what;
        osmantle::ViRecord record;
        ViRegisters expected;
    };
    // Status 0x3216 differs from the mode's 0x331E on purpose: a status register taken from the
    // mode instead of the record would fail every case that has a mode.
    ViRegisters black = test_mode_registers(0x3216, 0x00400000);
    // Black changes one register only. With h_start at 0 the picture has no horizontal extent,
    // while origin and scales stay as they were.
    black.h_start = 0;
    ViRegisters repeat = test_mode_registers(0x3216, 0x00400000);
    // Repeating the first line drops the mode's 0x1028 from the origin and stops the vertical
    // stepping, so every output line is read from the start of the framebuffer.
    repeat.origin = 0x00400000;
    repeat.y_scale = 0;
    const Case cases[] = {
        {"kseg0 framebuffer", {mode, 0x80400000, 0, 0, 0, 0x3216, 1}, test_mode_registers(0x3216, 0x00400000)},
        {"kseg1 framebuffer", {mode, 0xA0400000, 0, 0, 0, 0x3216, 1}, test_mode_registers(0x3216, 0x00400000)},
        {"TLB-mapped framebuffer", {mode, 0x00600100, 0, 0, 0, 0x3216, 1}, test_mode_registers(0x3216, 0x00340100)},
        {"black", {mode, 0x80400000, 0, 0, osmantle::vi_flag::black, 0x3216, 1}, black},
        {"repeated first line", {mode, 0x80400000, 0, 0, osmantle::vi_flag::repeat_line, 0x3216, 1}, repeat},
        {"no mode yet", {nullptr, 0, 0, 0, 0, 0x3216, 1}, ViRegisters{0x3216, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The kseg0 and kseg1 rows expect the same registers because 0x80400000 and 0xA0400000 are
    // both physical 0x00400000. The mapped address keeps its offset within the page: 0x00600100
    // becomes 0x00340100. Without a mode, everything but the status is zero.
    for (const Case& c : cases) {
        EXPECT_EQ(describe(osmantle::compute_vi_registers(c.record)), describe(c.expected)) << c.what;
    }
    // The table is global, so the mapping is taken out again before another test in this process
    // can see it. The checks above are EXPECTs, which do not leave the function early, so this
    // line is reached even when one fails.
    tlb_entries[0] = TlbEntry{};
}

TEST(ViPacing, DeadlinesFollowTheViNumberAndLateOrFarOnesBecomeNow) {
    using std::chrono::microseconds;
    const auto start = osmantle::start_time();
    // The multiplication comes before the division, so the rounding error stays under one
    // microsecond for any VI number. Adding up steps of 16666 us would put VI 60000 a full 40 ms
    // early.
    const auto due = [&](std::uint64_t vi) { return start + microseconds(vi * 1000000 / 60); };
    // Not accumulated: VI 7 is due 116666 us after the start, VI 60000 after exactly 1000 s.
    EXPECT_EQ(osmantle::vi_deadline(7, start), start + microseconds(116666));
    EXPECT_EQ(osmantle::vi_deadline(60000, due(60000) - 1s), start + 1000s);
    // VI 600 is due 10 s after the start, so this is 9.99 s. VI 719 is due at 11.983 s and VI 720
    // at 12 s, which places them on either side of the two-second limit.
    const auto now = due(600) - 10ms;
    EXPECT_EQ(osmantle::vi_deadline(600, now), due(600));
    EXPECT_EQ(osmantle::vi_deadline(599, due(599) + 1us), due(599) + 1us);  // already past
    EXPECT_EQ(osmantle::vi_deadline(719, now), due(719));                   // 1.99 s ahead
    EXPECT_EQ(osmantle::vi_deadline(720, now), now);                        // 2.01 s ahead
    // Exactly two seconds ahead already counts as too far: the limit itself is excluded, and the
    // VI runs at once instead of after a long sleep.
    EXPECT_EQ(osmantle::vi_deadline(721, due(721) - 2s), due(721) - 2s);     // 2 s ahead: a clock step
    // Waking at or after VI n's moment makes n + 1 the next, however late.
    EXPECT_EQ(osmantle::next_vi_after(due(600)), 601u);
    EXPECT_EQ(osmantle::next_vi_after(due(600) - 1us), 600u);
    // 10.1 s is the exact moment of VI 606, and a moment that has been reached belongs to the
    // past, so 607 is next. VIs 601 to 606 are not made up for.
    EXPECT_EQ(osmantle::next_vi_after(due(600) + 100ms), 607u);
}

// ---- The VI Thread -----------------------------------------------------------

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The thread tests run in child processes because the layer's threads and records are global to a
// process. game_status is left alone here, so the VI Thread supplies frames itself, switching
// between two buffers 0x25800 bytes apart. Each origin lies 0x280 bytes into its buffer.
TEST(ViThread, LauncherFramesAlternateAndEachScreenUpdateShowsThePreviousVi) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        // Each VI waits until the Gfx Thread has taken its screen update: a
        // renderer that falls behind has frames dropped, which is not this case.
        set_on_vi_hook([](std::size_t call) { call_log().wait_for("update_screen", call + 1, 2s); });
        install_layer_doubles();
        start_layer(rdram);
        call_log().wait_for("update_screen", 4, 5s);
        // The log and the recorded screen updates are read after the shutdown, once the layer has
        // stopped adding to them.
        shut_down_layer();
        int shown = 0;
        for (const std::string& e : call_log().entries()) {
            const bool frame = e.starts_with("send_dummy_workload") || e.starts_with("update_screen");
            // The counter moves only for the two kinds of entry that matter, so other calls in the
            // log neither get printed nor use up one of the eight places.
            if (frame && shown++ < 8) std::printf("%s\n", e.c_str());
        }
        const auto screens = screen_updates();
        for (std::size_t i = 0; i < 4; ++i) std::printf("origin %s\n", hex(screens[i].origin).c_str());
        // Update 1 is the first to carry registers computed by a VI, namely those of VI 0; update
        // 0 still holds zeros.
        std::printf("%s\n", describe(screens[1]).c_str());
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              // Each VI's empty frame reaches the renderer before its screen update.
              "send_dummy_workload 0x80700000\n"
              "update_screen\n"
              "send_dummy_workload 0x80725800\n"
              "update_screen\n"
              "send_dummy_workload 0x80700000\n"
              "update_screen\n"
              "send_dummy_workload 0x80725800\n"
              "update_screen\n"
              "origin 00000000\n"  // VI 0 sends the snapshot from before any VI
              "origin 00700280\n"
              "origin 00725A80\n"
              "origin 00700280\n"
              "311e 700280 140 2 0 3e52239 20d c15 c150c15 6c02ec 2501ff e0204 200 400 \n");
}

// Settings made before the start are picked up by VI 0 and first seen in update 1. Those made
// during VI 3 are picked up by VI 4 and seen in update 5. That gives one row of zeros, four with
// origin 0x00401028 and three with 0x00481028.
TEST(ViThread, TheGamesSettingsTakeEffectAtTheNextVi) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        write_test_mode(rdram);
        // With this status the VI Thread sends no empty frames of its own, which the last line of
        // the output checks.
        mavlen::game_status.store(1);
        osmantle::vi_set_mode(rdram, kMode);
        osmantle::vi_swap_buffer(0x80400000);
        // Between VI 3 and VI 4, as a game thread would.
        set_on_vi_hook([](std::size_t call) {
            // The hook counts from 0, so 3 is the fourth VI. Both settings are made in the same
            // call and must therefore appear together in one update.
            if (call == 3) {
                osmantle::vi_swap_buffer(0x80480000);
                osmantle::vi_black(true);
            }
        });
        install_layer_doubles();
        start_layer(rdram);
        call_log().wait_for("update_screen", 8, 5s);
        shut_down_layer();
        const auto screens = screen_updates();
        for (std::size_t i = 0; i < 8; ++i) {
            std::printf("origin %s h_start %s\n", hex(screens[i].origin).c_str(), hex(screens[i].h_start).c_str());
        }
        std::printf("empty frames %zu\n", call_log().count("send_dummy_workload"));
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The settings of VI 4 are computed there and sent with VI 5.
    EXPECT_EQ(r.out,
              "origin 00000000 h_start 00000000\n"
              "origin 00401028 h_start 0000101C\n"
              "origin 00401028 h_start 0000101C\n"
              "origin 00401028 h_start 0000101C\n"
              "origin 00401028 h_start 0000101C\n"
              "origin 00481028 h_start 00000000\n"
              "origin 00481028 h_start 00000000\n"
              "origin 00481028 h_start 00000000\n"
              "empty frames 0\n");
}

TEST(ViThread, BufferSwapsThatRaceTheViAreNeverLost) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        write_test_mode(rdram);
        mavlen::game_status.store(1);
        osmantle::vi_set_mode(rdram, kMode);
        install_layer_doubles();
        start_layer(rdram);
        // A game thread's swaps, as fast as it can, across a dozen VIs.
        std::uint32_t last = 0;
        const auto until = std::chrono::steady_clock::now() + 200ms;
        // Kept inside kseg0, where the physical address grows with the virtual one.
        for (std::uint32_t fb = 0x80100000; std::chrono::steady_clock::now() < until && fb < 0x8F000000; fb += 4) {
            // Each swap uses a higher address than the one before. An origin that goes down in the
            // recorded updates can then only mean that an older buffer was shown after a newer
            // one.
            osmantle::vi_swap_buffer(fb);
            last = fb;
        }
        // Counted after the last swap. The next VI to be recorded may have taken its record before
        // that swap, but the one after it cannot have, so two more VIs are enough to decide
        // whether the swap was lost.
        const std::size_t seen = vi_calls().size();
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (vi_calls().size() < seen + 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        if (vi_calls().size() < seen + 2) std::printf("no VI for 10 s\n");
        std::printf("last swap %s\n", osmantle::vi_current_framebuffer() == last ? "shown" : "lost");
        shut_down_layer();
        std::uint32_t previous = 0;
        bool ordered = true;
        for (const ViRegisters& regs : screen_updates()) {
            // Equal origins are allowed, since a VI without a new swap shows the same buffer
            // again. The zero origin of the first update passes too.
            ordered = ordered && regs.origin >= previous;
            previous = regs.origin;
        }
        std::printf("origins %s\n", ordered ? "in order" : "out of order");
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "last swap shown\norigins in order\n");
}

// A renderer that stalls now and then for longer than an image is shown, and a
// double-buffered game that swaps every second VI: each image the VI shows must
// reach the renderer, which finds from them the image a frame draws into.
// Repeats of one image may be dropped.
TEST(ViThread, EveryShownImageReachesASlowRenderer) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        write_test_mode(rdram);
        mavlen::game_status.store(1);
        osmantle::vi_set_mode(rdram, kMode);
        // Every fourth update takes 80 ms, nearly five VI periods. The game below swaps every 33
        // ms, so at least two new images arrive while the renderer is stalled, and keeping only
        // the latest would lose one.
        renderer_double().on_update_screen = [] {
            static int call = 0;
            std::this_thread::sleep_for(call++ % 4 == 3 ? 80ms : 2ms);
        };
        // Static, so that the hook can use them without capturing anything. The hook runs on the
        // VI Thread while this thread reads the list later, hence the mutex.
        static std::vector<std::uint32_t> swapped;
        static std::mutex swapped_mutex;
        set_on_vi_hook([](std::size_t call) {
            // Calls 0, 2, ..., 24 swap, which makes the thirteen images expected below. The VIs
            // from 25 up to the fortieth only repeat the last image.
            if (call % 2 != 0 || call > 24) return;
            const std::uint32_t fb = 0x80400000u + std::uint32_t(call) * 0x8000u;
            osmantle::vi_swap_buffer(fb);
            std::lock_guard lock(swapped_mutex);
            swapped.push_back(fb & 0x1FFFFFFFu);
        });
        install_layer_doubles();
        start_layer(rdram);
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (vi_calls().size() < 40 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        // The wait asks for three updates beyond those already logged, so that images still queued
        // behind a stall get to the renderer before the shutdown.
        call_log().wait_for("update_screen", call_log().count("update_screen") + 3, 5s);
        shut_down_layer();
        std::vector<std::uint32_t> seen;
        for (const ViRegisters& regs : screen_updates()) {
            const std::uint32_t fb = regs.origin - 0x1028u;  // the mode's offset to the first line
            // Skips the snapshot from before any VI, whose subtraction above wraps around, and
            // folds repeats of one image into a single entry.
            if (regs.origin != 0 && (seen.empty() || seen.back() != fb)) seen.push_back(fb);
        }
        std::lock_guard lock(swapped_mutex);
        std::size_t lost = 0;
        for (const std::uint32_t fb : swapped) lost += std::find(seen.begin(), seen.end(), fb) == seen.end();
        std::printf("images swapped %zu, lost %zu, updates %zu of %zu VIs\n", swapped.size(), lost,
                    screen_updates().size(), vi_calls().size());
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("images swapped 13, lost 0,"), std::string::npos) << r.out << r.err;
    // The repeats during the stalls were dropped.
    unsigned updates = 0, vis = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("updates"), "updates %u of %u", &updates, &vis), 2) << r.out;
    // Fewer updates than VIs proves that the stalls really made the renderer fall behind. If the
    // numbers were equal, the check for lost images would have tested nothing.
    EXPECT_LT(updates, vis) << r.out;
}

// Guest addresses with room between them: sixteen four-byte slots take 0x40 bytes, well short of
// the 0x100 between the two slot areas.
constexpr std::uint32_t kViQueue = 0x80220000, kViSlots = 0x80220100;
constexpr std::uint32_t kAiQueue = 0x80220040, kAiSlots = 0x80220200;
constexpr std::uint32_t kOut = 0x80220300;

// Reads the count straight from the queue's guest memory, which takes no message out.
std::uint32_t held(std::uint8_t* rdram, std::uint32_t queue) {
    return mavlen::read_u32(rdram, queue + osmantle::queue_field::valid_count);
}

TEST(ViThread, ViMessagesFollowTheRetraceCountAndFullQueuesLoseThem) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        osmantle::create_message_queue(rdram, kViQueue, kViSlots, 16);
        osmantle::create_message_queue(rdram, kAiQueue, kAiSlots, 4);
        mavlen::game_status.store(1);
        osmantle::vi_set_event(kViQueue, 0x56, 2);
        osmantle::set_event_message(osmantle::event::ai, kAiQueue, 0xA1);
        // Thirteen VIs: 0 to 12.
        set_on_vi_hook([](std::size_t call) {
            // Raised from inside the thirteenth VI, so the VI Thread stops there and the expected
            // counts are exact.
            if (call == 12) mavlen::exit_flag.store(true);
        });
        install_layer_doubles();
        start_layer(rdram);
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!mavlen::exit_flag.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        if (!mavlen::exit_flag.load()) std::printf("no thirteenth VI in 10 s\n");
        shut_down_layer();
        // No game thread runs in this process: this thread may deliver.
        osmantle::drain_external_messages(rdram);
        // With a retrace count of 2 the seven VI messages fit in their sixteen slots, while the
        // audio queue is full after four. Both counts are 0 until the drain above, because the VI
        // Thread is no game thread and its messages wait outside the queues.
        std::printf("VIs %zu, VI messages %u, audio messages %u\n", vi_calls().size(), held(rdram, kViQueue),
                    held(rdram, kAiQueue));
        std::uint32_t first = 0;
        osmantle::mq_receive(rdram, kViQueue, kOut, false);
        first = mavlen::read_u32(rdram, kOut);
        // Neither receive blocks, and the audio queue is tried only once the VI queue is empty, so
        // the loop ends when both are.
        while (osmantle::mq_receive(rdram, kViQueue, kOut, false) || osmantle::mq_receive(rdram, kAiQueue, kOut, false)) {
        }
        // Now that both queues have room, a message that had been kept for a retry would be
        // delivered here. Two zeros show that a full queue loses it.
        osmantle::drain_external_messages(rdram);
        std::printf("message 0x%X, afterwards %u and %u\n", first, held(rdram, kViQueue), held(rdram, kAiQueue));
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // VI messages at VIs 0, 2, ..., 12; the audio messages beyond the queue's four are gone for good.
    EXPECT_EQ(r.out, "VIs 13, VI messages 7, audio messages 4\nmessage 0x56, afterwards 0 and 0\n");
}

TEST(ViThread, RunsAtSixtyHertz) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        install_layer_doubles();
        start_layer(rdram);
        // From the second VI: the first one is due at once.
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (vi_calls().size() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(3100ms);
        const auto calls = vi_calls();
        // Protects the index below. Nothing has been printed at this point, so the parent parses
        // an empty string as 0 and the lower bound fails.
        if (calls.size() < 2) std::_Exit(0);
        const auto from = calls[1].time;
        std::size_t count = 0;
        // The window is half open and starts with the second VI itself, so 180 are expected in
        // three seconds. The sleep of 3.1 s reaches past its end.
        for (const ViCall& c : calls) count += (c.time >= from && c.time < from + 3s) ? 1 : 0;
        std::printf("%zu\n", count);
        shut_down_layer();
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const int count = std::atoi(r.out.c_str());
    EXPECT_GE(count, 177) << r.out;  // within 2 % of 180
    EXPECT_LE(count, 183) << r.out;
}

// A game thread that counts the VI messages it receives.
constexpr std::uint32_t kIdleEntry = 0x80000400, kGameEntry = 0x80000500;
// Atomic because the guest thread adds to it while the test's thread polls it.
std::atomic<std::uint32_t> vi_messages{0};

MAVLEN_FUNC void vi_counting_entry(std::uint8_t* rdram, mavlen_context* ctx) {
    for (;;) {
        // The last argument makes the receive block, so the thread sleeps between VIs and each
        // pass through the loop stands for one message.
        guest_call(rdram, ctx, osRecvMesg_mavlen, {kViQueue, kOut, 1});
        vi_messages.fetch_add(1);
    }
}

MAVLEN_FUNC void vi_counting_boot(std::uint8_t* rdram, mavlen_context* ctx) {
    // The idle thread at priority 1 leaves something to run whenever the counting thread at
    // priority 10 is blocked.
    runtime_test::create_and_start_thread(rdram, ctx, 0x80200000, 1, kIdleEntry, 0x80211000, 1);
    runtime_test::create_and_start_thread(rdram, ctx, 0x80200200, 2, kGameEntry, 0x80212000, 10);
}

// Sleeping 100 ms in VI 10 uses up six periods. The next VI then takes a number that matches the
// clock instead of the one after VI 10's, as in the pacing test, where 100 ms after VI 600 gives
// 607.
TEST(ViThread, AStalledViSkipsTheVisItMissedInsteadOfABurst) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({{kIdleEntry, runtime_test::idle_thread_entry}, {kGameEntry, vi_counting_entry}});
        osmantle::create_message_queue(rdram, kViQueue, kViSlots, 16);
        mavlen::game_status.store(1);
        osmantle::vi_set_event(kViQueue, 0x11, 1);
        set_on_vi_hook([](std::size_t call) {
            if (call == 10) std::this_thread::sleep_for(100ms);
            if (call == 20) mavlen::exit_flag.store(true);
        });
        install_layer_doubles();
        start_layer(rdram, vi_counting_boot);
        const auto until = std::chrono::steady_clock::now() + 5s;
        // Both counts are awaited because a message is received a little after the VI that sent
        // it.
        while ((vi_calls().size() < 21 || vi_messages.load() < 21) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        const auto calls = vi_calls();
        // Twenty-one messages for twenty-one VIs shows that the skipped numbers send nothing, even
        // with a retrace count of 1.
        std::printf("VIs %zu, messages %u\n", calls.size(), vi_messages.load());
        if (calls.size() < 21) std::_Exit(0);
        std::printf("jump at the stall %s\n", calls[11].next_vi - calls[10].next_vi >= 6 ? "at least 6" : "short");
        // Ten VIs after the stall's, and at least five VI numbers more than that were skipped.
        std::printf("skipped %s\n", calls[20].next_vi - calls[10].next_vi >= 15 ? "yes" : "no");
        // std::_Exit does not flush stdio buffers, so without this the parent could read an empty
        // output.
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "VIs 21, messages 21\njump at the stall at least 6\nskipped yes\n");
}

} // namespace
