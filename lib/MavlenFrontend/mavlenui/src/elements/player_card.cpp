/*
 * Shows one player as a card with a device icon, in one of two layouts chosen at construction. The
 * small assignment layout holds only the icon box, and update_assignment_display has to be called
 * repeatedly to animate it and follow the slot being filled. The larger layout adds a profile
 * selector and an edit button, which report through callbacks held by the card. Both layouts
 * choose their icon in refresh_device_icon, which reads the live player tables of mavleninput and
 * records the result in icon_state.
 */
#include "mavlenui/elements/player_card.h"

#include "mavlenui/app_paths.h"

#include "mavlenui/document.h"
#include "mavlenui/ui_clock.h"

#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

#include <cmath>
#include <string>

namespace mavlenui {

namespace {

// Anything that is not a controller counts as a keyboard here, including a player with no device,
// so callers get one of just two kinds.
int32_t player_device_kind(int player) {
    return mavleninput::get_player_device(player, false) == mavleninput::Controller ? mavleninput::Controller
                                                                                   : mavleninput::Keyboard;
}
} // namespace

// Lists the player's own profile first, then the shared one for the device kind, then the custom
// ones. Each option's value is the profile index in decimal, which the card's change callback
// parses back with std::stoi.
std::vector<SelectOption> player_profile_options(int player) {
    const int32_t kind = player_device_kind(player);
    std::vector<SelectOption> options;
    auto add = [&options](int profile) {
        options.push_back({mavleninput::get_profile_name(profile), std::to_string(profile)});
    };
    // A controller's profile is looked up through the controller in the player's slot, a
    // keyboard's directly by player number.
    const int own = kind == mavleninput::Controller
                        ? mavleninput::get_controller_profile(mavleninput::get_player_slot(player, false).controller)
                        : mavleninput::get_mp_keyboard_profile(player);
    // A negative index means there is no own profile, and the list then starts with the shared
    // one.
    if (own >= 0)
        add(own);
    add(kind == mavleninput::Controller ? mavleninput::get_sp_controller_profile()
                                        : mavleninput::get_sp_keyboard_profile());
    for (int profile : mavleninput::get_custom_profiles(kind))
        add(profile);
    return options;
}

PlayerCard::PlayerCard(ResourceId id, Element* parent, int player, bool assignment_mode_)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), player_index(player),
      assignment_mode(assignment_mode_) {
    // The icon box below is a square of this width, and the icon takes half of it: 64 of 128 dp or
    // 128 of 256.
    const float width = assignment_mode ? 128 : 256;
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(width, Unit::Dp);
    set_height_auto();
    set_gap(8, Unit::Dp);
    if (!assignment_mode) {
        set_as_navigation_container(uint32_t(NavigationType::VerticalGrid));
        set_padding_top(64, Unit::Dp);
        set_padding_bottom(64, Unit::Dp);
        // Player numbers count from zero in code and from one on screen, so index 0 reads "Player
        // 1".
        context.create_element<Label>(this, "Player " + std::to_string(player_index + 1), LabelStyle::Normal);
    }

    icon_box = context.create_element<Element>(this, 0u, "div", false);
    icon_box->set_display(Display::Flex);
    icon_box->set_position(Position::Relative);
    icon_box->set_flex_direction(FlexDirection::Column);
    icon_box->set_align_items(AlignItems::Center);
    icon_box->set_justify_content(JustifyContent::Center);
    icon_box->set_width(width, Unit::Dp);
    icon_box->set_height(width, Unit::Dp);
    icon_box->set_border_color(theme::color::BorderSoft, theme_alpha);
    icon_box->set_border_width(theme::border_width, Unit::Dp);
    icon_box->set_border_radius(theme::border_radius_small, Unit::Dp);
    icon_box->set_background_color(theme::color::Transparent, theme_alpha);

    if (assignment_mode) {
        auto* number = context.create_element<Label>(icon_box, "P" + std::to_string(player_index + 1), LabelStyle::Small);
        number->set_position(Position::Absolute);
        number->set_top(8, Unit::Dp);
        number->set_left(8, Unit::Dp);
        number->set_color(theme::color::TextDim, theme_alpha);
    }

    const float icon = assignment_mode ? 64 : 128;
    device_icon = context.create_element<Svg>(icon_box, get_asset_source("icons/RecordBorder.svg"));
    device_icon->set_width(icon, Unit::Dp);
    device_icon->set_height(icon, Unit::Dp);
    device_icon->set_image_color(theme::color::TextDim, theme_alpha);
    // Hidden until set_icon picks a source; the record border above is only a starting image.
    device_icon->set_display(Display::None);
    // In assignment mode the card ends here, so profile_select and edit_profile_button stay unset
    // and the first update_assignment_display makes the icon visible.
    if (assignment_mode)
        return;

    refresh_device_icon();
    auto* profile_label = context.create_element<Label>(this, "Profile", LabelStyle::Normal);
    profile_label->set_margin_top(8, Unit::Dp);

    // The device kind, the options and the validity are read once, here. A later change of device
    // does not reach these widgets by itself.
    const int32_t kind = player_device_kind(player_index);
    const bool valid = mavleninput::is_valid_player(player_index, false);
    profile_select = context.create_element<Select>(
        this, player_profile_options(player_index),
        std::to_string(mavleninput::get_player_profile(player_index, kind)));
    profile_select->set_width(100, Unit::Percent);
    profile_select->set_enabled(valid);
    // The lambda tests profile_selected_callback at the time of the change, so the owner may set
    // it after construction. It captures this, so the card must outlive the selector's callbacks.
    profile_select->add_change_callback([this](SelectOption& option, int) {
        // The values are the decimal profile indices written above.
        const int profile = std::stoi(option.value);
        if (profile_selected_callback)
            profile_selected_callback(player_index, profile);
    });

    edit_profile_button = context.create_element<Button>(this, "Edit Profile", ButtonStyle::Secondary, 48);
    edit_profile_button->set_width(100, Unit::Percent);
    edit_profile_button->set_enabled(valid);
    edit_profile_button->add_pressed_callback([this] {
        if (edit_profile_callback)
            edit_profile_callback(player_index);
    });
}

PlayerCard::~PlayerCard() = default;

// Once assigning has ended, even an assignment card reads the regular player table again.
bool PlayerCard::uses_assignment_table() const { return assignment_mode && mavleninput::is_assigning_players(); }

void PlayerCard::set_icon(PlayerCardIconState state, const char* src) {
    icon_state = state;
    // Hidden ignores src, so callers may pass an empty string; the old image stays loaded behind
    // the hidden element.
    if (state == PlayerCardIconState::Hidden) {
        device_icon->set_display(Display::None);
        return;
    }
    const std::string source = get_asset_source(src);
    // Repeated updates mostly ask for the same icon, so the source is only set again when it
    // differs from the element's current one.
    if (device_icon->get_rml_element()->GetAttribute<Rml::String>("src", "") != source)
        device_icon->set_src(source);
    device_icon->set_display(Display::Block);
}

void PlayerCard::refresh_device_icon() {
    const bool table = uses_assignment_table();
    // A valid player shows its device. An empty slot shows the spinner or the waiting border in
    // assignment mode, and nothing at all otherwise.
    if (mavleninput::is_valid_player(player_index, table)) {
        if (mavleninput::get_player_device(player_index, table) == mavleninput::Controller)
            set_icon(PlayerCardIconState::ControllerIcon, "icons/Cont.svg");
        else
            set_icon(PlayerCardIconState::KeyboardIcon, "icons/Keyboard.svg");
    } else if (assignment_mode) {
        if (mavleninput::is_next_player_slot(player_index))
            set_icon(PlayerCardIconState::NextSlotIcon, "icons/RecordSpinner.svg");
        else
            set_icon(PlayerCardIconState::WaitingIcon, "icons/RecordBorder.svg");
    } else {
        set_icon(PlayerCardIconState::Hidden, "");
    }
}

// Brings icon, rotation, add button and colours in line with the current assignment state. The
// spin and the pulse are computed from clock values, so they move only as often as this is called.
void PlayerCard::update_assignment_display() {
    // Must come first, because the rotation below depends on the icon_state it sets.
    refresh_device_icon();
    // 180 degrees per second.
    device_icon->set_rotation(icon_state == PlayerCardIconState::NextSlotIcon
                                  ? float(double(frame_clock_ms()) * 0.001 * 360.0 * 0.5)
                                  : 0.0f);

    const bool next = mavleninput::is_next_player_slot(player_index);
    if (next) {
        // The pointer test keeps this to one button while the card stays next. The button is
        // icon-only, since its text is empty.
        if (mavleninput::assignment_has_keyboard_player() && !add_keyboard_button) {
            add_keyboard_button = get_current_context().create_element<PillButton>(
                icon_box, std::string(), std::string("icons/PlusKeyboard.svg"), ButtonStyle(2), 32);
            add_keyboard_button->set_position(Position::Absolute);
            add_keyboard_button->set_right(4, Unit::Dp);
            add_keyboard_button->set_bottom(4, Unit::Dp);
            add_keyboard_button->add_pressed_callback([] { mavleninput::add_keyboard_player(); });
        }
        // Scrolls only on the change to being next; doing it on every call would fight the user's
        // own scrolling.
        if (!was_next_slot)
            scroll_into_view(true);
    } else if (add_keyboard_button) {
        // The pointer is cleared along with the removal, so the button can be created anew if this
        // card becomes next again.
        icon_box->remove_child(add_keyboard_button->get_resource_id(), true);
        add_keyboard_button = nullptr;
    }
    was_next_slot = next;

    const bool table = uses_assignment_table();
    if (mavleninput::is_valid_player(player_index, table)) {
        icon_box->set_background_color(theme::color::PrimaryA20, theme_alpha);
        // The integer division drops everything below a million, then the rest is scaled by a
        // thousandth: 125000000 becomes 125 and t is 0.125.
        const double t = double(mavleninput::get_player_assignment_time(player_index) / 1000000) / 1000.0;
        float scale = 1;
        uint32_t alpha = 200;
        if (t > 0 && t < 0.25) {
            // g falls from near 1 to 0 as t approaches 0.25, shrinking and fading the icon to its
            // steady look. At t = 0.125, g is 0.5, the scale 1.075 and the alpha 200 + 27 = 227.
            const double g = 1 - 4 * t;
            scale = float(1 + 0.15 * g);
            alpha = 200 + uint32_t(std::floor(55 * g));
        }
        device_icon->set_scale_2D(scale, scale);
        device_icon->set_image_color(theme::color::Text, alpha);
    } else if (next) {
        device_icon->set_scale_2D(1.1f, 1.1f);
        icon_box->set_background_color(theme::color::PrimaryL, 51);
        device_icon->set_image_color(theme::color::PrimaryL, theme_alpha);
    } else {
        // Scale, background and icon colour persist on the elements, so each of the three branches
        // sets all of them to undo the one before.
        device_icon->set_scale_2D(1, 1);
        icon_box->set_background_color(theme::color::Transparent, theme_alpha);
        device_icon->set_image_color(theme::color::TextDim, theme_alpha);
    }
}

void PlayerCard::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        // A one-shot request: the flag is cleared before focusing, so later updates do not pull
        // the focus back.
        if (focus_on_update) {
            focus_on_update = false;
            if (edit_profile_button) {
                // Set before focus() so that the focus handling below finds it and passes false to
                // scroll_into_view, then resets it for ordinary focus changes.
                focus_from_page = true;
                edit_profile_button->focus();
            }
        }
        break;
    case EventType::Focus:
        if (std::get<EventFocus>(event.variant).active && !assignment_mode) {
            scroll_into_view(!focus_from_page);
            focus_from_page = false;
        }
        break;
    default: break;
    }
}

} // namespace mavlenui
