#pragma once
// What every pressable widget does alike with its named style states.
#include "mavlenui/element.h"
#include "mavlenui/ui_context.h"

#include <vector>

namespace mavlenui {

// The resource id of the state styles a widget owns itself.
inline constexpr ResourceId no_resource{uint32_t(-1)};

// The alpha argument of the colour setters that keeps the theme colour's own.
inline constexpr uint32_t theme_alpha = uint32_t(-1);

// What a pressable widget listens for.
inline constexpr uint32_t pressable_events = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                             event_bit(EventType::Hover) | event_bit(EventType::Enable);

// "hover" is on only while hovered and enabled.
void follow_hover(Element& element, bool hovered);
// "disabled" follows the enabled flag; an enabled widget gets the pointer
// cursor and takes focus, a disabled one the default cursor and does not.
void follow_enabled(Element& element, bool enabled);
// Hover and Enable events through the two above; true when it was one.
bool follow_hover_and_enable(Element& element, const Event& event);
// A Focus event: "focus" follows it and, with `pulse`, gaining focus asks for
// the Update that starts the pulse. True when it was a Focus event.
bool follow_focus(Element& element, const Event& event, bool pulse);

// Attaches the usual four state styles in their order: "hover", "focus",
// "disabled", then "hover" and "disabled" together (later ones win).
void attach_state_styles(Element& element, Style& hover, Style& focus, Style& disabled, Style& hover_disabled);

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
