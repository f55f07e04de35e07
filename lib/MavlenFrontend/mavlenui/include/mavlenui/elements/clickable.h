#pragma once
// A plain block that turns pointer input into callbacks with coordinates:
// clicks, left-button presses and, when draggable, the phases of a drag.
#include "mavlenui/element.h"

#include <functional>
#include <vector>

namespace mavlenui {

class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable);
    ~Clickable() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }

    void add_clicked_callback(std::function<void(float x, float y)> callback);
    void add_pressed_callback(std::function<void(float x, float y)> callback);
    void add_dragged_callback(std::function<void(float x, float y, DragPhase phase)> callback);

private:
    std::vector<std::function<void(float, float)>> clicked_callbacks;
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

} // namespace mavlenui
