#pragma once
// A number between a minimum and a maximum: its text on the left, a track
// with a round handle on the right. The value follows the pointer on the
// track and steps with left and right while the slider has focus.
#include "mavlenui/element.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

class Clickable;
class Label;

enum class SliderType : uint32_t { Double = 0, Percent = 1, Integer = 2 };

// The value text: "%.*f" for Double, "%d%%" for Percent, "%d" otherwise, cut to
// 31 characters. Values beyond int's range saturate for the integer forms.
std::string format_slider_value(SliderType type, double value, int32_t precision);

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    ~Slider() override;
    void process_event(const Event& event) override;
    ElementValue get_input_value() override { return value; }
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "Slider"; }

    void set_value(double new_value);
    double get_value() const { return value; }
    void set_min_value(double v) { min_value = v; }
    void set_max_value(double v) { max_value = v; }
    void set_step_value(double v) { step_value = v; }
    void set_precision(int32_t v) { precision = v; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    int32_t get_precision() const { return precision; }
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    Label* get_value_label() const { return value_label; }
    Clickable* get_bar() const { return bar; }
    Clickable* get_track() const { return track; }
    Clickable* get_handle() const { return handle; }

private:
    void set_value_internal(double new_value, bool force, bool notify);
    void set_value_from_pointer(float x);
    void step(int direction);

    SliderType type;
    Label* value_label = nullptr;
    Clickable* bar = nullptr;
    Clickable* track = nullptr;
    Clickable* handle = nullptr;
    double value = 50, min_value = 0, max_value = 100, step_value = 0;
    int32_t precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace mavlenui
