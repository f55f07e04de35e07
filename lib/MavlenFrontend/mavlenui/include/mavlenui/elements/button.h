#pragma once
// The text button of the menus: a framed pill with one label in one of seven
// colour schemes, and the image element.
#include "mavlenui/elements/label.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mavlenui {

enum class ButtonStyle : int32_t { Primary = 0, Secondary = 1, Tertiary = 2, Success = 3, Warning = 4, Danger = 5, Basic = 6 };

// The colour family and the alphas of a style in each state; false for a
// value outside the seven.
struct ButtonColors {
    theme::color color;
    uint32_t border, background;                   // at rest
    uint32_t hover_border, hover_background;       // hovered or focused
    uint32_t disabled_border, disabled_background; // disabled
    uint32_t hover_disabled_border, hover_disabled_background;
};
bool get_button_colors(ButtonStyle style, ButtonColors& colors);
// Border and background at rest on the element, lit in its hover and focus
// styles; false (nothing set) for a value outside the seven.
bool paint_button_colors(Element& element, ButtonStyle style, Style& hover, Style& focus, ButtonColors& colors);

class Button : public Element {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int size = 72);
    ~Button() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Button"; }
    void set_text(std::string_view text) override;

    void set_style(ButtonStyle style);
    void add_pressed_callback(std::function<void()> callback);

    ButtonStyle get_style() const { return style; }
    int get_size() const { return size; }
    Label* get_label() const { return label; }

private:
    ButtonStyle style;
    int size;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
    Label* label = nullptr;
    bool styles_attached = false;
};

class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    ~Image() override;
    std::string_view get_type_name() override { return "ImageView"; }
};

} // namespace mavlenui
