#include "mavlenui/ui_frontend.h"

#include "mavlenui/core_flows.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_state.h"

namespace mavlenui {

void UIFrontend::queue_event(const SDL_Event& event) { mavlenui::queue_event(event); }
bool UIFrontend::is_mouse_active() { return mavlenui::is_mouse_active(); }
void UIFrontend::activate_mouse() { mavlenui::activate_mouse(); }

bool UIFrontend::is_context_capturing_input() { return mavlenui::is_context_capturing_input(); }

void UIFrontend::open_quit_game_prompt() { mavlenui::open_quit_game_prompt(); }

void UIFrontend::queue_mod_menu_update() {
    CoreFlowServices s = get_core_flow_services();
    if (s.queue_mod_menu_update)
        s.queue_mod_menu_update();
}

void UIFrontend::drop_files(const std::vector<std::u16string>& paths) {
    std::list<std::filesystem::path> list;
    for (const std::u16string& p : paths)
        list.emplace_back(p);
    mavlenui::drop_files(list);
}

void install_ui_frontend() {
    static UIFrontend frontend;
    mavleninput::set_frontend(&frontend);
}

} // namespace mavlenui
