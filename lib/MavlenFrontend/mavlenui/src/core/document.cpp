/*
 * Wraps an engine document as the root of the element tree and moves the focus by keyboard. For an
 * arrow key, handle_navigation rebuilds the navigation tree, climbs from the focused element with
 * find_navigation_target until a container offers a neighbour, then goes down with
 * enter_navigation_container to an element without navigation children. Where the container's axis
 * does not settle the choice, the positions of the boxes can. The tab functions are separate and
 * walk the engine's own element tree. The document also remembers the last focused and hovered
 * elements.
 */
#include "mavlenui/document.h"

#include "mavlenui/ui_context.h"

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Input.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mavlenui {

Document::Document(ResourceId id, Rml::ElementDocument* document) : Element(id, document) {
    // The root stands for the document it wraps: not a wrapper of someone else's element.
    wrapper = false;
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    navigation_container = true;
    navigation_container_type = uint32_t(NavigationType::Vertical);
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Update) |
                             event_bit(EventType::Navigate));
}

Document::~Document() {
    // Listeners go first, so that no event reaches the document while its children are being
    // removed.
    unregister_event_listeners();
    clear_children();
    if (auto* doc = dynamic_cast<Rml::ElementDocument*>(base))
        doc->Close();
    wrapper = true; // the engine context releases the document, not us
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !capture_focus_pending)
        return;
    capture_focus_pending = false;
    // With nothing focused, the earlier last_focused is kept.
    if (Element* e = get_current_context().get_focused_element())
        last_focused = e;
}

void Document::queue_focus_capture() {
    if (capture_focus_pending)
        return;
    // The flag folds several requests into one. The focused element is read at the next update,
    // not at the time of the call.
    capture_focus_pending = true;
    queue_update();
}

// Has to run before an element is destroyed, or the remembered pointers would dangle.
void Document::forget_element(Element* element) {
    if (last_focused == element)
        last_focused = nullptr;
    if (last_hovered == element)
        last_hovered = nullptr;
}

int Document::record_hovered_element(Element* element) {
    int state = element->get_focus_state();
    // Only an element in focus state 1 is remembered; the state is returned either way for the
    // caller to act on.
    if (state == 1)
        last_hovered = element;
    return state;
}

namespace {

NavigationType nav_type(const Element* e) { return NavigationType(e->get_navigation_type()); }

bool is_grid(NavigationType t) { return t == NavigationType::VerticalGrid || t == NavigationType::HorizontalGrid; }

// A grid runs along one axis and holds its rows or columns as children: a VerticalGrid stacks
// HorizontalGrid rows. Auto has no axis and comes back unchanged, so it never equals the axis of a
// request.
NavigationType axis_of(NavigationType t) {
    switch (t) {
    case NavigationType::VerticalGrid: return NavigationType::Vertical;
    case NavigationType::HorizontalGrid: return NavigationType::Horizontal;
    default: return t;
    }
}

// The content box in absolute coordinates.
struct Edges {
    float left, top, right, bottom;
};
Edges edges_of(Element* e) {
    Rml::Element* r = e->get_rml_element();
    Rml::Vector2f at = r->GetAbsoluteOffset(Rml::BoxArea::Content);
    Rml::Vector2f size = r->GetBox().GetSize(Rml::BoxArea::Content);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

// Distance between facing edges: boxes spanning 0 to 10 and 30 to 50 give min(|10 - 30|, |0 - 50|)
// = 20. Overlap does not count as zero: two boxes that both span 0 to 100 give 100.
float horizontal_gap(const Edges& o, const Edges& x) {
    return std::min(std::fabs(o.right - x.left), std::fabs(o.left - x.right));
}
float vertical_gap(const Edges& o, const Edges& x) {
    return std::min(std::fabs(o.bottom - x.top), std::fabs(o.top - x.bottom));
}

} // namespace

// Climbs one container per call. It returns the neighbour found, the outermost container when no
// level has one, or null when an element is not in its container's list. The column is the
// element's former index in the grid just left, or -1 when there is none to keep.
Element* find_navigation_target(const NavigationRequest& request, Element* element, int column) {
    Element* container = element->get_parent_navigation_container();
    if (!container)
        return element;
    const std::vector<Element*>& list = container->get_navigation_children();
    auto found = std::find(list.begin(), list.end(), element);
    if (found == list.end()) // skipped by the rebuild: hidden, disabled or elsewhere
        return nullptr;
    const int i = int(found - list.begin());
    const int count = int(list.size());
    const NavigationType type = nav_type(container);

    // Keeps the column when moving between the rows of a grid. Down from cell 3 of a row climbs
    // with column 3; if the next row has two cells, min(3, 1) picks its last one. Past the last
    // row this falls through to the code below.
    if (column >= 0 && is_grid(type) && is_grid(nav_type(element)) && nav_type(element) != type) {
        const int j = i + request.step;
        if (j >= 0 && j < count && list[size_t(j)]) {
            Element* row = list[size_t(j)];
            const std::vector<Element*>& cells = row->get_navigation_children();
            // A plain element placed directly in a grid is a target of its own.
            if (cells.empty())
                return row;
            return cells[size_t(std::min(column, int(cells.size()) - 1))];
        }
    }

    if (axis_of(type) == request.axis) {
        const int j = i + request.step;
        if (j >= 0 && j < count && list[size_t(j)])
            return list[size_t(j)];
        // Wrapping applies to plain vertical and horizontal containers only: a grid's type differs
        // from the axis it runs along, so a grid always passes the request upwards.
        if (type == request.axis && container->get_nav_wrapping() && count > 0)
            return request.step > 0 ? list.front() : list.back();
        return find_navigation_target(request, container, -1);
    }

    // The key points across this row or column, so the index in it goes up to let the enclosing
    // grid find the matching cell.
    if (is_grid(type))
        return find_navigation_target(request, container, i);
    if (type == NavigationType::Auto) {
        if (Element* nearest = find_nearest_in_direction(request, element, list))
            return nearest;
    }
    return find_navigation_target(request, container, -1);
}

// Goes down until an element has no navigation children. Along the request's axis it enters from
// the near side: Down takes the first child, Up the last. Across the axis it prefers a primary
// focus element, then the one closest to where the focus was.
Element* enter_navigation_container(const NavigationRequest& request, Element* target) {
    while (target) {
        const std::vector<Element*>& list = target->get_navigation_children();
        if (list.empty())
            return target;
        if (axis_of(nav_type(target)) == request.axis) {
            target = request.step > 0 ? list.front() : list.back();
            continue;
        }
        auto primary = std::find_if(list.begin(), list.end(), [](Element* e) { return e && e->is_primary_focus(); });
        target = primary != list.end() ? *primary : find_closest_element(request.origin, list);
    }
    // Reached when a level offers no candidate, for instance when its only entry is the origin
    // itself; the caller then leaves the key unhandled.
    return nullptr;
}

Element* find_nearest_in_direction(const NavigationRequest& request, Element* origin,
                                   const std::vector<Element*>& list) {
    if (list.empty())
        return nullptr;
    const Edges o = edges_of(origin);
    const bool horizontal = request.direction == NavDirection::Left || request.direction == NavDirection::Right;
    Element* best = nullptr;
    float best_primary = FLT_MAX, best_secondary = FLT_MAX;
    for (Element* x : list) {
        if (!x || x == origin)
            continue;
        const Edges e = edges_of(x);
        // Only boxes wholly beyond the origin's edge qualify; touching edges are enough,
        // overlapping ones are not.
        bool beside = false;
        switch (request.direction) {
        case NavDirection::Up: beside = o.top >= e.bottom; break;
        case NavDirection::Right: beside = e.left >= o.right; break;
        case NavDirection::Down: beside = e.top >= o.bottom; break;
        case NavDirection::Left: beside = o.left >= e.right; break;
        }
        if (!beside)
            continue;
        const float primary = horizontal ? horizontal_gap(o, e) : vertical_gap(o, e);
        const float secondary = horizontal ? vertical_gap(o, e) : horizontal_gap(o, e);
        // The gap along the direction decides, and the gap across it only breaks exact ties: going
        // right, a box 10 away but far below beats one 12 away in the same line.
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = x;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

Element* find_closest_element(Element* origin, const std::vector<Element*>& list) {
    const Edges o = edges_of(origin);
    Element* best = nullptr;
    float best_distance = FLT_MAX;
    for (Element* x : list) {
        if (!x || x == origin)
            continue;
        const Edges e = edges_of(x);
        // The smaller of the two gaps counts, not the straight-line distance: gaps of 40 and 5
        // give 5. On equal distances the earlier entry stays.
        const float d = std::min(horizontal_gap(o, e), vertical_gap(o, e));
        if (d < best_distance) {
            best = x;
            best_distance = d;
        }
    }
    return best;
}

namespace {

bool is_text_field(Rml::Element* e) {
    if (e->GetTagName() == "textarea")
        return true;
    if (e->GetTagName() != "input")
        return false;
    // An input without a type attribute counts as a text field.
    const std::string type = e->GetAttribute<Rml::String>("type", "text");
    return type == "text" || type == "password";
}

// Keys that the focused engine control uses itself in its default action: the
// caret keys of a text field, the choosing keys of an open select's box.
bool control_keeps_key(Rml::Element* target, int key) {
    if (!target)
        return false;
    const bool horizontal = key == Rml::Input::KI_LEFT || key == Rml::Input::KI_RIGHT;
    // A single-line field keeps left and right but lets up and down navigate; a textarea keeps all
    // four.
    if (is_text_field(target))
        return horizontal || target->GetTagName() == "textarea";
    // The reverse for a select: up and down belong to it while its box is open, and left and right
    // still navigate.
    if (auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(target))
        return !horizontal && select->IsSelectBoxVisible();
    return false;
}

} // namespace

// Returns true when the key was consumed. It acts in the bubble phase only, so elements further in
// have had the event first and may have stopped it.
bool Document::handle_navigation(Rml::Event& event) {
    if (event.GetType() != "keydown" || event.GetPhase() != Rml::EventPhase::Bubble || !event.IsPropagating())
        return false;
    const int key = event.GetParameter<int>("key_identifier", 0);
    if (control_keeps_key(event.GetTargetElement(), key))
        return false;
    NavigationRequest request{};
    switch (key) {
    case Rml::Input::KI_LEFT: request = {nullptr, -1, NavigationType::Horizontal, NavDirection::Left}; break;
    case Rml::Input::KI_UP: request = {nullptr, -1, NavigationType::Vertical, NavDirection::Up}; break;
    case Rml::Input::KI_RIGHT: request = {nullptr, +1, NavigationType::Horizontal, NavDirection::Right}; break;
    case Rml::Input::KI_DOWN: request = {nullptr, +1, NavigationType::Vertical, NavDirection::Down}; break;
    default: return false;
    }
    request.origin = get_current_context().get_focused_element();
    // An element that set its navigation in this direction to none keeps the
    // focus (a slider steps with left and right); the engine's own navigation
    // honours the same property.
    if (request.origin && request.origin->has_nav_none(request.direction))
        return false;
    // The tree is rebuilt on every key: what was shown, hidden, enabled or
    // disabled since needs no bookkeeping.
    navigation_children.clear();
    build_navigation_children(this, request.origin);
    if (!request.origin)
        return false;
    Element* target = find_navigation_target(request, request.origin, -1);
    if (!target)
        return false;
    if (target == this) { // left the outermost container: consumed, focus stays
        event.StopPropagation();
        return true;
    }
    target = enter_navigation_container(request, target);
    if (!target)
        return false;
    event.StopPropagation();
    target->focus();
    // Makes last_focused follow the move, so that the context can give the focus back here later.
    queue_focus_capture();
    return true;
}

// 0 means the element is a tab stop, 1 that it is not but its children may be, and 2 that it is
// skipped together with everything below it.
int get_tab_state(Rml::Element* element) {
    if (!element->IsVisible() || element->GetComputedValues().focus() == Rml::Style::Focus::None)
        return 2;
    return element->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto ? 0 : 1;
}

// Depth first, with children taken from last to first when going backward. An element that is
// itself a stop is returned before its descendants in either direction.
Rml::Element* find_first_tab_target(Rml::Element* element, bool forward) {
    switch (get_tab_state(element)) {
    case 0: return element;
    case 2: return nullptr;
    default: break;
    }
    const int n = element->GetNumChildren();
    for (int k = 0; k < n; ++k) {
        Rml::Element* child = element->GetChild(forward ? k : n - 1 - k);
        if (Rml::Element* hit = find_first_tab_target(child, forward))
            return hit;
    }
    return nullptr;
}

// Going forward, the element's own descendants come first. Then both directions try the siblings
// beyond the element, and beyond each ancestor in turn, up to the document, where the search wraps
// round.
Rml::Element* find_next_tab_target(Rml::Element* element, bool forward) {
    if (forward) {
        const int n = element->GetNumChildren();
        for (int k = 0; k < n; ++k)
            if (Rml::Element* hit = find_first_tab_target(element->GetChild(k), true))
                return hit;
    }
    Rml::Element* document = element->GetOwnerDocument();
    if (!document)
        return nullptr;
    Rml::Element* e = element;
    // False only when the search starts at the document itself, which must then not be returned as
    // its own successor.
    const bool walked = e != document;
    while (e != document) {
        Rml::Element* parent = e->GetParentNode();
        // An element detached from its document on the way up ends the search.
        if (!parent)
            return nullptr;
        const int n = parent->GetNumChildren();
        int at = 0;
        while (at < n && parent->GetChild(at) != e)
            ++at;
        if (forward) {
            for (int k = at + 1; k < n; ++k)
                if (Rml::Element* hit = find_first_tab_target(parent->GetChild(k), true))
                    return hit;
        } else {
            for (int k = at - 1; k >= 0; --k)
                if (Rml::Element* hit = find_first_tab_target(parent->GetChild(k), false))
                    return hit;
        }
        e = parent;
    }
    if (walked && get_tab_state(document) == 0)
        return document;
    // The wrap-around: forward restarts at the first child, backward at the last. If the starting
    // element is the only stop, it is found again here.
    const int n = document->GetNumChildren();
    for (int k = 0; k < n; ++k)
        if (Rml::Element* hit = find_first_tab_target(document->GetChild(forward ? k : n - 1 - k), forward))
            return hit;
    return nullptr;
}

} // namespace mavlenui
