/*
 * Provides a bare area that reports clicks, left button presses and, if asked for, drags to lists
 * of callbacks along with the event's coordinates. The constructor decides which events are
 * listened for, and process_event sorts them to the matching list while the element is enabled.
 */
#include "mavlenui/elements/clickable.h"

#include "mavlenui/elements/widget_states.h"

namespace mavlenui {

namespace {
// Drag is listened for only when the element was made draggable, so dragged callbacks on any other
// Clickable stay silent.
uint32_t clickable_events(bool draggable) {
    uint32_t mask = event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                    event_bit(EventType::MouseButton);
    return draggable ? mask | event_bit(EventType::Drag) : mask;
}
} // namespace

Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent, clickable_events(draggable), "div", false) {
    set_cursor(Cursor::Pointer);
    // The element itself gets dragstart, drag and dragend; the engine leaves it in place.
    if (draggable)
        set_drag(Drag::Drag);
}

Clickable::~Clickable() = default;

void Clickable::add_clicked_callback(std::function<void(float, float)> callback) {
    clicked_callbacks.push_back(std::move(callback));
}
void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}
void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    // The state helper has to come first: hover and enable changes are followed even while the
    // element is disabled, and only then does the check drop everything else.
    if (follow_hover_and_enable(*this, event) || !is_enabled())
        return;
    switch (event.type) {
    case EventType::Click:
        if (const auto* click = std::get_if<EventClick>(&event.variant))
            run_callbacks(clicked_callbacks, click->x, click->y);
        break;
    case EventType::MouseButton:
        // Only the left button going down counts; its release and the other buttons are ignored.
        if (const auto* b = std::get_if<EventMouseButton>(&event.variant);
            b && b->pressed && b->button == MouseButton::Left)
            run_callbacks(pressed_callbacks, b->x, b->y);
        break;
    case EventType::Drag:
        if (const auto* drag = std::get_if<EventDrag>(&event.variant))
            run_callbacks(dragged_callbacks, drag->x, drag->y, drag->phase);
        break;
    default: break;
    }
}

} // namespace mavlenui
