/*
 * Turns hover, enable and focus events into named style states on an element, with
 * attach_state_styles registering the styles behind those names. The event handlers return true
 * only for an event they acted on, which needs both its type and its payload to match.
 */
#include "mavlenui/elements/widget_states.h"

namespace mavlenui {

// Hover is not switched on while the element is disabled. follow_enabled leaves a hover already
// shown alone, so both states can hold at once.
void follow_hover(Element& element, bool hovered) { element.set_style_enabled("hover", hovered && element.is_enabled()); }

void follow_enabled(Element& element, bool enabled) {
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enabled);
}

bool follow_hover_and_enable(Element& element, const Event& event) {
    if (const auto* hover = std::get_if<EventHover>(&event.variant); hover && event.type == EventType::Hover) {
        follow_hover(element, hover->active);
        return true;
    }
    if (const auto* enable = std::get_if<EventEnable>(&event.variant); enable && event.type == EventType::Enable) {
        follow_enabled(element, enable->active);
        return true;
    }
    return false;
}

bool follow_focus(Element& element, const Event& event, bool pulse) {
    const auto* focus = std::get_if<EventFocus>(&event.variant);
    if (event.type != EventType::Focus || !focus)
        return false;
    element.set_style_enabled("focus", focus->active);
    // An update is queued only on gaining focus, not on losing it.
    if (pulse && focus->active)
        element.queue_update();
    return true;
}

void attach_state_styles(Element& element, Style& hover, Style& focus, Style& disabled, Style& hover_disabled) {
    element.add_style(&hover, "hover");
    element.add_style(&focus, "focus");
    element.add_style(&disabled, "disabled");
    element.add_style(&hover_disabled, std::vector<std::string>{"hover", "disabled"});
}

} // namespace mavlenui
