#pragma once
// A one-line text field, plain or for passwords, that reports every edit of
// its text (with the whole text) and every change of focus.
#include "mavlenui/element.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

class TextInput : public Element {
public:
    TextInput(ResourceId id, Element* parent, bool plain);
    ~TextInput() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }
    // Sets the field's value; no callback runs.
    void set_text(std::string_view text) override;

    const std::string& get_text() const { return text; }
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style;
};

} // namespace mavlenui
