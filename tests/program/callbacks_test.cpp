// The port's own callbacks: the names of game threads, the devices reported to
// the game, the microcode chosen per task, and the theme the start-up sets.
#include "port/callbacks.h"
#include "port/icons.h"
#include "port/theme.h"

#include "mavleninput/players.h"
#include "mavleninput/state.h"
#include "mavlenui/theme.h"
#include "osmantle/task.h"
#include "rsp/n_aspMain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The game's thread record as it lies in emulated RAM: host-order words, the
// priority second and the id sixth.
struct GuestThread {
    // Starts at zero, so any field a test does not set reads as 0.
    std::int32_t words[8] = {};
};

// Passes the eight words off as the runtime's thread type, so the callback under test may read
// only what lies within these 32 bytes.
std::string name_of(std::int32_t id, std::int32_t priority) {
    GuestThread t;
    t.words[1] = priority;
    t.words[5] = id;
    return port::get_game_thread_name(reinterpret_cast<OSThread*>(&t));
}

TEST(ProgramCallbacks, GameThreadNames) {
    struct Case {
        std::int32_t id, priority;
        const char* name;
    };
    // Priority matters only for id 0, where 80 and 150 pick the two manager names and 81 or 0 fall
    // back to the number. Ids 7 and 8 carry those same priorities and still keep their own names,
    // and -1 at 80 stays a number. Ids without a name are printed as signed decimals, down to
    // INT32_MIN.
    const Case cases[] = {
        {0, 80, "[Game] VIMGR"}, {0, 150, "[Game] PIMGR"}, {0, 81, "[Game] 0"},     {0, 0, "[Game] 0"},
        {1, 10, "[Game] INIT"},  {2, 10, "[Game] DEFRAG"}, {3, 10, "[Game] 3"},     {4, 10, "[Game] AUDIO"},
        {5, 10, "[Game] RESET"}, {6, 10, "[Game] MAIN"},   {7, 80, "[Game] CONT"},  {8, 150, "[Game] RUMBLE"},
        {9, 10, "[Game] 9"},     {-1, 80, "[Game] -1"},    {1000, 0, "[Game] 1000"},
        {INT32_MIN, 80, "[Game] -2147483648"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(c.id, c.priority), c.name) << c.id << " at " << c.priority;
}

OSTask task_of_type(std::uint32_t type) {
    OSTask task;
    // Clears the whole task, so the type is the only thing that can make the callback choose
    // differently.
    std::memset(&task, 0, sizeof task);
    task.t.type = type;
    return task;
}

TEST(ProgramCallbacks, OnlyAudioTasksGetAMicrocode) {
    const OSTask audio = task_of_type(2);
    // The address is compared, so the callback must return the audio microcode function itself and
    // not a wrapper around it.
    EXPECT_EQ(port::get_rsp_microcode(&audio), &n_aspMain);
    struct Case {
        std::uint32_t type;
        const char* line;
    };
    // Types on both sides of 2 are tried, and the all-ones value shows that the type is printed
    // unsigned: 4294967295, not -1.
    for (const Case c : {Case{1, "Unknown task: 1\n"}, Case{0, "Unknown task: 0\n"}, Case{3, "Unknown task: 3\n"},
                         Case{0xFFFFFFFFu, "Unknown task: 4294967295\n"}}) {
        const OSTask task = task_of_type(c.type);
        // Capture starts anew for each case, so the text compared below is the output of one call
        // alone and must be exactly one line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(port::get_rsp_microcode(&task), nullptr) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(ProgramCallbacks, DevicesReportedToTheGame) {
    const port::CallbackSets sets = port::build_callback_sets();
    ASSERT_NE(sets.input.device_info, nullptr);
    // The mode is state of the input library that outlives this test. With it on, all four ports
    // must report the same device and pak.
    mavleninput::set_single_player(true);
    for (int p = 0; p < 4; ++p) {
        const osmantle::input::DeviceInfo d = sets.input.device_info(p);
        EXPECT_EQ(d.device_kind, 1u) << p;
        EXPECT_EQ(d.pak_kind, 2u) << p;
    }
    mavleninput::set_single_player(false);
    // Confirms the premise first: without single player, port 3 has no player. Only then do the
    // zeros below mean an absent device.
    ASSERT_FALSE(mavleninput::is_valid_player(3, false));
    const osmantle::input::DeviceInfo none = sets.input.device_info(3);
    EXPECT_EQ(none.device_kind, 0u);
    EXPECT_EQ(none.pak_kind, 0u);
    // Returns the shared mode to single player for whatever test runs next in this process.
    mavleninput::set_single_player(true);
}

// Every entry the runtime calls is filled, and the ones the port leaves to the
// libraries are theirs.
TEST(ProgramCallbacks, SetsAreFilled) {
    const port::CallbackSets s = port::build_callback_sets();
    EXPECT_EQ(s.rsp.get_rsp_microcode, &port::get_rsp_microcode);
    EXPECT_EQ(s.renderer.create_render_context, &port::make_render_context);
    // The three audio entries are checked for presence only, while most others must be one
    // particular function.
    EXPECT_NE(s.audio.submit_samples, nullptr);
    EXPECT_NE(s.audio.remaining_samples, nullptr);
    EXPECT_NE(s.audio.set_sample_rate, nullptr);
    EXPECT_EQ(s.input.poll, &mavleninput::poll_input);
    EXPECT_EQ(s.input.read_controller, &mavleninput::get_n64_input);
    EXPECT_EQ(s.input.set_rumble, &mavleninput::set_rumble);
    EXPECT_EQ(s.window.init_video, &port::init_gfx);
    EXPECT_EQ(s.window.open_window, &port::create_window);
    EXPECT_EQ(s.window.pump_events, &port::update_gfx);
    EXPECT_EQ(s.events.on_vi, &mavleninput::update_rumble);
    // This entry is expected to stay empty, so filling it in build_callback_sets() means changing
    // this line too.
    EXPECT_EQ(s.events.on_gfx_ready, nullptr);
    EXPECT_NE(s.error_handling.show_message, nullptr);
    EXPECT_EQ(s.threads.thread_name, &port::get_game_thread_name);
}

// The theme's table, colour by colour: the solid ones, each alpha family at
// 0D, 33, 4D, 80 and CC over its base, and the UI's own defaults kept for
// Elevated* (60 to 63) and Player1 to Player8 (85 to 92).
TEST(ProgramTheme, ColoursRadiiAndTypography) {
    using mavlenui::Color;
    using mavlenui::theme::color;
    // The defaults have to be copied before apply_theme() runs, because it writes into the same
    // table that get_theme_color() reads.
    Color defaults[mavlenui::theme::color_count];
    for (std::uint32_t i = 0; i < mavlenui::theme::color_count; ++i)
        defaults[i] = mavlenui::theme::get_theme_color(color(i));
    port::apply_theme();

    // Each row is a colour index followed by red, green, blue and alpha.
    const std::uint32_t solid[][5] = {
        {0, 0x0A, 0x0A, 0x0B, 0xFF},  {1, 0x13, 0x14, 0x15, 0xFF},  {2, 0x1B, 0x1B, 0x1D, 0xFF},
        {3, 0xC7, 0xC8, 0xCC, 0x1A},  {4, 0x0A, 0x0A, 0x0B, 0xF2},  {5, 0x00, 0x00, 0x00, 0x59},
        {6, 0x0A, 0x0A, 0x0B, 0xB8},  {7, 0xF2, 0xF2, 0xF2, 0xFF},  {8, 0xF5, 0xF5, 0xF5, 0xFF},
        {9, 0xCC, 0xCC, 0xCC, 0xFF},  {10, 0xFF, 0xFF, 0xFF, 0x99}, {16, 0x1D, 0x5D, 0xE2, 0xFF},
        {17, 0xA7, 0xBF, 0xF1, 0xFF}, {18, 0x00, 0x26, 0x75, 0xFF}, {24, 0xF7, 0x9E, 0x08, 0xFF},
        {25, 0xFF, 0xD7, 0x94, 0xFF}, {26, 0xE0, 0x8D, 0x00, 0xFF}, {32, 0xFF, 0xFE, 0x00, 0xFF},
        {33, 0xFF, 0xFE, 0x8F, 0xFF}, {34, 0xC5, 0xA3, 0x02, 0xFF}, {40, 0xFF, 0x35, 0x1F, 0xFF},
        {41, 0xFF, 0x95, 0x8A, 0xFF}, {42, 0xA3, 0x10, 0x00, 0xFF}, {48, 0x28, 0xEE, 0x20, 0xFF},
        {49, 0x9B, 0xF7, 0x97, 0xFF}, {50, 0x12, 0x9D, 0x0C, 0xFF}, {56, 0xFF, 0xFF, 0xFF, 0x33},
        {57, 0xFF, 0xFF, 0xFF, 0x1A}, {58, 0xFF, 0xFF, 0xFF, 0x4D}, {59, 0xFF, 0xFF, 0xFF, 0x99},
        {64, 0x00, 0x00, 0x00, 0x00}, {65, 0x33, 0x33, 0xFF, 0xFF}, {66, 0xB2, 0xB2, 0xFF, 0xFF},
        {67, 0x20, 0x20, 0xAC, 0xFF}, {73, 0xFF, 0xFF, 0xFF, 0xFF}, {79, 0x0D, 0x0D, 0x0D, 0xFF},
        {80, 0x1A, 0x1A, 0x1A, 0xFF}, {81, 0x40, 0x40, 0x40, 0xFF}, {82, 0x80, 0x80, 0x80, 0xFF},
        {83, 0xBF, 0xBF, 0xBF, 0xFF}, {84, 0xE5, 0xE5, 0xE5, 0xFF},
    };
    // Each row is the first index of a family and its base colour, and it covers five indices in a
    // row: 11 stands for 11 to 15, and 74 for 74 to 78.
    const std::uint32_t families[][4] = {{11, 0xF2, 0xF2, 0xF2}, {19, 0x1D, 0x5D, 0xE2}, {27, 0xF7, 0x9E, 0x08},
                                         {35, 0xFF, 0xFE, 0x00}, {43, 0xFF, 0x35, 0x1F}, {51, 0x28, 0xEE, 0x20},
                                         {68, 0x33, 0x33, 0xFF}, {74, 0xFF, 0xFF, 0xFF}};
    Color want[mavlenui::theme::color_count];
    // Marks which entries of want have been filled, so that the loop further down can tell a gap
    // in the tables from a real expectation.
    bool set[mavlenui::theme::color_count] = {};
    for (const auto& r : solid) {
        want[r[0]] = Color{std::uint8_t(r[1]), std::uint8_t(r[2]), std::uint8_t(r[3]), std::uint8_t(r[4])};
        set[r[0]] = true;
    }
    const std::uint8_t alphas[5] = {0x0D, 0x33, 0x4D, 0x80, 0xCC};
    for (const auto& f : families)
        for (int i = 0; i < 5; ++i) {
            // The alpha follows the position in the family, so row 19 expects 1D5DE2 at alpha 0D
            // for index 19 and at CC for index 23.
            want[f[0] + i] = Color{std::uint8_t(f[1]), std::uint8_t(f[2]), std::uint8_t(f[3]), alphas[i]};
            set[f[0] + i] = true;
        }
    for (std::uint32_t i = 0; i < mavlenui::theme::color_count; ++i) {
        // Everything from 85 upward counts as kept, so a colour added at the end of the table is
        // expected to hold its default until this condition and the tables change.
        const bool kept = (i >= 60 && i <= 63) || i >= 85;
        // Checks the test's own tables: an index must be listed above or kept, never both and
        // never neither. Index 59 has to be listed, for example, and 60 must not be.
        EXPECT_EQ(set[i], !kept) << i;
        const Color got = mavlenui::theme::get_theme_color(color(i));
        const Color expected = kept ? defaults[i] : want[i];
        EXPECT_EQ(got, expected) << mavlenui::theme::get_theme_color_name(i);
    }

    EXPECT_FLOAT_EQ(mavlenui::theme::border_radius_small, 12);
    EXPECT_FLOAT_EQ(mavlenui::theme::border_radius_medium, 18);
    EXPECT_FLOAT_EQ(mavlenui::theme::border_radius_large, 24);
    EXPECT_FLOAT_EQ(mavlenui::theme::border_width, 1.1f);

    // Each row is font size, letter spacing as a fraction of that size, and weight.
    const float typography[8][3] = {{68, 0.01f, 700}, {52, 0.01f, 700}, {36, 0.01f, 700}, {36, 0.05f, 500},
                                    {28, 0.05f, 500}, {20, 0.07f, 500}, {18, 0.07f, 400}, {20, 0, 400}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        const mavlenui::theme::Typography& t = mavlenui::theme::get_typography(i);
        EXPECT_FLOAT_EQ(t.font_size, typography[i][0]) << i;
        // The theme stores the spacing already multiplied by the size: 68 at 0.01 gives 0.68, and
        // 20 at 0.07 gives 1.4.
        EXPECT_FLOAT_EQ(t.letter_spacing, typography[i][0] * typography[i][1]) << i;
        EXPECT_EQ(t.font_weight, std::uint32_t(typography[i][2])) << i;
        EXPECT_EQ(t.font_style, 0u) << i;
    }
}

// Two icons of their own: round (transparent corners, opaque centre), each
// in its own colour, with the white ring between.
TEST(ProgramIcons, TwoDistinctRoundIcons) {
    const std::vector<std::uint8_t> one = port::draw_icon(1), two = port::draw_icon(2);
    // Four bytes for each pixel, with alpha last.
    const std::size_t n = std::size_t(port::icon_size) * port::icon_size * 4;
    ASSERT_EQ(one.size(), n);
    ASSERT_EQ(two.size(), n);
    EXPECT_NE(one, two);
    // Points at the first of a pixel's four bytes. Rows lie one after another without padding, so
    // pixel (x, y) starts at (y * icon_size + x) * 4.
    auto at = [](const std::vector<std::uint8_t>& icon, int x, int y) { return &icon[(y * port::icon_size + x) * 4]; };
    for (const auto* icon : {&one, &two}) {
        // Two opposite corners stand for the area outside the circle, where alpha must be 0.
        EXPECT_EQ(at(*icon, 0, 0)[3], 0);
        EXPECT_EQ(at(*icon, port::icon_size - 1, port::icon_size - 1)[3], 0);
        EXPECT_EQ(at(*icon, port::icon_size / 2, port::icon_size / 2)[3], 255);
        // Between the centre and the rim: the ring, white.
        const std::uint8_t* ring = at(*icon, port::icon_size / 2 + port::icon_size * 28 / 100, port::icon_size / 2);
        // The sample lies 28 percent of the width to the right of the centre, which would be x =
        // 78 in an icon 100 wide. The multiplication has to come before the division, since 28 /
        // 100 alone is 0 in integers and would sample the centre.
        EXPECT_EQ(ring[0], 255);
        EXPECT_EQ(ring[1], 255);
        EXPECT_EQ(ring[2], 255);
    }
    // The body colours: blue for the first, orange for the second.
    const std::uint8_t* body1 = at(one, port::icon_size / 2 + port::icon_size * 40 / 100, port::icon_size / 2);
    // At 40 percent of the width from the centre the sample is past the ring but still inside the
    // rim, which is at 50.
    const std::uint8_t* body2 = at(two, port::icon_size / 2 + port::icon_size * 40 / 100, port::icon_size / 2);
    // Only the order of red and blue is compared, so the exact shades can change as long as the
    // first icon stays bluer than red and the second redder than blue.
    EXPECT_GT(body1[2], body1[0]);
    EXPECT_GT(body2[0], body2[2]);
}

} // namespace
