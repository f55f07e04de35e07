/*
 * Ties each UI element to an RmlUi element: styling and attributes go out to the engine, engine
 * events come back in. An element either creates its node in the current context's document or
 * wraps a node that already exists. Property writes go both to the engine and to the Style map,
 * which apply_styles replays before laying state styles over it. Engine events enter through
 * ProcessEvent, which switches to the context of the target's document, and leave through
 * handle_event as queued callbacks plus a process_event call. Enabled state and navigation lists
 * come from walking the child lists.
 */
#include "mavlenui/element.h"

#include "mavlenui/document.h"
#include "mavlenui/saturate.h"
#include "mavlenui/ui_callbacks.h"
#include "mavlenui/ui_context.h"

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Input.h>

#include <algorithm>
#include <stdexcept>

namespace mavlenui {

namespace {
// Shared by all elements. While it is null, ProcessEvent raises no menu action events.
MenuActionLookup menu_action_lookup = nullptr;

// Keyword of the engine's box-sizing list: content-box, border-box.
constexpr int box_sizing_border_box = 1;
} // namespace

void set_menu_action_lookup(MenuActionLookup lookup) { menu_action_lookup = lookup; }

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped a second
// time. Line feeds become line breaks, because the result is used as markup. Single quotes pass
// through unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "<br/>"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Needs a current context with a document, since the node is created there. With a parent, the
// engine parent takes ownership of the node and owned_element ends up empty; without one,
// owned_element keeps the node alive. The destructor tells the two cases apart by that.
Element::Element(ResourceId id, Element* parent_, uint32_t events, std::string tag, bool can_set_text_)
    : Style(id), events_enabled(events), can_set_text(can_set_text_) {
    ContextId context = get_current_context();
    Rml::ElementDocument* document = context.get_document();
    owned_element = document->CreateElement(tag);
    if (parent_) {
        base = parent_->base->AppendChild(std::move(owned_element));
        parent_->add_child(this);
        parent = parent_;
    } else {
        base = owned_element.get();
    }
    // Turns null once the engine destroys the node, which is how the destructor knows whether base
    // may still be used. base has to be set by now, because the property writes and the listener
    // registration below go through it.
    base_alive = base->GetObserverPtr();
    set_display(Display::Block);
    set_property(Rml::PropertyId::BoxSizing, Rml::Property(box_sizing_border_box, Rml::Unit::KEYWORD));
    register_event_listeners(events);
}

// Borrows a node that something else owns: no property is written, no listener is added, and the
// destructor leaves the node in place.
Element::Element(ResourceId id, Rml::Element* wrapped)
    : Style(id), base(wrapped), base_alive(wrapped->GetObserverPtr()), wrapper(true) {}

// Unlisted children, and the listed children of a wrapper, only lose their parent pointer so that
// they cannot reach a dead element later. Listed children of an ordinary element are destroyed
// through the context.
Element::~Element() {
    // Has to run while the node still exists: RemoveChild below returns the owning pointer, and
    // dropping that result destroys the node.
    unregister_event_listeners();
    // An element destroyed directly leaves its parent's lists.
    if (parent) {
        auto drop = [this](std::vector<Element*>& list) { list.erase(std::remove(list.begin(), list.end(), this), list.end()); };
        drop(parent->children);
        drop(parent->unlisted_children);
        drop(parent->navigation_children);
    }
    for (Element* c : unlisted_children)
        c->parent = nullptr;
    if (wrapper)
        for (Element* c : children)
            c->parent = nullptr;
    if (!wrapper) {
        clear_children();
        // An empty owned_element means that the engine parent holds the node. base_alive is tested
        // before base is used, because base dangles if the engine has already torn the node down.
        if (!owned_element && base_alive) {
            if (Rml::Element* rml_parent = base->GetParentNode())
                rml_parent->RemoveChild(base);
        }
    }
}

// The engine copy is what gets drawn; the Style copy is the element's own value, which
// apply_styles needs to put back after a state style has covered it.
void Element::set_property(Rml::PropertyId pid, const Rml::Property& property) {
    base->SetProperty(pid, property);
    Style::set_property(pid, property);
}

void Element::clear_property(Rml::PropertyId pid) {
    base->RemoveProperty(pid);
    Style::clear_property(pid);
}

// Cuts the links without destroying anything: the former children live on with a null parent, so
// their destructors no longer touch this element's lists.
void Element::forget_children() {
    for (Element* c : children)
        c->parent = nullptr;
    for (Element* c : unlisted_children)
        c->parent = nullptr;
    children.clear();
    unlisted_children.clear();
}

// Children of an element that takes text go to a separate list, which clear_children,
// remove_child, propagate_disabled and the navigation walks do not visit.
void Element::add_child(Element* child) {
    if (can_set_text) {
        unlisted_children.push_back(child);
        return;
    }
    children.push_back(child);
    // The destructor of a wrapper leaves its children alive, so they are also handed to the
    // context here.
    if (wrapper)
        get_current_context().add_root_child(child);
}

// Looks only among the listed children and returns false if the id is not there. With destroy
// false, just the list entry goes: the child's parent pointer and engine node stay as they were,
// which set_parent relies on.
bool Element::remove_child(ResourceId child, bool destroy) {
    ContextId context = get_current_context();
    auto it = std::find_if(children.begin(), children.end(),
                           [&](Element* e) { return e->get_resource_id() == child; });
    if (it == children.end())
        return false;
    Element* e = *it;
    // Erased before the destroy call, so the child's destructor finds itself already gone from
    // this list and no iterator is held across the call.
    children.erase(it);
    if (destroy)
        context.destroy_element(e);
    return true;
}

void Element::clear_children() {
    if (children.empty())
        return;
    ContextId context = get_current_context();
    // Destroying a child may reach back into this list; work on a copy.
    std::vector<Element*> list = std::move(children);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    children.clear();
    for (Element* child : list)
        context.destroy_element(child);
}

// Moves the element together with its engine node, keeping properties and listeners. A root
// element has no parent to be taken from, so the call does nothing for it. new_parent must not be
// null.
void Element::set_parent(Element* new_parent) {
    if (!parent)
        return;
    parent->remove_child(resource_id, false);
    // RemoveChild hands ownership back and AppendChild passes it on, so owned_element is empty
    // again afterwards and the destructor still treats the node as held by its engine parent.
    owned_element = parent->base->RemoveChild(base);
    base = new_parent->base->AppendChild(std::move(owned_element));
    base_alive = base->GetObserverPtr();
    parent = new_parent;
    new_parent->add_child(this);
}

// The style applies only while all the listed states are active. Its counter holds how many are
// still missing: with states hover and focus, and hover already active, it starts at 1 and reaches
// 0 when focus is enabled. An empty list starts at 0. Nothing is applied until the next
// apply_styles. The pointer is stored as given, so the style must outlive its use here.
void Element::add_style(Style* style, const std::vector<std::string>& states) {
    size_t index = styles.size();
    uint32_t missing = uint32_t(states.size());
    for (const std::string& s : states) {
        style_state_index.emplace(s, index);
        if (active_style_states.count(s))
            --missing;
    }
    styles.push_back(style);
    styles_counter.push_back(missing);
}

void Element::add_style(Style* style, const std::string& state) { add_style(style, std::vector<std::string>{state}); }

// Returns early when the state does not change; otherwise a repeated call would move the counters
// twice and they would no longer match the active states.
void Element::set_style_enabled(const std::string& state, bool on) {
    bool active = active_style_states.count(state) != 0;
    if (active == on)
        return;
    if (on)
        active_style_states.insert(state);
    else
        active_style_states.erase(state);
    // The index maps a state name to positions in styles and styles_counter, so only the styles
    // that name this state are adjusted. The two vectors must keep the same order and length.
    auto range = style_state_index.equal_range(state);
    for (auto it = range.first; it != range.second; ++it) {
        if (on)
            --styles_counter[it->second];
        else
            ++styles_counter[it->second];
    }
    apply_styles();
}

bool Element::is_style_enabled(const std::string& state) const { return active_style_states.count(state) != 0; }

// Starts from the element's own values and then lays the satisfied styles over them in the order
// they were added, so a later style wins where two set the same property.
void Element::apply_styles() {
    apply_style(this);
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles_counter[i] == 0)
            apply_style(styles[i]);
}

// Writes to the engine node directly and not through set_property, which would overwrite the
// element's own recorded values with those of a state style. Properties whose local unit and value
// already match are not set again.
void Element::apply_style(Style* style) {
    for (const auto& [pid, property] : style->get_properties()) {
        const Rml::Property* local = base->GetLocalProperty(pid);
        if (!local || local->unit != property.unit || local->value != property.value)
            base->SetProperty(pid, property);
    }
}

// Changes only the element's own flag. Under a disabled parent, set_enabled(true) leaves the
// combined state disabled until the parent is enabled as well.
void Element::set_enabled(bool value) {
    enabled = value;
    propagate_disabled(disabled_from_parent);
}

bool Element::is_enabled() const { return enabled && !disabled_from_parent; }

// Combines the parent's state with the element's own flag and stops if the result is unchanged,
// since the children then already have the right state. Otherwise it updates the attribute, raises
// the Enable event if listened for, and passes the combined state down.
void Element::propagate_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    bool now = from_parent || !enabled;
    if (now == disabled)
        return;
    disabled = now;
    if (disabled)
        base->SetAttribute("disabled", true);
    else
        base->RemoveAttribute("disabled");
    if (events_enabled & event_bit(EventType::Enable))
        handle_event(Event{EventType::Enable, EventEnable{!disabled}});
    for (Element* child : children)
        child->propagate_disabled(disabled);
}

// Text is escaped and queued on the context, not written at once. Elements created without
// can_set_text ignore the call.
void Element::set_text(std::string_view text) {
    if (!can_set_text)
        return;
    get_current_context().queue_set_text(this, html_escape(text));
}

// Queues the string as markup without escaping, so tags in it take effect. Text that should appear
// literally belongs in set_text.
void Element::set_text_unsafe(std::string_view markup) {
    if (!can_set_text)
        return;
    get_current_context().queue_set_text(this, std::string(markup));
}

void Element::set_attribute(const std::string& name, const std::string& value) { base->SetAttribute(name, value); }
std::string Element::get_input_text() { return base->GetAttribute<Rml::String>("value", ""); }
void Element::set_input_text(std::string_view text) { base->SetAttribute("value", std::string(text)); }
void Element::set_src(std::string_view src) { base->SetAttribute("src", std::string(src)); }

// Does nothing unless the node is a select element and also has the engine's select class.
void Element::set_select_value(std::string_view value) {
    if (base->GetTagName() != "select")
        return;
    if (auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(base))
        select->SetValue(std::string(value));
}

// Searches direct children only and returns a wrapper around the first match, which owns nothing
// and is valid only as long as that node. Throws if no child has the tag.
Element Element::get_child_by_tag(std::string_view tag) {
    // Passing true counts the non-DOM children too, the ones the engine adds itself to build a
    // control.
    const int n = base->GetNumChildren(true);
    for (int i = 0; i < n; i++) {
        Rml::Element* child = base->GetChild(i);
        if (child->GetTagName() == tag)
            return Element(ResourceId{0}, child);
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}
// Style::set_nav copies the id into a selector when it is called, so set the id before using this
// element as a navigation target.
void Element::set_id(const std::string& new_id) {
    id = new_id;
    base->SetId(new_id);
}

void Element::enable_focus() {
    set_tab_index_auto();
    set_focusable(true);
    for (NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right})
        set_nav_auto(d);
}
void Element::focus() { base->Focus(false); }
void Element::blur() { base->Blur(); }
bool Element::is_pseudo_class_set(const std::string& name) { return base->IsPseudoClassSet(name); }
// Nearest alignment scrolls only as far as needed, and not at all if the element is already in
// view.
void Element::scroll_into_view(bool smooth) {
    if (!base)
        return;
    base->ScrollIntoView(Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest,
                                                    smooth ? Rml::ScrollBehavior::Smooth
                                                           : Rml::ScrollBehavior::Instant));
}
float Element::get_absolute_left() { return base->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return base->GetAbsoluteTop(); }
float Element::get_offset_left() { return base->GetOffsetLeft(); }
float Element::get_offset_top() { return base->GetOffsetTop(); }
float Element::get_scroll_left() { return base->GetScrollLeft(); }
float Element::get_scroll_top() { return base->GetScrollTop(); }
float Element::get_client_left() { return base->GetClientLeft(); }
float Element::get_client_top() { return base->GetClientTop(); }
float Element::get_client_width() { return base->GetClientWidth(); }
float Element::get_client_height() { return base->GetClientHeight(); }
// Falls back to 1 while the node is not attached to an engine context.
float Element::get_dp_ratio() {
    Rml::Context* c = base->GetContext();
    return c ? c->GetDensityIndependentPixelRatio() : 1.0f;
}

uint32_t Element::get_input_value_u32() {
    ElementValue v = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return *u;
    // Mods pass any float: truncated toward zero, held to 0..4294967295, NaN 0.
    if (auto* f = std::get_if<float>(&v))
        return saturate_to_u32(*f);
    if (auto* d = std::get_if<double>(&v))
        return saturate_to_u32(*d);
    return 0;
}
// Integers above 16777216 may be rounded, as a float has 24 bits of precision: 16777217 becomes
// 16777216. The double version keeps every uint32_t exact.
float Element::get_input_value_float() {
    ElementValue v = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return float(*u);
    if (auto* f = std::get_if<float>(&v))
        return *f;
    if (auto* d = std::get_if<double>(&v))
        return float(*d);
    return 0;
}
double Element::get_input_value_double() {
    ElementValue v = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return double(*u);
    if (auto* f = std::get_if<float>(&v))
        return double(*f);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    return 0;
}

// Queued by id and not by pointer. An element that wants continuous updates has to queue itself
// again, as FocusBorder does.
void Element::queue_update() { get_current_context().queue_element_update(resource_id); }

void Element::register_callback(uint32_t context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back(UICallback{context, callback, userdata});
}

namespace {
// The single mapping from event mask to engine event names, used for both adding and removing
// listeners so that the two always match. Navigate and MenuAction share one keydown entry; two
// entries would deliver each key press twice.
template <typename Fn>
void for_each_listened_event(uint32_t mask, Fn&& listen) {
    if (mask & event_bit(EventType::Click))
        listen("click");
    if (mask & event_bit(EventType::Focus)) {
        listen("focus");
        listen("blur");
    }
    if (mask & event_bit(EventType::Hover)) {
        listen("mouseover");
        listen("mouseout");
    }
    if (mask & event_bit(EventType::Drag)) {
        listen("drag");
        listen("dragstart");
        listen("dragend");
    }
    if (mask & event_bit(EventType::Text))
        listen("change");
    if (mask & (event_bit(EventType::Navigate) | event_bit(EventType::MenuAction)))
        listen("keydown");
    if (mask & event_bit(EventType::MouseButton)) {
        listen("mousedown");
        listen("mouseup");
    }
}
} // namespace

// Remembers the mask, because unregister_event_listeners uses it to find what to remove.
void Element::register_event_listeners(uint32_t mask) {
    events_enabled = mask;
    for_each_listened_event(mask, [&](const char* name) { base->AddEventListener(name, this, false); });
}

// If the engine has already destroyed the node, its listeners went with it and base must not be
// touched.
void Element::unregister_event_listeners() {
    if (!base_alive)
        return;
    for_each_listened_event(events_enabled, [&](const char* name) { base->RemoveEventListener(name, this, false); });
}

// Registered callbacks are only queued here, while process_event runs at once, so the element's
// own reaction comes before the queued callbacks are run from the queue.
void Element::handle_event(const Event& event) {
    for (const UICallback& cb : callbacks)
        queue_ui_callback(resource_id, event, cb);
    process_event(event);
}

// The engine can call this while another context is current. That one is closed, the context of
// the target's document is opened for the handlers, and at the end the former state is restored. A
// target without a known document is handled with no context opened.
void Element::ProcessEvent(Rml::Event& event) {
    ContextId previous = try_close_current_context();
    ContextId mine = no_context;
    bool opened = false;
    if (Rml::Element* target = event.GetTargetElement()) {
        if (Rml::ElementDocument* doc = target->GetOwnerDocument()) {
            mine = get_context_from_document(doc);
            if (!(mine == no_context))
                opened = mine.open_if_not_already();
        }
    }

    const Rml::String& type = event.GetType();
    float x = event.GetParameter<float>("mouse_x", 0.f);
    float y = event.GetParameter<float>("mouse_y", 0.f);
    if (type == "mousedown" || type == "mouseup") {
        // The default of 3 lies outside the accepted range 0 to 2, so an event without a button
        // parameter is dropped.
        int button = event.GetParameter<int>("button", 3);
        if (button >= 0 && button < 3)
            handle_event(Event{EventType::MouseButton,
                               EventMouseButton{x, y, MouseButton(button), type == "mousedown"}});
    } else if (type == "keydown") {
        int key = event.GetParameter<int>("key_identifier", 0);
        bool consumed = false;
        if (events_enabled & event_bit(EventType::Navigate)) {
            // A key consumed here raises neither a Navigate nor a MenuAction event. An unconsumed
            // arrow key may raise both.
            consumed = handle_navigation(event);
            if (!consumed) {
                // These numbers are cast straight to NavDirection, so they must follow the order
                // of that enum; -1 means the key is not an arrow.
                int dir = -1;
                switch (key) {
                case Rml::Input::KI_LEFT: dir = 3; break;
                case Rml::Input::KI_UP: dir = 0; break;
                case Rml::Input::KI_RIGHT: dir = 1; break;
                case Rml::Input::KI_DOWN: dir = 2; break;
                default: break;
                }
                if (dir >= 0)
                    handle_event(Event{EventType::Navigate, EventNavigate{NavDirection(dir)}});
            }
        }
        if (!consumed && (events_enabled & event_bit(EventType::MenuAction)) && menu_action_lookup) {
            MenuAction action = menu_action_lookup(key);
            if (action != MenuAction::None)
                handle_event(Event{EventType::MenuAction, EventMenuAction{action}});
        }
    } else if (type == "click") {
        handle_event(Event{EventType::Click, EventClick{x, y}});
    } else if (type == "drag") {
        handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::Move}});
    }

    // The events above are also accepted while bubbling, so a click on a descendant counts as a
    // click here. Those below count only when this element is itself the target; otherwise moving
    // the pointer onto a child would report a hover for the ancestors too.
    if (event.GetPhase() == Rml::EventPhase::Target) {
        Document* root = (mine == no_context) ? nullptr : mine.get_root_element();
        if (type == "mouseover") {
            handle_event(Event{EventType::Hover, EventHover{true}});
            if (root)
                root->record_hovered_element(this);
        } else if (type == "mouseout") {
            handle_event(Event{EventType::Hover, EventHover{false}});
        } else if (type == "focus") {
            handle_event(Event{EventType::Focus, EventFocus{true}});
            // The document getting focus itself does not queue a capture.
            if (root && root != this)
                root->queue_focus_capture();
        } else if (type == "blur") {
            handle_event(Event{EventType::Focus, EventFocus{false}});
        } else if (type == "dragstart") {
            handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::Start}});
        } else if (type == "dragend") {
            handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::End}});
        } else if (type == "change" && (events_enabled & event_bit(EventType::Text))) {
            if (base->HasAttribute("value"))
                handle_event(Event{EventType::Text, EventText{base->GetAttribute<Rml::String>("value", "")}});
        }
    }

    // Closes only a context that this call opened, and does so before the former one is opened
    // again.
    if (opened)
        mine.close();
    if (!(previous == no_context))
        previous.open();
}

// Adds this container to the nearest enclosing one, so the ancestors must be marked as containers
// before their descendants for this registration to find them.
void Element::set_as_navigation_container(uint32_t type) {
    navigation_container = true;
    navigation_container_type = type;
    if (Element* outer = get_parent_navigation_container())
        outer->navigation_children.push_back(this);
}

// The search starts at the parent, so a container never finds itself. Returns null if no ancestor
// is a container.
Element* Element::get_parent_navigation_container() {
    for (Element* p = parent; p; p = p->parent)
        if (p->navigation_container)
            return p;
    return nullptr;
}

// Returns 2 if the element is hidden, disabled or not focusable, 1 if it can be reached by
// navigation, and 0 if it is focusable but has no automatic tab index. Only the element's own
// enabled flag is read.
int Element::get_focus_state() {
    if (!base->IsVisible() || !enabled || base->GetComputedValues().focus() == Rml::Style::Focus::None)
        return 2;
    return base->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto ? 1 : 0;
}

// Gathers the topmost reachable elements: state 1 is taken without looking inside it, state 0 is
// searched further, and state 2 drops the whole subtree.
void Element::collect_focusable_descendants(Element* container) {
    for (Element* child : children) {
        int state = child->get_focus_state();
        if (state == 2)
            continue;
        if (state == 1)
            container->navigation_children.push_back(child);
        else
            child->collect_focusable_descendants(container);
    }
}

// Appends to container's list without clearing it, so the caller must empty it first. The lists of
// nested containers are cleared and rebuilt on the way down.
void Element::build_navigation_children(Element* container, Element* focused) {
    if (!base->IsVisible())
        return;
    for (Element* child : children) {
        // The focused element is kept even if it is hidden or disabled, so navigation still has
        // its starting point in the list. Its subtree is not searched.
        if (child == focused) {
            container->navigation_children.push_back(child);
            continue;
        }
        if (!child->base->IsVisible() || !child->enabled)
            continue;
        // A nested container is added before its content is known, and taken out again below if it
        // turns out to hold nothing reachable.
        if (child->get_focus_state() == 1 || child->navigation_container)
            container->navigation_children.push_back(child);
        if (child->navigation_container) {
            child->navigation_children.clear();
            child->build_navigation_children(child, focused);
            if (child->navigation_children.empty())
                child->collect_focusable_descendants(child);
            // The recursion for a nested container writes only to that container's own list, so
            // the last entry here is still the child pushed above.
            if (child->navigation_children.empty())
                container->navigation_children.pop_back();
        } else {
            child->build_navigation_children(container, focused);
        }
    }
}

// Passes an event mask of 0, so no engine listeners are registered.
Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) {
    set_src(src);
}
Svg::~Svg() = default;

} // namespace mavlenui
