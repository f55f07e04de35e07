#pragma once
// One player slot of the input library: the player's number, an icon box with
// the device that drives the player and, on the controls page, the profile
// choice and an edit button. In assignment mode a compact card whose icon
// tells waiting, next (spinning) or assigned, refreshed once per frame.
#include "mavlenui/elements/pill_button.h"
#include "mavlenui/elements/select.h"

#include <functional>

namespace mavlenui {

enum class PlayerCardIconState : int32_t { Hidden = 0, KeyboardIcon = 1, ControllerIcon = 2, WaitingIcon = 3, NextSlotIcon = 4 };

// The profile choices of a player on the controls page, in display order.
std::vector<SelectOption> player_profile_options(int player);

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player, bool assignment_mode);
    ~PlayerCard() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PlayerCard"; }
    void update_assignment_display();

    int32_t get_player_index() const { return player_index; }
    PlayerCardIconState get_icon_state() const { return icon_state; }
    Element* get_icon_box() const { return icon_box; }
    Svg* get_device_icon() const { return device_icon; }
    PillButton* get_add_keyboard_button() const { return add_keyboard_button; }
    Button* get_edit_profile_button() const { return edit_profile_button; }
    Select* get_profile_select() const { return profile_select; }

    bool focus_on_update = false;
    bool focus_from_page = false;
    std::function<void(int player, int profile)> profile_selected_callback;
    std::function<void(int player)> edit_profile_callback;

private:
    bool uses_assignment_table() const;
    void refresh_device_icon();
    void set_icon(PlayerCardIconState state, const char* src);

    int32_t player_index;
    bool assignment_mode;
    Element* icon_box = nullptr;
    Svg* device_icon = nullptr;
    PillButton* add_keyboard_button = nullptr;
    Button* edit_profile_button = nullptr;
    Select* profile_select = nullptr;
    PlayerCardIconState icon_state = PlayerCardIconState::Hidden;
    bool was_next_slot = false;
};

} // namespace mavlenui
