// Gallery page I on screen: focus moves past disabled widgets with the
// D-pad and the arrows, hover lights enabled widgets only, clicks and accept
// run the callbacks in order, the image handed over by name shows its pixels.
#include "gallery.h"
#include "page_i.h"

#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/ui_frame.h"
#include "widget_fixture.h"

#include <chrono>
#include <thread>

using namespace mavlenui;

namespace gallery {
namespace {

class GalleryPageI : public GalleryTest {
protected:
    void SetUp() override {
        GalleryTest::SetUp();
        show_page("I");
        frames(3);
    }
    // A missing widget also gives false, so a false result alone does not show that the id exists;
    // the hover test checks the pointer first.
    bool state(const std::string& id, const char* name) {
        Element* e = by_id(id);
        return e && with_ui(gallery, [&] { return e->is_style_enabled(name); });
    }
    // The log is shared by the page's callbacks and is emptied by each call. Called without using
    // the result, it throws away entries from earlier steps.
    std::vector<std::string> take_log() {
        std::vector<std::string> log = std::move(page_i_log());
        page_i_log().clear();
        return log;
    }
};

TEST_F(GalleryPageI, ControllerAndArrowsMovePastDisabledWidgets) {
    EXPECT_EQ(focused_id(), "option-0");
    expect_screenshot("page_i_start");

    attach_controller();
    // option-1 is disabled.
    press_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused_id(), "option-2");
    EXPECT_TRUE(state("option-2", "focus"));
    EXPECT_FALSE(state("option-1", "focus"));
    press_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused_id(), "button-Primary");
    // The arrow key carries on from where the D-pad left the focus: both inputs move the same one.
    push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    frame();
    EXPECT_EQ(focused_id(), "button-Secondary");
    // Tertiary is disabled.
    push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    frame();
    EXPECT_EQ(focused_id(), "button-Success");
    expect_screenshot("page_i_success_focused");

    take_log();
    press_button(SDL_CONTROLLER_BUTTON_A);
    push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frame();
    // Two activations, the controller's A and then Return, each run both callbacks of the button,
    // so the pair appears twice and in the same order.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"button-Success", "button-Success/2", "button-Success",
                                                     "button-Success/2"}));
}

TEST_F(GalleryPageI, HoverLightsEnabledWidgetsAndClicksRunInOrder) {
    // For a disabled widget the expected log is empty: it must neither light up nor call back.
    struct Case {
        const char* id;
        bool enabled;
        std::vector<std::string> pressed;
    } cases[] = {
        {"button-Primary", true, {"button-Primary", "button-Primary/2"}},
        {"button-Tertiary", false, {}},
        {"option-0", true, {"option-0"}},
        {"option-1", false, {}},
        {"size-32", true, {"size-32"}},
        {"icon-trash", false, {}},
        {"icon-reset", true, {"icon-reset"}},
        {"binding-key", true, {"binding-key"}},
    };
    for (const Case& k : cases) {
        Element* e = by_id(k.id);
        ASSERT_NE(e, nullptr) << k.id;
        int x = 0, y = 0;
        centre_of(e, x, y);
        // The pointer moves first because hover depends on it, and the log is emptied after the
        // check so that only the click is compared.
        mouse_move(x, y);
        EXPECT_EQ(state(k.id, "hover"), k.enabled) << k.id;
        take_log();
        mouse_click(x, y);
        EXPECT_EQ(take_log(), k.pressed) << k.id;
    }
}

TEST_F(GalleryPageI, ImageShowsThePictureHandedOverByName) {
    Element* image = by_id("image");
    ASSERT_NE(image, nullptr);
    float left = 0, top = 0, size = 0;
    // The position is copied out through references, since the elements may only be read with the
    // gallery's context selected, while the pixels are sampled later.
    with_ui(gallery, [&] {
        left = image->get_absolute_left();
        top = image->get_absolute_top();
        size = image->get_client_width();
        return 0;
    });
    // Guards the sampling: an image without a real size would put all four sample points on nearly
    // the same pixel.
    ASSERT_GT(size, 20.0f);
    frames(2);
    const std::vector<uint8_t> pixels = capture();
    ASSERT_EQ(pixels.size(), size_t(W * H * 3));
    // The quadrants of the 64 x 64 picture, as the file holds them.
    struct Quadrant {
        // Fractions of the picture's side, measured from its top left corner; 0.25 and 0.75 are
        // the middles of the two halves.
        float fx, fy;
        uint8_t r, g, b;
    } quadrants[] = {{0.25f, 0.25f, 0xe0, 0x20, 0x20}, {0.75f, 0.25f, 0x20, 0xc0, 0x40},
                     {0.25f, 0.75f, 0x20, 0x40, 0xe0}, {0.75f, 0.75f, 0xf0, 0xf0, 0x20}};
    for (const Quadrant& q : quadrants) {
        // The width serves for both axes, as the picture is square. With left at 100 and a size of
        // 64, fx 0.75 samples x = 148.
        const int x = int(left + q.fx * size), y = int(top + q.fy * size);
        // Rows are W pixels of three bytes each. The casts come before the multiplication so that
        // it is done in size_t; for W = 1920, the pixel (10, 2) starts at byte 11550.
        const uint8_t* p = &pixels[(size_t(y) * W + size_t(x)) * 3];
        // Bilinear sampling at the quadrant's middle meets no neighbour.
        EXPECT_NEAR(p[0], q.r, 2) << q.fx << "," << q.fy;
        EXPECT_NEAR(p[1], q.g, 2) << q.fx << "," << q.fy;
        EXPECT_NEAR(p[2], q.b, 2) << q.fx << "," << q.fy;
    }
}

} // namespace
} // namespace gallery

#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/label.h"

#include <mavleninput/game_input.h>

namespace gallery {
namespace {

// The coordinates in the log must equal those given to xdotool, so any scaling or offset between
// window and page would show up here.
TEST_F(GalleryPageI, ClickableGetsTheWindowCoordinatesOfXdotool) {
    Element* k = by_id("clickable");
    ASSERT_NE(k, nullptr);
    int x = 0, y = 0;
    centre_of(k, x, y);
    take_log();
    mouse_click(x, y, 1);
    const std::string at = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"clickable press " + at, "clickable click " + at}));

    // The right and middle buttons call nothing, nor does a release alone.
    mouse_click(x, y, 3);
    mouse_click(x, y, 2);
    xdotool("mouseup 1");
    frames(2);
    EXPECT_EQ(take_log(), std::vector<std::string>{});

    // A drag: Start, Moves, End, in that order, at the pointer's positions.
    xdotool("mousedown 1");
    // The press gets a frame of its own before the pointer moves, so the drag begins at the
    // widget's centre.
    frames(1);
    // The steps end at 12 * 4 = 48 to the right and 2 * 4 = 8 down, which is where the last Move
    // and the End are expected.
    for (int step = 1; step <= 4; step++) {
        mouse_move(x + 12 * step, y + 2 * step);
    }
    xdotool("mouseup 1");
    // xdotool is a separate process whose events travel through the display server, so a little
    // real time has to pass before the frames pump them.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
    std::vector<std::string> log = take_log();
    // The press and any other entries are filtered out, leaving only the drag phases in the order
    // they were logged.
    std::vector<std::string> phases;
    for (const std::string& e : log)
        if (e.find(" drag ") != std::string::npos)
            phases.push_back(e);
    // Start, at least one Move and End. The exact number of Moves is left open, and the indexing
    // below needs these three.
    ASSERT_GE(phases.size(), 3u) << ::testing::PrintToString(log);
    // "clickable drag 1 " is 17 characters long, so the comparison covers the name and the phase
    // but not the coordinates.
    EXPECT_EQ(phases.front().substr(0, 17), "clickable drag 1 ");
    EXPECT_EQ(phases.back(), "clickable drag 3 " + std::to_string(x + 48) + "," + std::to_string(y + 8));
    for (size_t i = 1; i + 1 < phases.size(); i++)
        EXPECT_EQ(phases[i].substr(0, 17), "clickable drag 2 ") << phases[i];
    // The last Move has already reached the final position, so End reports the same point and adds
    // no distance.
    EXPECT_EQ(phases[phases.size() - 2], "clickable drag 2 " + std::to_string(x + 48) + "," + std::to_string(y + 8));

    // A disabled clickable calls nothing.
    Element* off = by_id("clickable-disabled");
    centre_of(off, x, y);
    mouse_click(x, y, 1);
    xdotool("mousedown 1");
    mouse_move(x + 30, y);
    xdotool("mouseup 1");
    frames(2);
    EXPECT_EQ(take_log(), std::vector<std::string>{});
}

TEST_F(GalleryPageI, PressStartsTheRecordingLook) {
    auto* b = static_cast<BindingButton*>(by_id("binding-glyph"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_binding(), mavleninput::get_button_glyph(0));
    EXPECT_EQ(static_cast<BindingButton*>(by_id("binding-key"))->get_binding(), "F13");
    // Focus is set directly, so the test does not depend on the way the D-pad takes to this
    // button.
    with_ui(gallery, [&] {
        b->focus();
        return 0;
    });
    frame();
    take_log();
    attach_controller();
    press_button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(take_log(), std::vector<std::string>{"binding-glyph"});
    EXPECT_TRUE(b->get_is_binding());
    // The dot at a fixed time of the clock: its scale is the model's at 250 ms.
    set_time_ms(start_ms + 250);
    // The new time takes effect only in frames drawn after it is set, so these must run before the
    // picture is taken.
    frames(2);
    expect_screenshot("page_i_recording");
    // The same button that started the recording look ends it when pressed again.
    press_button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(b->get_is_binding());
}

TEST_F(GalleryPageI, TabbedModalCyclesEnabledTabsAndItsFooterFollowsTheInput) {
    TabbedModal* modal = stand_in_modal();
    with_ui(gallery, [&] {
        by_id("open-settings")->focus();
        return 0;
    });
    frame();
    attach_controller();
    press_button(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(is_context_shown(modal->get_context()));
    EXPECT_EQ(take_log(), std::vector<std::string>{"open-settings"});
    frame();
    // Opening builds only the first tab; the others are built when they are chosen, as the steps
    // below show.
    EXPECT_EQ(stand_in_log(), std::vector<std::string>{"build general"});
    stand_in_log().clear();
    auto glyph = [](int button) { return mavleninput::get_button_glyph(button); };
    using Footer = std::vector<std::vector<std::string>>;
    // Each footer entry is a label followed by its glyph, in the order shown from left to right in
    // the list.
    const Footer controller{{"Back:", glyph(2)}, {"Close:", glyph(4)}, {"Previous Tab:", glyph(9)},
                            {"Next Tab:", glyph(10)}};
    EXPECT_EQ(with_ui(modal->get_context(), [&] { return widget_test::modal_footer(modal); }), controller);
    expect_screenshot("modal_general_controller");

    // Tab 0 is General, 1 the disabled Controls and 2 Mods. Going right from 0 therefore gives 2,
    // right again wraps to 0, and left from 0 wraps back to 2.
    struct Step {
        SDL_GameControllerButton button;
        int tab;
        const char* built;
    } steps[] = {
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 2, "build mods"},   // past the disabled Controls
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, "build general"}, // wraps
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 2, "build mods"},
    };
    for (const Step& s : steps) {
        // Press and release are set by hand, with one frame each, to show that the tab is built in
        // the frame of the press and that the release builds nothing.
        SDL_JoystickSetVirtualButton(joystick_handle(), s.button, SDL_PRESSED);
        frame();
        EXPECT_EQ(modal->get_current_tab(), s.tab);
        EXPECT_EQ(stand_in_log(), std::vector<std::string>{s.built}) << "built within the frame of the press";
        stand_in_log().clear();
        SDL_JoystickSetVirtualButton(joystick_handle(), s.button, SDL_RELEASED);
        frame();
        EXPECT_TRUE(stand_in_log().empty());
    }

    // A key: the footer shows the keyboard's prompts in the next frame.
    push_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    EXPECT_EQ(with_ui(modal->get_context(), [&] { return widget_test::modal_footer(modal); }),
              (Footer{{"Close:", mavleninput::get_key_glyph(41)}}));
    expect_screenshot("modal_mods_keyboard");
    // Back on the controller.
    press_button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    // The footer must equal the first one in full, so switching to the keyboard and back leaves no
    // prompt behind.
    EXPECT_EQ(with_ui(modal->get_context(), [&] { return widget_test::modal_footer(modal); }), controller);

    // Escape closes the modal.
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_FALSE(is_context_shown(modal->get_context()));
}

} // namespace
} // namespace gallery
