#pragma once
// The widget gallery: the real UI start-up (init_ui with the prompt installed)
// on an SDL window under Xvfb on lavapipe, showing pages of widgets that
// register themselves from their own source files (GALLERY_PAGE). Tests drive
// it with a virtual controller, pushed keys and xdotool, read states from the
// element tree and compare screenshots with golden images under a fixed clock.
//
// MAVLEN_UPDATE_GOLDEN=1 writes the golden images instead of comparing.
#include "mavlenui/core_flows.h"
#include "mavlenui/element.h"
#include "mavlenui/elements/tabbed_modal.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_state.h"
#include "on_screen_support.h"
#include "window_capture.h"
#include "window_test_fixture.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gallery {

// Builds a page into `page`, an empty element of the gallery's context, with
// that context open. Elements the tests look for get ids (set_id).
using PageBuilder = std::function<void(mavlenui::ContextId context, mavlenui::Element* page)>;
const std::map<std::string, PageBuilder>& pages();

struct PageRegistration {
    PageRegistration(const char* name, PageBuilder build);
};
#define GALLERY_PAGE_JOIN2(a, b) a##b
#define GALLERY_PAGE_JOIN(a, b) GALLERY_PAGE_JOIN2(a, b)
// GALLERY_PAGE("name", [](ContextId c, Element* page) { ... });
#define GALLERY_PAGE(name, ...) \
    static ::gallery::PageRegistration GALLERY_PAGE_JOIN(gallery_page_, __LINE__)(name, __VA_ARGS__)

class GalleryTest : public gfx_test::WindowTest {
public:
    static constexpr int W = 1280, H = 720; // 2/3 dp per pixel
    // The fixed clock the gallery starts with, in milliseconds.
    static constexpr uint64_t start_ms = 7'500'000;

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Tests add their stand-ins of the installer and the runtime here; the
    // prompt's and the modal's operations are filled by the start-up.
    virtual void add_flow_services(mavlenui::CoreFlowServices&) {}
    // Draws one UI frame without pumping events (for code running inside
    // the event pump, such as a stand-in installer).
    void draw_frame();

    // Replaces the shown page; built at once, shown from the next frame.
    void show_page(const std::string& name);

    // One main-thread pump and one presented UI frame.
    void frame();
    void frames(int n);
    void set_time_ms(uint64_t ms) { now_ms = ms; }
    uint64_t time_ms() const { return now_ms; }

    // Input.
    void push_key(SDL_Scancode scancode, SDL_Keycode sym);
    void attach_controller();
    void press_button(SDL_GameControllerButton button);
    SDL_Joystick* joystick_handle() const { return controller.joystick(); }
    // xdotool on the window, in window pixels.
    void xdotool(const std::string& arguments);
    void mouse_move(int x, int y);
    void mouse_click(int x, int y, int button = 1);
    // The centre of an element in window pixels.
    void centre_of(mavlenui::Element* element, int& x, int& y);

    // The tree, with the UI mutex held and the element's context open.
    template <typename F>
    auto with_ui(mavlenui::ContextId context, F&& f) {
        mavlenui::ContextId previous = mavlenui::try_close_current_context();
        std::lock_guard lock(mavlenui::ui_mutex());
        context.open();
        struct Reopen {
            mavlenui::ContextId context, previous;
            ~Reopen() {
                context.close();
                if (!(previous == mavlenui::no_context))
                    previous.open();
            }
        } reopen{context, previous};
        return f();
    }
    mavlenui::Element* by_id(const std::string& id);
    std::string focused_id();

    // Pictures: the window's RGB pixels, and a comparison with a golden image
    // (pixels differing beyond the fuzz are counted).
    std::vector<uint8_t> capture();
    void expect_screenshot(const std::string& name, int fuzz_percent = 6, long max_differing = 60);

    mavlenui::ContextId gallery;
    mavlenui::Element* page = nullptr;
    std::vector<std::string> flow_log;

private:
    uint64_t now_ms = start_ms;
    ui_test::VirtualController controller;
};

// The first element of a subtree with that id.
mavlenui::Element* find_element(mavlenui::Element* root, const std::string& id);

// The stand-in of the configuration modal that the screens build: a tabbed
// modal of three tabs, "general", "controls" (disabled) and "mods", whose
// pages log "build <id>" to stand_in_log() when they are built. It serves the
// core flows' set_modal_tab and open_modal.
mavlenui::TabbedModal* stand_in_modal();
std::vector<std::string>& stand_in_log();
// Opens it from code inside the UI frame (a page's button).
void open_stand_in_modal();

} // namespace gallery
