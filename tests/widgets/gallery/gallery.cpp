#include "gallery.h"

#include "mavlenui/base_style_sheet.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_frontend.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"
#include "on_screen_support.h"
#include "widget_fixture.h"

#include <RmlUi/Core/Context.h>
#include <mavleninput/events.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace mavlenui;

namespace gallery {

namespace {

// A function-local static, so the map exists as soon as the first PageRegistration needs it. Those
// objects are built during static initialisation in several source files, whose order is not
// fixed.
std::map<std::string, PageBuilder>& registry() {
    static std::map<std::string, PageBuilder> r;
    return r;
}

// Set in SetUp and null again after TearDown, so stand_in_modal() is only of use while a test
// runs.
TabbedModal* modal = nullptr;

std::vector<std::string>& modal_log() {
    static std::vector<std::string> log;
    return log;
}

// The stand-in configuration modal, built in its own context.
TabbedModal* build_stand_in_modal() {
    TabbedModal* m = TabbedModal::create(ModalType::Fullscreen);
    ContextId c = m->get_context();
    // Elements are created in the open context, so it stays open until the close button is in
    // place.
    c.open();
    struct Tab {
        const char* name;
        const char* id;
    } tabs[] = {{"General", "general"}, {"Controls", "controls"}, {"Mods", "mods"}};
    for (const Tab& t : tabs) {
        // Copied into strings that the lambdas capture by value, since the page builder and the
        // button callback can run after this loop has ended.
        const std::string id = t.id, name = t.name;
        m->add_tab(name, id, [id, name](ContextId context, Element* body) {
            modal_log().push_back("build " + id);
            auto* column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::FlexStart, 0u);
            column->set_padding(32, Unit::Dp);
            column->set_gap(24, Unit::Dp);
            column->set_as_navigation_container(uint32_t(NavigationType::Vertical));
            auto* title = context.create_element<Label>(column, name + " page", LabelStyle::Large);
            title->set_id("page-title");
            auto* b = context.create_element<Button>(column, "Apply " + name, ButtonStyle::Primary);
            // Gives "page-button-general" and so on, while the title's id is the same on each
            // page.
            b->set_id("page-button-" + id);
            b->add_pressed_callback([id] { modal_log().push_back("pressed " + id); });
        });
    }
    m->set_tab_enabled("controls", false);
    auto* close = c.create_element<IconButton>(m->get_header()->right, "icons/X.svg", ButtonStyle::Basic, 56);
    close->set_id("modal-close");
    close->add_pressed_callback([m] { m->close(); });
    c.close();
    return m;
}

using ui_test::shell;

} // namespace

// A name registered twice keeps the later builder.
PageRegistration::PageRegistration(const char* name, PageBuilder build) { registry()[name] = std::move(build); }
const std::map<std::string, PageBuilder>& pages() { return registry(); }

TabbedModal* stand_in_modal() { return modal; }
std::vector<std::string>& stand_in_log() { return modal_log(); }

void open_stand_in_modal() {
    // Code in a page's button runs with a context already open. That one is closed before the
    // modal's is opened, and opened again at the end.
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_mutex());
        ContextId c = modal->get_context();
        c.open();
        modal->open();
        c.close();
    }
    // With no context open before, there is nothing to restore.
    if (!(previous == no_context))
        previous.open();
}

// Searches depth first, the root itself included, and returns null when no element has the id.
Element* find_element(Element* root, const std::string& id) {
    if (root->get_id() == id)
        return root;
    for (Element* child : root->get_children())
        if (Element* found = find_element(child, id))
            return found;
    return nullptr;
}

void GalleryTest::SetUpTestSuite() { openWindow("Widget gallery", W, H, SDL_INIT_GAMECONTROLLER); }

void GalleryTest::SetUp() {
    WindowTest::SetUp();
    ASSERT_TRUE(swapChain->resize());
    // Each test starts in keyboard mode: the pointer outside the window, and
    // what the server reported before dropped.
    xdotool("mousemove 1395 895");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Pumping first brings what the server has sent into SDL's queue, as the flush drops only
    // events already queued.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    programconfig::set_program_name("Widget gallery");
    widget_test::apply_port_theme();
    register_primary_font("InterVariable.ttf", "Inter");
    // The flag outlives the fixture, so the extra fonts are registered once per process, and the
    // primary font for each test.
    static bool extra_fonts = false;
    if (!extra_fonts) {
        register_extra_font("Inter-Medium.otf");
        register_extra_font("Inter-Bold.otf");
        extra_fonts = true;
    }
    // Time moves only through set_time_ms. A millisecond is 10'000 clock units, so the start at
    // 7'500'000 ms reads 75'000'000'000. The lambda holds this fixture, so TearDown has to remove
    // it.
    set_frame_clock([this] { return int64_t(now_ms) * 10'000; });
    set_ui_window(window);

    mavleninput::create_sp_profiles();
    mavleninput::apply_default_bindings(mavleninput::get_sp_controller_profile(), mavleninput::Controller);
    mavleninput::apply_default_bindings(mavleninput::get_sp_keyboard_profile(), mavleninput::Keyboard);
    mavleninput::set_single_player(true);

    FrameServices frame_services;
    // The window may never get the keyboard focus under a bare X server.
    frame_services.get_background_input_enabled = [] { return true; };
    frame_services.is_game_started = [] { return false; };
    set_frame_services(frame_services);

    StartupServices startup;
    CoreFlowServices flows;
    // Fills both structures. The start-up services are handed over before init_ui, while flows
    // still gathers the modal's entries and the test's own before it is set.
    install_prompt(startup, flows);
    set_startup_services(startup);

    init_ui(renderInterface.get(), device.get());
    ASSERT_TRUE(is_ui_running());
    install_ui_frontend();

    // Cleared before the modal is built, so page builds logged during its construction are kept.
    modal_log().clear();
    modal = build_stand_in_modal();
    install_modal_flows(flows, modal);
    // Runs last, so a test can also replace an entry filled by the prompt or the modal.
    add_flow_services(flows);
    set_core_flow_services(flows);

    gallery = create_context();
    with_ui(gallery, [&] {
        Element* root = gallery.get_root_element();
        root->set_background_color(theme::color::Background1, uint32_t(-1));
        page = gallery.create_element<Element>(root, 0u, "div", false);
        page->set_id("page");
        // Absolute with an inset of 0, so the page covers the whole root.
        page->set_position(Position::Absolute);
        page->set_inset(0, Unit::Px);
        return 0;
    });
    show_context(gallery);
}

void GalleryTest::TearDown() {
    waitForPresents();
    controller.detach();
    // Pumps once more after the detach, so the input library sees the controller go before its
    // state is reset.
    mavleninput::handle_sdl_events();
    mavleninput::reset_events_for_test();
    mavleninput::set_frontend(nullptr);
    deinit_ui();
    // Cleared only after deinit_ui, as are the services and the clock below, so they stay in place
    // while the UI shuts down.
    modal = nullptr;
    set_frame_services({});
    set_core_flow_services({});
    set_startup_services({});
    set_frame_clock({});
    WindowTest::TearDown();
}

void GalleryTest::show_page(const std::string& name) {
    // An unknown name fails the test and returns before the shown page is touched.
    auto it = pages().find(name);
    ASSERT_NE(it, pages().end()) << "no gallery page " << name;
    with_ui(gallery, [&] {
        page->clear_children();
        it->second(gallery, page);
        // As showing the context would.
        if (Element* autofocus = gallery.get_autofocus_element())
            autofocus->focus();
        return 0;
    });
}

void GalleryTest::frame() {
    // Pumped before drawing, so input already waiting can affect this very frame.
    mavleninput::handle_sdl_events();
    draw_frame();
}

void GalleryTest::draw_frame() {
    presentFrame([](tavel::RenderCommandList& list, tavel::RenderFramebuffer* framebuffer) {
        list.clearColor(0, tavel::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        draw_ui(&list, framebuffer);
    });
}

void GalleryTest::frames(int n) {
    for (int i = 0; i < n; i++)
        frame();
}

void GalleryTest::push_key(SDL_Scancode scancode, SDL_Keycode sym) { ui_test::push_key(window, scancode, sym); }

void GalleryTest::attach_controller() {
    ASSERT_TRUE(controller.attach()) << SDL_GetError();
    frames(2); // the input library opens it as a controller
}

void GalleryTest::press_button(SDL_GameControllerButton b) {
    controller.set_button(b, true);
    // The press needs a pump of its own; releasing at once could hide it from the input library.
    frame();
    controller.set_button(b, false);
    frame();
}

void GalleryTest::xdotool(const std::string& arguments) {
    char window_arg[64];
    std::snprintf(window_arg, sizeof window_arg, "0x%lx", windowId());
    std::string command = "xdotool " + arguments;
    // Puts the window id in place of each %W. The id is plain hexadecimal and holds no %W, so the
    // loop ends.
    for (size_t at; (at = command.find("%W")) != std::string::npos;)
        command.replace(at, 2, window_arg);
    shell(command + " 2>&1");
}

void GalleryTest::mouse_move(int x, int y) {
    xdotool("mousemove --window %W " + std::to_string(x) + " " + std::to_string(y));
    // The server's motion reaches SDL within a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
}

void GalleryTest::mouse_click(int x, int y, int button) {
    // The click command names no position and lands wherever the pointer is.
    mouse_move(x, y);
    xdotool("click " + std::to_string(button));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
}

void GalleryTest::centre_of(Element* element, int& x, int& y) {
    with_ui(gallery, [&] {
        // Brings the layout up to date, so a page built just now has real positions. Halves are
        // cut off: left 100 and width 51 give x = 125.
        get_ui_state()->context->Update();
        Rml::Element* e = element->get_rml_element();
        Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border);
        Rml::Vector2f s = e->GetBox().GetSize(Rml::BoxArea::Border);
        x = int(p.x + s.x / 2);
        y = int(p.y + s.y / 2);
        return 0;
    });
}

// Searches the gallery's context only, not the modal's. The pointer outlives the lock but not the
// page: show_page destroys the elements it clears.
Element* GalleryTest::by_id(const std::string& id) {
    return with_ui(gallery, [&] { return find_element(gallery.get_root_element(), id); });
}

std::string GalleryTest::focused_id() {
    std::lock_guard lock(ui_mutex());
    Rml::Element* e = get_ui_state()->context->GetFocusElement();
    // An empty result means either no focus or a focused element without an id.
    return e ? e->GetId() : "";
}

std::vector<uint8_t> GalleryTest::capture() {
    struct Rgb {
        uint8_t r, g, b;
    };
    std::vector<Rgb> pixels = gfx_test::captureX11Window<Rgb>(windowId(), W, H);
    std::vector<uint8_t> out(pixels.size() * 3);
    // Rgb is three bytes without padding, so the pixels can be copied as one flat run, 1280 * 720
    // * 3 = 2'764'800 bytes for the full window.
    std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

void GalleryTest::expect_screenshot(const std::string& name, int fuzz_percent, long max_differing) {
    // Redraws through draw_frame, so no input is pumped during the comparison. A mismatch is
    // recorded without stopping the test.
    const std::string failure = ui_test::compare_window_with_golden(
        windowId(), std::string(WIDGETS_GOLDEN_DIR) + "/gallery_" + name + ".png",
        ::testing::TempDir() + "widgets_gallery_" + name + ".png", fuzz_percent, max_differing, [this] { draw_frame(); });
    if (!failure.empty())
        ADD_FAILURE() << name << ": " << failure;
}

} // namespace gallery
