#pragma once
// A circular button showing one SVG icon, in the colour families of the text
// buttons.
#include "mavlenui/elements/button.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

class IconButton : public Element {
public:
    // svg_src names a file of the assets folder ("icons/X.svg").
    IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style, int size);
    ~IconButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "IconButton"; }

    void add_pressed_callback(std::function<void()> callback);

    ButtonStyle get_style() const { return style; }
    int get_size() const { return size; }
    Svg* get_svg() const { return svg; }

private:
    void apply_style();
    void paint_icon();

    ButtonStyle style;
    int size;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* svg = nullptr;
};

// The icon's width for a button size: 16 for 20, 24 for 32, 40 for 72, else 32.
float icon_button_icon_size(int size);

} // namespace mavlenui
