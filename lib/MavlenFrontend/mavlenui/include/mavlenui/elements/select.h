#pragma once
// The drop-down list of the menus over the engine's select control: a framed
// field with the chosen entry's text and a caret that turns while the box is
// open, one Option element per entry, and change callbacks with the index.
#include "mavlenui/elements/widget_states.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

struct SelectOption {
    std::string text;
    std::string value;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    ~Option() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Option"; }
    void set_active(bool value);
    bool is_active() const { return active; }
    const SelectOption& get_option() const { return option; }

private:
    SelectOption option;
    Style hover_style, focus_style, disabled_style, active_style;
    bool active = false;
};

class Select : public Element {
public:
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string value);
    ~Select() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Select"; }
    void add_change_callback(std::function<void(SelectOption&, int)> callback);

    int get_selected_index() const { return selected_index; }
    bool get_is_open() const { return is_open; }
    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }
    const std::vector<Option*>& get_option_elements() const { return option_elements; }

private:
    void build_options();
    void choose(const std::string& new_value);
    void update_caret();

    int32_t selected_index = -1;
    std::string value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool is_open = false;
    Style hover_style, focus_style, wrapper_focus_style, disabled_style, hover_disabled_style;
    std::vector<std::function<void(SelectOption&, int)>> change_callbacks;
};

} // namespace mavlenui
