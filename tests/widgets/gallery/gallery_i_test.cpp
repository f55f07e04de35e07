// Gallery page I on screen: focus moves past disabled widgets with the
// D-pad and the arrows, hover lights enabled widgets only, clicks and accept
// run the callbacks in order, the image handed over by name shows its pixels.
#include "gallery.h"
#include "page_i.h"

#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/ui_frame.h"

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
    bool state(const std::string& id, const char* name) {
        Element* e = by_id(id);
        return e && with_ui(gallery, [&] { return e->is_style_enabled(name); });
    }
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
    EXPECT_EQ(take_log(), (std::vector<std::string>{"button-Success", "button-Success/2", "button-Success",
                                                     "button-Success/2"}));
}

TEST_F(GalleryPageI, HoverLightsEnabledWidgetsAndClicksRunInOrder) {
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
    };
    for (const Case& k : cases) {
        Element* e = by_id(k.id);
        ASSERT_NE(e, nullptr) << k.id;
        int x = 0, y = 0;
        centre_of(e, x, y);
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
    with_ui(gallery, [&] {
        left = image->get_absolute_left();
        top = image->get_absolute_top();
        size = image->get_client_width();
        return 0;
    });
    ASSERT_GT(size, 20.0f);
    frames(2);
    const std::vector<uint8_t> pixels = capture();
    ASSERT_EQ(pixels.size(), size_t(W * H * 3));
    // The quadrants of the 64 x 64 picture, as the file holds them.
    struct Quadrant {
        float fx, fy;
        uint8_t r, g, b;
    } quadrants[] = {{0.25f, 0.25f, 0xe0, 0x20, 0x20}, {0.75f, 0.25f, 0x20, 0xc0, 0x40},
                     {0.25f, 0.75f, 0x20, 0x40, 0xe0}, {0.75f, 0.75f, 0xf0, 0xf0, 0x20}};
    for (const Quadrant& q : quadrants) {
        const int x = int(left + q.fx * size), y = int(top + q.fy * size);
        const uint8_t* p = &pixels[(size_t(y) * W + size_t(x)) * 3];
        // Bilinear sampling at the quadrant's middle meets no neighbour.
        EXPECT_NEAR(p[0], q.r, 2) << q.fx << "," << q.fy;
        EXPECT_NEAR(p[1], q.g, 2) << q.fx << "," << q.fy;
        EXPECT_NEAR(p[2], q.b, 2) << q.fx << "," << q.fy;
    }
}

} // namespace
} // namespace gallery
