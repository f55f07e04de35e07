#pragma once
// One piece of interface built by code: a Style mirrored onto one engine
// element, and an engine event listener that turns engine events into UI
// events. Keeps its own parent/child links (what is destroyed with what),
// named style states, an inherited enabled state and navigation data.
#include "mavlenui/events.h"
#include "mavlenui/style.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/ObserverPtr.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mavlenui {

using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

std::string html_escape(std::string_view text);

class Element : public Style, public Rml::EventListener {
public:
    Element(ResourceId id, Element* parent, uint32_t events_enabled, std::string tag, bool can_set_text);
    Element(ResourceId id, Rml::Element* wrapped);
    ~Element() override;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void clear_property(Rml::PropertyId id) override;
    bool is_element() const override { return true; }
    virtual bool handle_navigation(Rml::Event&) { return false; }
    virtual void process_event(const Event&) {}
    virtual ElementValue get_input_value() { return std::monostate{}; }
    virtual void set_input_value(const ElementValue&) {}
    virtual std::string_view get_type_name() { return "Element"; }
    virtual void set_text(std::string_view text);

    void ProcessEvent(Rml::Event& event) override;

    // Tree.
    void add_child(Element* child);
    bool remove_child(ResourceId child, bool destroy);
    void clear_children();
    void set_parent(Element* new_parent);
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }

    // Styles and states.
    void add_style(Style* style, const std::vector<std::string>& states);
    void add_style(Style* style, const std::string& state);
    void set_style_enabled(const std::string& state, bool on);
    bool is_style_enabled(const std::string& state) const;
    void apply_styles();
    void apply_style(Style* style);

    // Enabled state.
    void set_enabled(bool value);
    bool is_enabled() const;
    void propagate_disabled(bool from_parent);

    // Text and attributes.
    void set_text_unsafe(std::string_view markup);
    void set_attribute(const std::string& name, const std::string& value);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_src(std::string_view src);
    // On a "select": chooses the option with that value.
    void set_select_value(std::string_view value);
    // A wrapper over the first child with the tag, the engine's own parts
    // (a select's selectvalue, selectarrow, selectbox) included. Registered
    // nowhere; it leaves the child alone when it goes.
    Element get_child_by_tag(std::string_view tag);
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }

    // Focus, geometry, values.
    void enable_focus();
    void focus();
    void blur();
    bool is_pseudo_class_set(const std::string& name);
    void scroll_into_view(bool smooth);
    float get_absolute_left();
    float get_absolute_top();
    float get_offset_left();
    float get_offset_top();
    float get_scroll_left();
    float get_scroll_top();
    float get_client_left();
    float get_client_top();
    float get_client_width();
    float get_client_height();
    float get_dp_ratio();
    uint32_t get_input_value_u32();
    float get_input_value_float();
    double get_input_value_double();

    void queue_update();
    void register_callback(uint32_t context, uint32_t callback, uint32_t userdata);
    const std::vector<UICallback>& get_callbacks() const { return callbacks; }

    // Events.
    void register_event_listeners(uint32_t mask);
    // Stops listening, so events raised while this element goes are not seen.
    void unregister_event_listeners();
    void handle_event(const Event& event);
    uint32_t get_events_enabled() const { return events_enabled; }

    // Navigation data.
    void set_as_navigation_container(uint32_t type);
    void set_nav_wrapping(bool wrap) { nav_wrapping = wrap; }
    void set_as_primary_focus(bool primary) { primary_focus = primary; }
    Element* get_parent_navigation_container();
    int get_focus_state();
    void collect_focusable_descendants(Element* container);
    void build_navigation_children(Element* container, Element* focused);
    bool is_navigation_container() const { return navigation_container; }
    uint32_t get_navigation_type() const { return navigation_container_type; }
    bool get_nav_wrapping() const { return nav_wrapping; }
    bool is_primary_focus() const { return primary_focus; }
    void clear_navigation_children() { navigation_children.clear(); }
    const std::vector<Element*>& get_navigation_children() const { return navigation_children; }

    Rml::Element* get_rml_element() const { return base; }
    bool is_wrapper() const { return wrapper; }
    // Context teardown: drops the child list without destroying, since every
    // remaining resource is destroyed once by the teardown itself.
    void forget_children();

protected:
    Rml::Element* base = nullptr;
    // Null once the engine destroyed the element with an ancestor's subtree.
    Rml::ObserverPtr<Rml::Element> base_alive;
    Rml::ElementPtr owned_element;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    std::multiset<std::string> active_style_states;
    std::multimap<std::string, size_t> style_state_index;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    // Children made under a text element: not owned or listed, only unlinked
    // when this element goes, so their parent link never dangles.
    std::vector<Element*> unlisted_children;
    std::string id;
    bool wrapper = false;
    bool enabled = true;
    bool disabled = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool navigation_container = false;
    bool nav_wrapping = false;
    uint32_t navigation_container_type = 1;
    bool primary_focus = false;
    std::vector<Element*> navigation_children;
};

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    ~Svg() override;
    std::string_view get_type_name() override { return "Svg"; }
};

// Looks up the menu action of an engine key; set by the UI frame. Without
// one, no key has a menu action.
using MenuActionLookup = MenuAction (*)(int key_identifier);
void set_menu_action_lookup(MenuActionLookup lookup);

} // namespace mavlenui
