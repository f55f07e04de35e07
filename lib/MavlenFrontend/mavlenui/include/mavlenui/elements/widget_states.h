#pragma once
// What every pressable widget does alike with its named style states.
#include "mavlenui/element.h"
#include "mavlenui/ui_context.h"

#include <vector>

namespace mavlenui {

// The resource id of the state styles a widget owns itself.
inline constexpr ResourceId no_resource{uint32_t(-1)};

// "hover" is on only while hovered and enabled.
void follow_hover(Element& element, bool hovered);
// "disabled" follows the enabled flag; an enabled widget gets the pointer
// cursor and takes focus, a disabled one the default cursor and does not.
void follow_enabled(Element& element, bool enabled);
// Hover and Enable events through the two above; true when it was one.
bool follow_hover_and_enable(Element& element, const Event& event);

// Runs the callbacks of a list in order, from a copy: a callback may add to
// the list or destroy the widget that holds it.
template <typename Callback, typename... Args>
void run_callbacks(std::vector<Callback> callbacks, const Args&... args) {
    for (const Callback& callback : callbacks)
        if (callback)
            callback(args...);
}

// The focus pulse of one Update: while "focus" is on, `paint` gets the pulse
// colour, the styles are applied again and one more Update is asked for.
// Returns whether it pulsed.
template <typename Paint>
bool pulse_focus(Element& element, Paint&& paint);

} // namespace mavlenui

#include "mavlenui/layout_elements.h"

namespace mavlenui {

template <typename Paint>
bool pulse_focus(Element& element, Paint&& paint) {
    if (!element.is_style_enabled("focus"))
        return false;
    paint(get_pulse_color(750));
    element.apply_styles();
    element.queue_update();
    return true;
}

} // namespace mavlenui
