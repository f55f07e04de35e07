/*
 * Implements the page where players edit input bindings, with the rows and groups it is built
 * from. Single player goes straight to the binding list; multiplayer starts with a grid of player
 * cards and moves to the list when a card's profile is edited. Callbacks either change bindings
 * and refresh the existing rows through update_control_mappings(), or change the page state and
 * call force_update() to get a rebuild. Capturing a new binding is left to the input library, and
 * process_event() polls for its end. Rebuilding clears containers, so member pointers to their
 * children must be dropped or replaced as well.
 */
#include "mavlenui/screens/controls_page.h"

#include "mavleninput/players.h"
#include "mavleninput/profiles.h"
#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/player_card.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/events.h"
#include "mavlenui/screens/assign_players.h"
#include "mavlenui/screens/config_modal.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

#include <map>

namespace mavlenui {

// Set by the page's constructor and reset by its destructor. It does not own the page, and code
// outside the UI thread's own calls should hold the UI mutex while using it.
ConfigPageControls* current_controls_page = nullptr;

// An invisible box larger than its parent. Negative offsets push each edge outward, so an extent
// of 16 reaches 16dp past the parent on all four sides. It ignores the pointer, as it would
// otherwise take clicks meant for neighbouring rows.
ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float extent) : Element(id, parent, 0u, "div", false) {
    set_position(Position::Absolute);
    set_top(-extent, Unit::Dp);
    set_right(-extent, Unit::Dp);
    set_bottom(-extent, Unit::Dp);
    set_left(-extent, Unit::Dp);
    set_pointer_events(PointerEvents::None);
}
ScrollBuffer::~ScrollBuffer() = default;

// Builds one line of the list: the input's name, two binding buttons and a clear or reset button.
// The row changes no bindings itself; it passes its input to the callbacks and leaves the work to
// the page.
GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> on_active, std::function<void(mavleninput::GameInput, int)> on_bind,
                           std::function<void(mavleninput::GameInput, bool)> on_reset_or_clear)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false),
      input(context.input), active_style(no_resource), on_active(std::move(on_active)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(64, Unit::Dp);
    set_padding_top(4, Unit::Dp);
    set_padding_right(16, Unit::Dp);
    set_padding_bottom(4, Unit::Dp);
    set_padding_left(20, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_background_color(theme::color::Transparent, theme_alpha);
    active_style.set_background_color(theme::color::ElevatedSoft, theme_alpha);
    // Registers the highlight under a name without any visible effect yet; process_event()
    // switches it on and off by that same name.
    add_style(&active_style, "cont_opt_active");

    ContextId c = get_current_context();
    auto* name = c.create_element<Label>(this, context.name, 4);
    name->set_flex(2, 1, 300, Unit::Percent);
    name->set_height_auto();
    auto* area = c.create_element<Element>(this, 0u, "div", false);
    area->set_display(Display::Flex);
    area->set_position(Position::Relative);
    area->set_flex(2, 1, 400, Unit::Percent);
    area->set_flex_direction(FlexDirection::Row);
    area->set_align_items(AlignItems::Center);
    area->set_justify_content(JustifyContent::SpaceBetween);
    area->set_width(100, Unit::Percent);
    area->set_height(56, Unit::Dp);
    area->set_padding_right(12, Unit::Dp);
    area->set_padding_left(4, Unit::Dp);
    area->set_gap(4, Unit::Dp);
    // Slot 0 is the first binding and slot 1 the alternative. The slot is captured by value, since
    // the loop variable is gone by the time a button is pressed.
    for (int slot = 0; slot < 2; slot++) {
        auto* button = c.create_element<BindingButton>(area, std::string());
        button->add_pressed_callback([this, on_bind, slot] { on_bind(input, slot); });
        if (slot == 0) button->set_as_primary_focus(true);
        binding_buttons.push_back(button);
    }
    IconButton* icon;
    // The flag passed on is the page's reset argument: a clearable input is emptied (false), any
    // other goes back to its default (true), so it cannot be left unbound from this button.
    if (context.clearable) {
        icon = c.create_element<IconButton>(area, "icons/Trash.svg", ButtonStyle::Danger, 56);
        icon->add_pressed_callback([this, on_reset_or_clear] { on_reset_or_clear(input, false); });
    } else {
        icon = c.create_element<IconButton>(area, "icons/Reset.svg", ButtonStyle::Warning, 56);
        icon->add_pressed_callback([this, on_reset_or_clear] { on_reset_or_clear(input, true); });
    }
    reset_or_clear = icon;
    // Matches the empty text the buttons were created with, so update_bindings() has nothing to
    // redraw for a slot that still holds {0, 0}.
    bindings.assign(2, mavleninput::InputField{0, 0});
    // Focus scrolls this buffer into view in place of the row, which keeps 16dp of space visible
    // around the focused row.
    scroll_buffer = c.create_element<ScrollBuffer>(this, 16.0f);
}

GameInputRow::~GameInputRow() = default;

// Focus and hover both highlight the row and report it to the page when it becomes active.
// Scrolling is tied to focus alone, because a list that moved under a hovering mouse would put
// another row below the pointer.
void GameInputRow::process_event(const Event& event) {
    if (event.type == EventType::Focus) {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active) on_active();
        scroll_buffer->scroll_into_view(false);
    } else if (event.type == EventType::Hover) {
        const bool active = std::get<EventHover>(event.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active) on_active();
    }
}

// Compares each slot with the binding last shown and fetches a glyph just for those that changed.
// Extra entries on either side are ignored. An input_type of 0 means unbound and is shown as empty
// text.
void GameInputRow::update_bindings(const std::vector<mavleninput::InputField>& current) {
    for (size_t i = 0; i < current.size() && i < binding_buttons.size(); i++) {
        // Done even if the binding is unchanged, because a capture can end without a new binding
        // and the button must still leave its waiting state.
        binding_buttons[i]->set_is_binding(false);
        if (!(current[i] == bindings[i])) {
            binding_buttons[i]->set_binding(current[i].input_type == 0 ? std::string()
                                                                       : mavleninput::get_binding_glyph(current[i]));
            bindings[i] = current[i];
        }
    }
}

void GameInputRow::focus_binding() { binding_buttons[0]->focus(); }

// Groups rows under an optional heading; an empty name gives no label. is_menu_group is kept so
// that the page can hide the group when the keyboard is being edited.
GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, std::string name, bool is_menu_group)
    : Element(id, parent, 0u, "div", false), is_menu_group(is_menu_group) {
    set_display(Display::Block);
    if (!name.empty()) {
        auto* label = get_current_context().create_element<Label>(this, name, 5);
        label->set_margin_top(24, Unit::Dp);
        label->set_margin_left(20, Unit::Dp);
        label->set_margin_bottom(8, Unit::Dp);
        label->set_color(theme::color::PrimaryL, theme_alpha);
    }
}
GameInputRowsWrapper::~GameInputRowsWrapper() = default;

// Single player has no cards to choose from, so it counts one player and begins with
// editing_profile set. These fields decide what render_all() builds and have to be set before it
// is called.
ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0u) {
    current_controls_page = this;
    multiplayer = !mavleninput::is_single_player();
    max_players = multiplayer ? mavleninput::get_max_players() : 1;
    editing_profile = !multiplayer;
    set_as_navigation_container(uint32_t(NavigationType::Vertical));
    render_all();
}

ConfigPageControls::~ConfigPageControls() {
    // A capture this page started ends with it, so the next key in the game
    // is the game's.
    if (awaiting_binding && mavleninput::is_scanning_input()) mavleninput::stop_scanning_input();
    // A newer page may already have registered itself before this one is destroyed, and its
    // pointer must then be left alone.
    if (current_controls_page == this) current_controls_page = nullptr;
}

void ConfigPageControls::render_all() {
    render_count++;
    render_header();
    render_body();
    render_footer();
}

// Header elements are created at first use and then kept; later renders switch their display
// between the editing and the card view. This differs from the footer and body, which are cleared
// and rebuilt.
void ConfigPageControls::render_header() {
    if (!multiplayer) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* h = show_header();
    h->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    ContextId c = get_current_context();
    if (editing_profile) {
        const std::string text = "Editing: " + mavleninput::get_profile_name(selected_profile);
        if (!editing_label) {
            editing_label = c.create_element<Label>(h->left, text, LabelStyle::Large);
        } else if (text != editing_label_text) {
            editing_label->set_text(text);
        }
        editing_label_text = text;
        editing_label->set_display(Display::Block);
        if (!go_back_button) {
            go_back_button = c.create_element<Button>(h->right, "Go back", ButtonStyle::Tertiary);
            // Returns to the cards. focus_selected_card makes the next card render put focus back
            // on the player whose profile was being edited.
            go_back_button->add_pressed_callback([this] {
                editing_profile = false;
                focus_selected_card = true;
                force_update();
            });
            go_back_button->set_as_primary_focus(true);
        }
        go_back_button->set_display(Display::Flex);
        if (assign_players_button) assign_players_button->set_display(Display::None);
    } else {
        if (editing_label) editing_label->set_display(Display::None);
        if (!assign_players_button) {
            assign_players_button = c.create_element<Button>(h->right, "Assign players", ButtonStyle::Primary);
            assign_players_button->add_pressed_callback([] {
                // A new assignment starts just when players are missing; with enough of them the
                // modal opens on the existing assignment.
                if (!mavleninput::has_enough_players()) mavleninput::start_player_assignment();
                open_assign_players_modal();
            });
            assign_players_button->set_as_primary_focus(true);
        }
        if (go_back_button) go_back_button->set_display(Display::None);
        assign_players_button->set_display(Display::Flex);
    }
}

void ConfigPageControls::render_footer() {
    // The card view has no bindings to reset, so the footer is hidden. Its children stay in place
    // until the next visible render clears them, but the pointers are dropped now.
    if (multiplayer && !editing_profile) {
        hide_footer();
        reset_defaults_button = nullptr;
        device_toggle = nullptr;
        return;
    }
    ConfigHeaderFooter* f = show_footer();
    f->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    // Clearing removes the old toggle, so device_toggle is set to null right after and stays null
    // in multiplayer, where the device comes from the player.
    f->left->clear_children();
    device_toggle = nullptr;
    ContextId c = get_current_context();
    if (!multiplayer) {
        device_toggle = c.create_element<IconToggle>(f->left, "icons/Cont.svg", "icons/Keyboard.svg", 1);
        device_toggle->set_checked(keyboard_selected);
        // Switching between controller and keyboard changes the profile and the values shown but
        // not the set of rows, so a refresh is enough and no rebuild is needed.
        device_toggle->add_checked_callback([this](bool checked) {
            keyboard_selected = checked;
            update_control_mappings();
        });
    }
    f->right->clear_children();
    reset_defaults_button = c.create_element<Button>(f->right, "Reset to defaults", ButtonStyle::Warning);
    // Reads the profile and device when pressed, not when created, so the reset applies to
    // whichever device the toggle has selected by then.
    reset_defaults_button->add_pressed_callback([this] {
        mavleninput::reset_profile_bindings(selected_profile, get_input_device());
        update_control_mappings();
    });
}

void ConfigPageControls::render_body() {
    if (is_mapping_view()) {
        body->right->set_display(Display::Flex);
        body->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
        // The rows are rebuilt before the right column is cleared. A row that reports itself
        // active meanwhile finds the old description element or null, not one already removed.
        render_control_mappings();
        body->right->clear_children();
        description_element = get_current_context().create_element<Element>(body->right, 0u, "p", true);
        description_element->set_text("");
    } else {
        body->right->set_display(Display::None);
        // The element in the hidden column is no longer used, and null makes
        // show_input_description() return early.
        description_element = nullptr;
        render_body_players();
    }
}

// Lays the player cards out in rows of four. The left column is shared with the binding list, so
// the layout values that the list sets differently have to be set again here.
void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    body->set_max_height(100, Unit::Percent);
    Element* left = body->left;
    left->clear_children();
    // These hold plain pointers to elements that clear_children() has just removed, so they are
    // emptied before anything can use them.
    input_rows.clear();
    input_wrappers.clear();
    player_cards.clear();
    left->set_display(Display::Block);
    left->set_padding_top(0, Unit::Dp);
    left->set_padding_bottom(0, Unit::Dp);
    left->set_padding_left(64, Unit::Dp);
    left->set_padding_right(64, Unit::Dp);
    left->set_as_navigation_container(uint32_t(NavigationType::VerticalGrid));
    left->set_position(Position::Relative);
    left->set_height_auto();
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);
    ContextId c = get_current_context();
    Element* row = nullptr;
    // With 6 players, the first row gets cards 0 to 3 and the second gets cards 4 and 5 plus two
    // spacers, so the columns line up. With 3 players the single row stops after card 2 and is
    // centred without spacers.
    for (uint64_t r = 0; r < max_players; r += 4) {
        row = c.create_element<Element>(left, 0u, "div", false);
        row->set_as_navigation_container(uint32_t(NavigationType::HorizontalGrid));
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::Center);
        row->set_width(100, Unit::Percent);
        row->set_height_auto();
        row->set_gap(64, Unit::Dp);
        row->set_margin_bottom(-64, Unit::Dp);
        for (uint64_t col = 0; col < 4; col++) {
            const uint64_t p = r + col;
            if (max_players < 5 && p >= max_players) break;
            if (p < max_players) {
                auto* card = c.create_element<PlayerCard>(row, int(p), false);
                // A profile is stored for a player and device together, so the choice is ignored
                // while the player has no device.
                card->profile_selected_callback = [](int player, int profile) {
                    const int32_t device = mavleninput::get_player_device(player, false);
                    if (device != mavleninput::NoDevice) mavleninput::set_player_profile(player, profile, device);
                };
                // Opens the binding list for this player's profile on their current device.
                // Without a device there is no profile to look up and the cards stay.
                // focus_first_binding asks the next render to move focus into the list.
                card->edit_profile_callback = [this](int player) {
                    selected_player = player;
                    const int32_t device = mavleninput::get_player_device(player, false);
                    if (device == mavleninput::NoDevice) return;
                    selected_profile = mavleninput::get_player_profile(player, device);
                    editing_profile = true;
                    focus_first_binding = true;
                    force_update();
                };
                if (p == 0) card->set_as_primary_focus(true);
                player_cards.push_back(card);
            } else {
                auto* spacer = c.create_element<Element>(row, 0u, "div", false);
                spacer->set_width(256, Unit::Dp);
            }
        }
    }
    // The negative margin pulls the following row upward; the last row has none after it, so it
    // goes back to 0.
    if (row) row->set_margin_bottom(0, Unit::Dp);
    // Used once and then reset, so later renders do not steal the focus. The range check covers a
    // selected_player for whom no card was made. The card is told to take focus on its own update
    // instead of being focused here.
    if (focus_selected_card) {
        focus_selected_card = false;
        if (selected_player >= 0 && size_t(selected_player) < player_cards.size()) {
            player_cards[size_t(selected_player)]->focus_on_update = true;
            player_cards[size_t(selected_player)]->queue_update();
        }
    }
}

// Splits the enabled inputs into game and menu groups, keeping their index order. Starting from
// empty lists makes repeated calls give the same result and not duplicates.
void ConfigPageControls::build_game_input_groups() {
    game_inputs.inputs.clear();
    menu_inputs.inputs.clear();
    for (int i = 0; i < mavleninput::game_input_count; i++) {
        if (mavleninput::is_game_input_disabled(i)) continue;
        GameInputContext context{mavleninput::get_game_input_name(i), mavleninput::get_game_input_description(i),
                                 mavleninput::GameInput(i), mavleninput::is_clearable_input(i)};
        (mavleninput::is_menu_input(i) ? menu_inputs : game_inputs).inputs.push_back(std::move(context));
    }
}

// Rebuilds the list in a fixed order: input groups first, then a row for each input, then the
// bindings, which update_control_mappings() writes into the finished rows.
void ConfigPageControls::render_control_mappings() {
    Element* left = body->left;
    left->clear_children();
    player_cards.clear();
    left->set_display(Display::Block);
    left->set_padding(0, Unit::Dp);
    left->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    left->set_position(Position::Relative);
    left->set_height(100, Unit::Percent);
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);
    ContextId c = get_current_context();
    auto* scroll = c.create_element<Element>(left, 0u, "div", false);
    scroll->set_display(Display::Block);
    scroll->set_width(100, Unit::Percent);
    scroll->set_max_height(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_as_navigation_container(uint32_t(NavigationType::VerticalGrid));
    scroll->set_padding_left(8, Unit::Dp);
    scroll->set_padding_right(8, Unit::Dp);
    input_rows.clear();
    build_game_input_groups();
    update_single_player_profile();
    input_wrappers.clear();
    for (GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        // A group without enabled inputs gets no wrapper, so its heading does not stand above an
        // empty space.
        if (group->inputs.empty()) continue;
        auto* wrapper = c.create_element<GameInputRowsWrapper>(scroll, group->name, group == &menu_inputs);
        input_wrappers.push_back(wrapper);
        for (const GameInputContext& context : group->inputs) {
            // Copied because the row's callback outlives this loop, while context refers to an
            // entry that the next build_game_input_groups() call clears.
            const mavleninput::GameInput input = context.input;
            auto* row = c.create_element<GameInputRow>(
                wrapper, context, [this, input] { show_input_description(input); },
                [this](mavleninput::GameInput i, int slot) { on_binding_pressed(i, slot); },
                [this](mavleninput::GameInput i, bool reset) { on_reset_or_clear(i, reset); });
            row->set_as_navigation_container(uint32_t(NavigationType::HorizontalGrid));
            input_rows.push_back(row);
        }
    }
    update_control_mappings();
    // The request stays pending while there are no rows and is dropped once the first row has been
    // given focus.
    if (focus_first_binding && !input_rows.empty()) {
        input_rows.front()->focus_binding();
        focus_first_binding = false;
    }
}

// Single player has one profile for the keyboard and one for controllers, and keyboard_selected
// picks between them. In multiplayer the profile was set by the card's edit callback and must not
// be overwritten.
void ConfigPageControls::update_single_player_profile() {
    if (multiplayer) return;
    selected_profile = keyboard_selected ? mavleninput::get_sp_keyboard_profile() : mavleninput::get_sp_controller_profile();
}

// The multiplayer result is a player's assigned device and can be NoDevice; in single player it is
// one of the two general device kinds.
int32_t ConfigPageControls::get_input_device() {
    if (multiplayer) return mavleninput::get_player_device(selected_player, false);
    return keyboard_selected ? mavleninput::Keyboard : mavleninput::Controller;
}

// Refreshes the existing rows without rebuilding them, which keeps focus and scroll position. In
// the multiplayer card view there are no rows, so it returns early.
void ConfigPageControls::update_control_mappings() {
    if (!multiplayer) {
        selected_player = 0;
        update_single_player_profile();
    } else if (!editing_profile) {
        return;
    }
    // Clears earlier margins before the outer ones are chosen again. The menu group is added last,
    // so the break there skips no other wrapper.
    for (GameInputRowsWrapper* wrapper : input_wrappers) {
        wrapper->set_margin_top(0, Unit::Dp);
        wrapper->set_margin_bottom(0, Unit::Dp);
        if (wrapper->is_menu_group) {
            wrapper->set_display(get_input_device() == mavleninput::Keyboard ? Display::None : Display::Block);
            break;
        }
    }
    // Finds the outermost visible groups. With a controller, the game group gets the top margin
    // and the menu group the bottom one; with the keyboard the menu group is hidden and the game
    // group gets both.
    GameInputRowsWrapper *first = nullptr, *last = nullptr;
    for (GameInputRowsWrapper* wrapper : input_wrappers) {
        const bool shown = !(wrapper->is_menu_group && get_input_device() == mavleninput::Keyboard);
        if (!shown) continue;
        if (!first) first = wrapper;
        last = wrapper;
    }
    if (first) first->set_margin_top(8, Unit::Dp);
    if (last) last->set_margin_bottom(8, Unit::Dp);
    // Reads both slots of each listed input from the profile. Rows come from the same two groups,
    // so each lookup below finds an entry; operator[] would otherwise add an empty list and leave
    // the row unchanged.
    std::map<int, std::vector<mavleninput::InputField>> current;
    for (const GameInputGroup* group : {&game_inputs, &menu_inputs})
        for (const GameInputContext& context : group->inputs)
            current[context.input] = {mavleninput::get_input_binding(selected_profile, context.input, 0),
                                      mavleninput::get_input_binding(selected_profile, context.input, 1)};
    for (GameInputRow* row : input_rows) row->update_bindings(current[row->get_input()]);
}

// Returns at once while the input library waits for a key or button. awaiting_binding tells
// process_event() to watch for the end, and the kind of input is noted now because the end carries
// no information about it.
void ConfigPageControls::on_binding_pressed(mavleninput::GameInput input, int slot) {
    mavleninput::start_scanning_input(selected_player, input, slot, get_input_device());
    awaiting_binding = true;
    binding_is_menu_input = mavleninput::is_menu_input(input);
}

// A reset needs the device to know which defaults to apply, while clearing just empties the input
// in the profile. The rows are refreshed afterwards in both cases.
void ConfigPageControls::on_reset_or_clear(mavleninput::GameInput input, bool reset) {
    if (reset) {
        mavleninput::reset_input_binding(selected_profile, get_input_device(), input);
    } else {
        mavleninput::clear_input_binding(selected_profile, input);
    }
    update_control_mappings();
}

// Called when a row gains focus or hover. Searches both groups for the input and falls back to
// empty text, so an old description does not stay beside another row.
void ConfigPageControls::show_input_description(mavleninput::GameInput input) {
    if (!description_element) return;
    for (const GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        for (const GameInputContext& context : group->inputs) {
            if (context.input == input) {
                description_element->set_text(context.description);
                return;
            }
        }
    }
    description_element->set_text("");
}

// Acts on Update events, first handling a finished capture and then a requested rebuild.
void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    // Scanning has stopped since the last update, either with a new binding or without one.
    // Clearing the flag first makes this run once for each capture.
    if (awaiting_binding && !mavleninput::is_scanning_input()) {
        awaiting_binding = false;
        update_control_mappings();
        // Button prompts in the modal show menu bindings, so they need refreshing after a menu
        // input was captured, but not after a game input.
        if (binding_is_menu_input && config::is_finalized()) {
            try {
                config::get_modal()->update_input_action_prompts();
            } catch (const std::runtime_error&) {
                // A page outside the modal (tests) has no prompts to refresh.
            }
        }
    }
    // Several requests between two updates lead to a single rebuild. The index is stored before
    // rendering, so a request made during render_all() is still seen at the next update.
    if (update_index != rendered_update_index) {
        rendered_update_index = update_index;
        render_all();
    }
    // Asks for the next update each time, which keeps the polling going; without it the end of a
    // capture or a later rebuild request could go unnoticed.
    queue_update();
}

} // namespace mavlenui
