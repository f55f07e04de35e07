/*
 * Connects the config screens to the rest of the frontend by filling in callback tables and
 * registering an object for the input library to call. install_config_screens() sets entries in
 * the startup, flow and frame services, runs modal operations through in_modal(), and wraps the
 * quit callback it finds there. install_screens_frontend() hands over a ScreensFrontend, which
 * forwards option reads to the config getters and takes the UI mutex for calls that touch screens
 * or save settings.
 */
#include "mavlenui/screens/config_modal.h"

#include "mavlen/start.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/screens/assign_players.h"
#include "mavlenui/screens/controls_page.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_frontend.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"

namespace mavlenui::config {
namespace {

// Runs `step` under the UI mutex with the modal's context open and the
// caller's closed; the modal's operations may come from the main thread.
void in_modal(const std::function<void()>& step) {
    // Equals no_context when the caller had no context open, and then nothing is reopened at the
    // end.
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_mutex());
        ContextId c = get_modal_context_id();
        c.open();
        step();
        c.close();
    }
    if (!(previous == no_context)) previous.open();
}

// The input library's view of the screens and the general options.
class ScreensFrontend : public UIFrontend {
public:
    void close_assign_players_modal() override {
        std::lock_guard lock(ui_mutex());
        mavlenui::close_assign_players_modal();
    }
    void force_update_controls_page() override {
        std::lock_guard lock(ui_mutex());
        // The pointer is null until a controls page is constructed and again once that page is
        // destroyed.
        if (current_controls_page) current_controls_page->force_update();
    }
    void toggle_fullscreen() override { config::toggle_fullscreen(); }
    void before_quit() override {
        std::lock_guard lock(ui_mutex());
        save_before_quit();
    }
    double get_joystick_deadzone() override { return config::get_joystick_deadzone(); }
    double get_gyro_sensitivity() override { return config::get_gyro_sensitivity(); }
    bool has_mouse_sensitivity_option() override { return config::has_mouse_sensitivity_option(); }
    double get_mouse_sensitivity() override { return config::get_mouse_sensitivity(); }
    bool has_rumble_strength_option() override { return config::has_rumble_strength_option(); }
    double get_rumble_strength() override { return config::get_rumble_strength(); }
};

} // namespace

void install_config_screens(StartupServices& startup, CoreFlowServices& flows, FrameServices& frame) {
    startup.init_assign_players_modal = init_assign_players_modal;
    startup.init_config_modal = init_modal;
    // Capturing id by reference works because in_modal() runs the step before it returns.
    flows.set_modal_tab = [](const std::string& id) { in_modal([&] { set_modal_tab(id); }); };
    flows.open_modal = [] { in_modal([] { open_modal(); }); };
    // The quit prompt's Quit: what applies at once is written first.
    std::function<void()> quit = flows.quit ? flows.quit : std::function<void()>([] { mavlen::quit(); });
    // Captures a copy of the earlier callback, so the new entry calls that one and not itself.
    flows.quit = [quit] {
        {
            // The inner scope releases the mutex before quit() runs, so a quit callback that takes
            // the same mutex does not deadlock.
            std::lock_guard lock(ui_mutex());
            save_before_quit();
        }
        quit();
    };
    frame.get_modal_context_id = get_modal_context_id;
    frame.open_modal = [] { in_modal([] { open_modal(); }); };
    frame.get_debug_mode_enabled = get_debug_mode_enabled;
    frame.get_background_input_enabled = get_background_input_enabled;
}

void install_screens_frontend() {
    // Static because the input library gets its address and may call it long after this function
    // has returned.
    static ScreensFrontend frontend;
    mavleninput::set_frontend(&frontend);
}

} // namespace mavlenui::config
