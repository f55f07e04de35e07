#pragma once
// UI events: what elements receive, converted from engine events or raised by
// the UI core itself (Enable, Update).
#include "mavlenui/style.h"

#include <cstdint>
#include <string>
#include <variant>

namespace mavlenui {

enum class EventType : uint32_t {
    Click = 1, Focus = 2, Hover = 3, Enable = 4, Drag = 5, Text = 6, Update = 7, Navigate = 8, MouseButton = 9,
    MenuAction = 10
};
constexpr uint32_t event_bit(EventType t) { return 1u << uint32_t(t); }

enum class DragPhase : uint32_t { Start = 1, Move = 2, End = 3 };
enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2 };
enum class MenuAction : uint32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

struct EventClick { float x, y; };
struct EventFocus { bool active; };
struct EventHover { bool active; };
struct EventEnable { bool active; };
struct EventDrag { float x, y; DragPhase phase; };
struct EventText { std::string text; };
struct EventNavigate { NavDirection direction; };
struct EventMouseButton { float x, y; MouseButton button; bool pressed; };
struct EventMenuAction { MenuAction action; };

using EventPayload = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText,
                                  EventNavigate, EventMouseButton, EventMenuAction, std::monostate>;

struct Event {
    EventType type;
    EventPayload variant;
};

using ContextIdValue = uint32_t;

// A mod callback registered on an element.
struct UICallback {
    uint32_t context;  // ContextId that registered it
    uint32_t callback; // guest function address
    uint32_t userdata;
};

} // namespace mavlenui
