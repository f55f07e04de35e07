/*
 * Keeps the state of the bindings editor and the links between its rows and the page. A row is
 * built from a GameInputContext and reports presses through the callbacks given to its
 * constructor; the page handles them in on_binding_pressed and on_reset_or_clear, and sends the
 * resulting fields back with update_bindings. Whether the page shows cards or mappings follows
 * from multiplayer and editing_profile. Redraws are requested by counter, apart from the call that
 * asks for them.
 */
#pragma once
// The controls tab's page: one row per game input with two binding buttons
// and a reset or clear button, the focused input's description, and in the
// footer "Reset to defaults" (and in single player the keyboard/controller
// switch). In multiplayer it first shows the players' cards.
#include "mavleninput/game_input.h"
#include "mavlenui/element.h"
#include "mavlenui/screens/config_page.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

class BindingButton;
class Button;
class IconToggle;
class Label;
class PlayerCard;

// A row keeps just the input out of this, not the texts, so the page's groups remain the source
// for show_input_description, which is given the input alone.
struct GameInputContext {
    std::string name;
    std::string description;
    mavleninput::GameInput input;
    bool clearable;
};

struct GameInputGroup {
    std::string name;
    std::vector<GameInputContext> inputs;
};

class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float extent);
    ~ScrollBuffer() override;
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

// Holds its own copy of the bindings, so update_bindings can refresh a row in place without
// building a new one.
class GameInputRow : public Element {
public:
    // The int of on_bind is the binding slot, and the bool of on_reset_or_clear is true for reset
    // and false for clear, matching the page's handlers of the same shape. Unlike on_active, these
    // two have no member in the row, so they live on just in whatever the constructor hands them
    // to.
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> on_active,
                 std::function<void(mavleninput::GameInput, int)> on_bind,
                 std::function<void(mavleninput::GameInput, bool)> on_reset_or_clear);
    ~GameInputRow() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameInputRow"; }
    void update_bindings(const std::vector<mavleninput::InputField>& current);
    void focus_binding();
    mavleninput::GameInput get_input() const { return input; }
    const std::vector<BindingButton*>& get_binding_buttons() const { return binding_buttons; }
    Element* get_reset_or_clear_button() const { return reset_or_clear; }

private:
    mavleninput::GameInput input;
    std::vector<mavleninput::InputField> bindings;
    std::vector<BindingButton*> binding_buttons;
    Element* reset_or_clear = nullptr;
    // Held by value, so the style exists as long as the row that uses it.
    Style active_style;
    std::function<void()> on_active;
    ScrollBuffer* scroll_buffer = nullptr;
};

class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, std::string name, bool is_menu_group);
    ~GameInputRowsWrapper() override;
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }
    // Separates the menu group from the game group, the same split as the page's menu_inputs and
    // game_inputs.
    bool is_menu_group;
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }
    // Just raises the counter, so it is cheap and builds nothing during the call. From the initial
    // 0 and 0, three calls leave 3 against a rendered index of 0: one difference to catch up with,
    // not three separate requests.
    void force_update() { update_index++; }

    // For tests and the frontend.
    int32_t get_render_count() const { return render_count; }
    bool is_editing_profile() const { return editing_profile; }
    int32_t get_selected_profile() const { return selected_profile; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<GameInputRowsWrapper*>& get_input_wrappers() const { return input_wrappers; }
    const std::vector<GameInputRow*>& get_input_rows() const { return input_rows; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Element* get_description_element() const { return description_element; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }
    Button* get_reset_defaults_button() const { return reset_defaults_button; }
    Label* get_editing_label() const { return editing_label; }

private:
    void render_all();
    void render_header();
    void render_footer();
    void render_body();
    void render_body_players();
    void render_control_mappings();
    void build_game_input_groups();
    void update_single_player_profile();
    int32_t get_input_device();
    void update_control_mappings();
    void on_binding_pressed(mavleninput::GameInput input, int slot);
    void on_reset_or_clear(mavleninput::GameInput input, bool reset);
    void show_input_description(mavleninput::GameInput input);
    // Single player is a mapping view whatever editing_profile says. In multiplayer the answer is
    // editing_profile itself: false means the players' cards, true means one profile's rows.
    bool is_mapping_view() const { return !multiplayer || editing_profile; }

    int32_t update_index = 0, rendered_update_index = 0;
    int32_t render_count = 0;
    int32_t selected_player = 0;
    // Starts at -1, which is no valid index, so code that uses it as one has to check first.
    int32_t selected_profile = -1;
    uint64_t max_players = 1;
    // The defaults from max_players to editing_profile describe single player, so is_mapping_view
    // is already true on a new page before anything has been read.
    bool multiplayer = false;
    bool editing_profile = true;
    bool keyboard_selected = false;
    // Kept as members because a binding press and the input that answers it do not arrive in the
    // same call.
    bool awaiting_binding = false, binding_is_menu_input = false;
    bool focus_first_binding = false, focus_selected_card = false;
    // The menu group has a fixed title, while game_inputs starts with an empty name and no inputs.
    GameInputGroup game_inputs, menu_inputs{"Menu Inputs", {}};
    // This and the two vectors below hold plain pointers: clearing them frees no element, and an
    // entry is valid just as long as its element exists.
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> input_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Element* description_element = nullptr;
    Label* editing_label = nullptr;
    std::string editing_label_text;
    Button* go_back_button = nullptr;
    Button* assign_players_button = nullptr;
    Button* reset_defaults_button = nullptr;
};

// The page while one exists (at most one).
extern ConfigPageControls* current_controls_page;

} // namespace mavlenui
