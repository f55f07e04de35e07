#pragma once
// The UI's side of input: what the input library's event handler asks of the
// UI. The frame's event queue and mouse mode come with the UI frame; until
// then those keep the library's defaults.
#include <mavleninput/frontend.h>

namespace mavlenui {

class UIFrontend : public mavleninput::Frontend {
public:
    bool is_context_capturing_input() override;
    void open_quit_game_prompt() override;
    void drop_files(const std::vector<std::u16string>& paths) override;
};

} // namespace mavlenui
