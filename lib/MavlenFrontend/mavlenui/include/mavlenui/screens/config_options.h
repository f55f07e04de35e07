/*
 * Gives the rows one shared shape: the base class keeps the option's id and index, the Config and
 * the two callbacks, and four subclasses for enum, number, string and bool add the editing widget
 * and fill in the two pure virtual updates. An edit travels from widget to on_change to
 * option_value_changed on the page, and focus travels through on_focus to describe_option. Values
 * come back by update_value, availability by update_disabled and visibility by update_hidden. Rows
 * and page point at the same Config without owning it, so it has to outlive them.
 */
#pragma once
// The options page: one row per option of a Config (an editing widget under
// the option's name), the focused option's description, and for a Config
// that needs confirmation an "Apply" footer. Rows never write the Config:
// they report edits to the page, and the page mirrors the Config's queued
// updates back into them.
#include "mavlen_config/config.h"
#include "mavlenui/element.h"
#include "mavlenui/screens/config_page.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

// Forward declarations are enough because this header just stores and returns pointers to these
// widgets. Code that calls into a widget has to include that widget's own header.
class Label;
class Radio;
class Slider;
class TextInput;
class Toggle;
class Button;

using OptionChangeFn = std::function<void(const std::string&, mavlen::config::OptionValue)>;
using OptionFocusFn = std::function<void(const std::string&)>;

// Abstract through update_value and update_disabled, so a new kind of option needs a subclass that
// answers both.
class ConfigOptionElement : public Element {
public:
    // The id and both callbacks are taken by value, so the row does not depend on the caller's
    // copies. While this constructor runs, virtual calls do not reach the subclass, so the
    // widget's first value has to be set from the subclass constructor or later.
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                        mavlen::config::Config* config, OptionChangeFn on_change, OptionFocusFn on_focus);
    ~ConfigOptionElement() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }
    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    // Not virtual: a subclass that must restore something after being shown does it in on_shown.
    void update_hidden();
    const std::string& get_option_id() const { return option_id; }
    Label* get_name_label() const { return name_label; }

protected:
    // The pending value on a Config that needs confirmation, else the saved one.
    mavlen::config::OptionValue current_value() const;
    bool option_disabled() const;
    // After the row was shown again by update_hidden.
    virtual void on_shown() {}

    std::string option_id;
    uint64_t option_index;
    // Not owned, and shared with the page that built the row.
    mavlen::config::Config* config;
    OptionChangeFn on_change;
    OptionFocusFn on_focus;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     mavlen::config::Config* config, OptionChangeFn on_change, OptionFocusFn on_focus);
    ~ConfigOptionEnum() override;
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    void update_value() override;
    // An enum is disabled choice by choice, not as a whole widget: with three choices, one may be
    // off while the other two stay selectable. That is why both this and on_shown go through
    // update_choices.
    void update_disabled() override { update_choices(); }
    void update_note();
    void update_choices();
    Radio* get_radio() const { return radio; }
    Label* get_note_label() const { return note_label; }

protected:
    // Showing the row enables every radio choice; the Config's disabled ones
    // are disabled again.
    void on_shown() override { update_choices(); }

private:
    Radio* radio = nullptr;
    // Text beside the choices with its own update, so a note can change while the selected value
    // stays as it is.
    Label* note_label = nullptr;
};

// Like the string and bool rows, this keeps the empty on_shown, since its widget has no separately
// disabled parts to put back.
class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       mavlen::config::Config* config, OptionChangeFn on_change, OptionFocusFn on_focus);
    ~ConfigOptionNumber() override;
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void update_value() override;
    void update_disabled() override;
    Slider* get_slider() const { return slider; }

private:
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       mavlen::config::Config* config, OptionChangeFn on_change, OptionFocusFn on_focus);
    ~ConfigOptionString() override;
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void update_value() override;
    void update_disabled() override;
    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     mavlen::config::Config* config, OptionChangeFn on_change, OptionFocusFn on_focus);
    ~ConfigOptionBool() override;
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void update_value() override;
    void update_disabled() override;
    Toggle* get_toggle() const { return toggle; }

private:
    Toggle* toggle = nullptr;
};

class ConfigPageOptionsMenu : public ConfigPage {
public:
    // The markup choice is fixed here for the life of the page; there is no setter to change it
    // later.
    ConfigPageOptionsMenu(ResourceId id, Element* parent, mavlen::config::Config* config, bool descriptions_as_markup);
    ~ConfigPageOptionsMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }

    const std::vector<ConfigOptionElement*>& get_option_elements() const { return option_elements; }
    Element* get_description_element() const { return description_element; }
    Button* get_apply_button() const { return apply_button; }
    const std::string& get_described_option_id() const { return described_option_id; }

private:
    void render_config_options();
    void render_confirmation_footer();
    void describe_option(const std::string& option_id);
    void set_description_text(const std::string& text);
    void option_value_changed(const std::string& option_id, mavlen::config::OptionValue value);
    ConfigOptionElement* find_option_element(const std::string& option_id);
    void process_config_updates();

    mavlen::config::Config* config;
    bool descriptions_as_markup;
    // Plain pointers to the row elements: clearing the vector destroys no row, and a destroyed row
    // has to leave the vector too.
    std::vector<ConfigOptionElement*> option_elements;
    Element* description_element = nullptr;
    std::string described_option_id;
    Button* apply_button = nullptr;
    // These two have the types of a row's on_focus and on_change. Rows hold copies, so assigning a
    // new function here does not reach rows that already exist.
    OptionFocusFn description_callback;
    OptionChangeFn value_change_callback;
};

} // namespace mavlenui
