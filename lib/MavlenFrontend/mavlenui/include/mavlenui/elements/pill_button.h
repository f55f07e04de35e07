#pragma once
// A small round-ended button: an optional SVG icon, then an optional text, in
// one of the button colour schemes, at a fixed height.
#include "mavlenui/elements/button.h"

namespace mavlenui {

// The pill's colour and alphas of a style at rest and hovered or focused;
// false for a value outside the seven.
struct PillColors {
    theme::color color;
    uint32_t border, background, lit_border, lit_background;
};
bool get_pill_colors(ButtonStyle style, PillColors& colors);

class PillButton : public Element {
public:
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src, ButtonStyle style,
               int size);
    ~PillButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PillButton"; }
    void add_pressed_callback(std::function<void()> callback);
    Svg* get_svg() const { return svg; }

private:
    void set_icon_color(theme::color color);

    ButtonStyle style;
    int32_t size;
    Style hover_style, focus_style, disabled_style, hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* svg = nullptr;
};

} // namespace mavlenui
