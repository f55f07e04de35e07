#include "mavlenui/ui_frontend.h"

#include "mavlenui/core_flows.h"
#include "mavlenui/ui_state.h"

namespace mavlenui {

bool UIFrontend::is_context_capturing_input() { return mavlenui::is_context_capturing_input(); }

void UIFrontend::open_quit_game_prompt() { mavlenui::open_quit_game_prompt(); }

void UIFrontend::drop_files(const std::vector<std::u16string>& paths) {
    std::list<std::filesystem::path> list;
    for (const std::u16string& p : paths)
        list.emplace_back(p);
    mavlenui::drop_files(list);
}

} // namespace mavlenui
