#pragma once
// A row of mutually exclusive text options, one of them selected. Left and
// right move between the options (a horizontal navigation container); the
// navigation setters of the row link its edges.
#include "mavlenui/layout_elements.h"

#include <functional>
#include <vector>

namespace mavlenui {

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view label, uint32_t index);
    ~RadioOption() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }

    void set_pressed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void set_selected_state(bool selected);
    uint32_t get_index() const { return index; }

private:
    Style hover_style, checked_style, focus_style, disabled_style;
    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    uint32_t index;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    ~Radio() override;
    void set_nav_auto(NavDirection dir) override;
    void set_nav_none(NavDirection dir) override;
    void set_nav(NavDirection dir, Element* target) override;
    void set_nav_manual(NavDirection dir, const std::string& target) override;
    void process_event(const Event& event) override;
    ElementValue get_input_value() override { return index; }
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

    void add_option(std::string_view label);
    // Selects by position without notifying anybody.
    void set_index(uint32_t new_index);
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    const std::vector<RadioOption*>& get_options() const { return options; }

private:
    void select(uint32_t new_index, bool force, bool notify);
    // Up and down go to every option, right to the last, left to the first.
    template <typename Fn>
    void pass_nav_to_options(NavDirection dir, Fn&& apply);

    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace mavlenui
