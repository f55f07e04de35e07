#pragma once
// One input binding of the controls page: the glyph of a controller input or
// a key name in the prompt font, or a question mark for what has no text.
// A press runs the callbacks and switches on the recording look: the glyph
// fades, a pulsing red dot in a red ring shows until the owner ends it.
#include "mavlenui/element.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& binding);
    ~BindingButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "BindingButton"; }

    void set_binding(const std::string& binding);
    void set_is_binding(bool is_binding);
    void add_pressed_callback(std::function<void()> callback);

    bool get_is_binding() const { return is_binding; }
    const std::string& get_binding() const { return binding; }
    Element* get_text_element() const { return text_element; }
    Svg* get_question_icon() const { return question_icon; }
    Element* get_recording_overlay() const { return recording_overlay; }
    Element* get_recording_dot() const { return recording_dot; }

private:
    bool is_binding = false;
    std::string binding;
    Element* text_element = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_overlay = nullptr;
    Element* recording_dot = nullptr;
    Element* recording_ring_holder = nullptr;
    Svg* recording_ring = nullptr;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

// The recording dot's scale at a time of the UI clock in milliseconds.
float recording_dot_scale(uint64_t milliseconds);

} // namespace mavlenui
