#pragma once
// The UI's side of input: what the input library's event handler asks of the
// UI. The general options stay the library's defaults until the screens
// bring the general configuration.
#include <mavleninput/frontend.h>

namespace mavlenui {

class UIFrontend : public mavleninput::Frontend {
public:
    void queue_event(const SDL_Event& event) override;
    bool is_context_capturing_input() override;
    bool is_mouse_active() override;
    void activate_mouse() override;
    void open_quit_game_prompt() override;
    void drop_files(const std::vector<std::u16string>& paths) override;
    void queue_mod_menu_update() override;
};

// Hands the input library the UI's frontend (one instance for the process).
void install_ui_frontend();

} // namespace mavlenui
