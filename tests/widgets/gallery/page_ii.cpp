// Gallery page II: text inputs (plain, password), radios, sliders of the
// three types, toggles (normal, large, icon), selects and pill buttons, each
// with a disabled one, and player cards of both modes over the input
// library's players. Columns are vertical navigation lists side by side.
// Every callback is logged to page_ii_log() in order.
#include "gallery.h"
#include "page_ii.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/pill_button.h"
#include "mavlenui/elements/player_card.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/select.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

#include <cstdio>

using namespace mavlenui;

namespace gallery {

// One list for the whole program run, created on first use and returned by reference. It is
// separate from page I's log, so building one page doesn't erase the other's entries.
std::vector<std::string>& page_ii_log() {
    static std::vector<std::string> log;
    return log;
}

namespace {

// Wraps to 4294967295, the largest 32-bit value, and goes with each theme colour set on this page.
constexpr uint32_t theme_alpha = uint32_t(-1);

// Joins the two parts with a colon, as in "toggle:on" or "text-plain:focus". The widget callbacks
// on this page report through here, so a change of format affects every logged entry.
void log(const std::string& id, const std::string& what) { page_ii_log().push_back(id + ":" + what); }

// %g keeps six significant digits and drops trailing zeros: 40.0 becomes "40", and
// 0.15000000000000002 becomes "0.15", so rounding noise from slider steps stays out of the log.
// The longest result is far below 32 characters.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Returns a vertical navigation list; build() places three of them in the horizontally navigated
// page. Widgets are spaced by the gap, so they need no margins of their own.
Element* column(ContextId c, Element* parent, const std::string& id, float width) {
    auto* k = c.create_element<Container>(parent, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    k->set_id(id);
    k->set_width(width, Unit::Dp);
    k->set_gap(20, Unit::Dp);
    k->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    return k;
}

// Sets defaults that callers may override afterwards: the pills use a smaller gap, and the player
// cards align to the start instead of the centre.
Element* row(ContextId c, Element* parent, const std::string& id) {
    auto* r = c.create_element<Container>(parent, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    r->set_id(id);
    r->set_align_items(AlignItems::Center);
    r->set_gap(24, Unit::Dp);
    r->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    return r;
}

void heading(ContextId c, Element* parent, const char* text) {
    Label* l = c.create_element<Label>(parent, text, LabelStyle::Small);
    l->set_color(theme::color::TextDim, theme_alpha);
}

void add_text_inputs(ContextId c, Element* col) {
    heading(c, col, "Text");
    // The flag goes straight to the constructor: true makes the plain input, false the password
    // one. Both log their text as it is passed to the callback.
    for (bool plain : {true, false}) {
        const std::string id = plain ? "text-plain" : "text-password";
        auto* t = c.create_element<TextInput>(col, plain);
        t->set_id(id);
        t->set_typography(7);
        t->set_color(theme::color::Text, theme_alpha);
        t->add_text_changed_callback([id](const std::string& text) { log(id, text); });
        t->set_focus_callback([id](bool f) { log(id, f ? "focus" : "blur"); });
    }
}

void add_radios(ContextId c, Element* col) {
    heading(c, col, "Radio");
    for (bool enabled : {true, false}) {
        const std::string id = enabled ? "radio" : "radio-off";
        auto* r = c.create_element<Radio>(col);
        r->set_id(id);
        const char* labels[] = {"Low", "Medium", "High"};
        for (const char* label : labels)
            r->add_option(label);
        // Logs the index, not the label. It is attached before set_index below, so a notification
        // raised by that call would be logged too.
        r->add_index_changed_callback([id](uint32_t i) { log(id, std::to_string(i)); });
        if (!enabled) {
            // The choice is made before the radio is disabled, so the disabled one is shown with
            // an option selected.
            r->set_index(2);
            r->set_enabled(false);
        }
    }
}

void add_sliders(ContextId c, Element* col) {
    heading(c, col, "Slider");
    struct Kind {
        const char* id;
        SliderType type;
        double min, max, step, value;
        int precision;
        bool enabled;
    } kinds[] = {
        {"slider-double", SliderType::Double, 0, 1, 0.05, 0.5, 2, true},
        {"slider-percent", SliderType::Percent, 0, 100, 5, 40, 0, true},
        {"slider-integer", SliderType::Integer, 0, 10, 1, 3, 0, true},
        {"slider-off", SliderType::Integer, 0, 10, 1, 7, 0, false},
    };
    for (const Kind& k : kinds) {
        auto* s = c.create_element<Slider>(col, k.type);
        const std::string id = k.id;
        s->set_id(id);
        // Range, step and precision are set before the value, so the value is applied to a slider
        // that already has its own limits. Set first, 40 would meet whatever range the slider
        // starts with.
        s->set_min_value(k.min);
        s->set_max_value(k.max);
        s->set_step_value(k.step);
        s->set_precision(k.precision);
        s->set_value(k.value);
        s->set_color(theme::color::Text, theme_alpha);
        // Attached after set_value, so a notification raised inside that call can't reach the log.
        // A later change to 0.55 is logged as "slider-double:0.55".
        s->add_value_changed_callback([id](double v) { log(id, number(v)); });
        s->set_enabled(k.enabled);
    }
}

void add_toggles(ContextId c, Element* col) {
    heading(c, col, "Toggle");
    Element* r = row(c, col, "toggles");
    struct Kind {
        const char* id;
        bool icon;
        int32_t large;
        bool enabled;
    } kinds[] = {{"toggle", false, 0, true}, {"toggle-large", false, 1, true}, {"toggle-icon", true, 0, true},
                 {"toggle-off", false, 0, false}};
    for (const Kind& k : kinds) {
        // Both branches yield a Toggle pointer, so the code below handles icon toggles and
        // ordinary ones alike through the base class.
        Toggle* t = k.icon ? c.create_element<IconToggle>(r, "icons/Cont.svg", "icons/Keyboard.svg", k.large)
                           : c.create_element<Toggle>(r, k.large);
        const std::string id = k.id;
        t->set_id(id);
        t->add_checked_callback([id](bool v) { log(id, v ? "on" : "off"); });
        if (!k.enabled) {
            // Checked first and then disabled, which shows the disabled toggle in its on position.
            // The callback is already attached at this point.
            t->set_checked(true);
            t->set_enabled(false);
        }
    }
}

void add_selects(ContextId c, Element* col) {
    heading(c, col, "Select");
    const std::vector<SelectOption> options = {{"Alpha", "a"}, {"Beta", "b"}, {"Gamma", "g"}};
    for (bool enabled : {true, false}) {
        const std::string id = enabled ? "select" : "select-off";
        // The last argument equals the value of the "Beta" entry, not its text. Both selects are
        // built from the same options.
        auto* s = c.create_element<Select>(col, options, std::string("b"));
        s->set_id(id);
        // Logs the index and the option's text joined by an equals sign, so a test can check that
        // the two belong together.
        s->add_change_callback([id](SelectOption& o, int i) { log(id, std::to_string(i) + "=" + o.text); });
        s->set_enabled(enabled);
    }
}

void add_pills(ContextId c, Element* col) {
    heading(c, col, "Pill button");
    Element* r = row(c, col, "pills");
    // Flex items shrink below their content here (no min-content floor): wrap instead.
    r->set_flex_wrap(FlexWrap::Wrap);
    // Replaces the gap of 24 that row() has set.
    r->set_gap(16, Unit::Dp);
    struct Kind {
        const char* id;
        const char* text;
        const char* icon;
        ButtonStyle style;
        int size;
        bool enabled;
    } kinds[] = {
        {"pill-primary", "Add", "icons/PlusKeyboard.svg", ButtonStyle::Primary, 32, true},
        {"pill-basic", "", "icons/X.svg", ButtonStyle::Basic, 32, true},
        {"pill-tertiary", "Later", "", ButtonStyle::Tertiary, 48, true},
        {"pill-off", "Off", "icons/Trash.svg", ButtonStyle::Danger, 32, false},
    };
    for (const Kind& k : kinds) {
        auto* p = c.create_element<PillButton>(r, k.text, k.icon, k.style, k.size);
        const std::string id = k.id;
        p->set_id(id);
        p->add_pressed_callback([id] { log(id, "pressed"); });
        p->set_enabled(k.enabled);
    }
    // A Basic pill with a border thick enough to sample (the blend test).
    auto* wide = c.create_element<PillButton>(r, "Wide", "", ButtonStyle::Basic, 48);
    // This pill gets no pressed callback, so pressing it leaves no entry in the log, unlike the
    // pills from the table.
    wide->set_id("pill-basic-wide");
    wide->set_border_width(6, Unit::Dp);
}

// The assign-players modal's part: every card's display once per frame.
class AssignmentDisplay : public Element {
public:
    // Takes its own copy of the list and moves it into the member, so the caller's vector may go
    // away. The cards themselves are only pointed to and must stay alive as long as this element
    // receives updates.
    AssignmentDisplay(ResourceId id, Element* parent, std::vector<PlayerCard*> cards)
        : Element(id, parent, 0, "div", false), cards(std::move(cards)) {
        // The element exists just to receive updates. Without a display it takes up no room and no
        // gap in the row of cards.
        set_display(Display::None);
    }
    // Each update refreshes all cards and then queues the next one, which keeps the cycle going.
    // Without the queue_update() at the end, the display would stop after a single refresh. Events
    // of other types are ignored.
    void process_event(const Event& event) override {
        if (event.type != EventType::Update)
            return;
        for (PlayerCard* card : cards)
            card->update_assignment_display();
        queue_update();
    }
    std::string_view get_type_name() override { return "AssignmentDisplay"; }

private:
    // Not owned: the class never deletes them. The list is fixed at construction, so cards created
    // later aren't refreshed.
    std::vector<PlayerCard*> cards;
};

void add_player_cards(ContextId c, Element* col) {
    heading(c, col, "Players");
    Element* normal = row(c, col, "cards");
    normal->set_align_items(AlignItems::FlexStart);
    for (int player = 0; player < 2; player++) {
        // The last argument selects the card's mode: false here, true for the assignment cards
        // below.
        auto* card = c.create_element<PlayerCard>(normal, player, false);
        const std::string id = "card-" + std::to_string(player);
        card->set_id(id);
        card->set_padding_top(0, Unit::Dp);
        card->set_padding_bottom(0, Unit::Dp);
        // The card's inner controls get ids derived from its own, such as "card-0-select" and
        // "card-0-edit", so that tests can find them.
        card->get_profile_select()->set_id(id + "-select");
        card->get_edit_profile_button()->set_id(id + "-edit");
        // Assigned to a field, not added to a list: assigning again replaces this handler. A
        // choice is logged in the form "card-0:profile 0 2", player first and then profile.
        card->profile_selected_callback = [id](int p, int profile) {
            log(id, "profile " + std::to_string(p) + " " + std::to_string(profile));
        };
        card->edit_profile_callback = [id](int p) { log(id, "edit " + std::to_string(p)); };
    }
    // Built directly instead of through row(), so this container isn't made a navigation list.
    Element* assign = c.create_element<Container>(col, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    assign->set_id("assignment");
    assign->set_gap(16, Unit::Dp);
    std::vector<PlayerCard*> cards;
    for (int player = 0; player < 3; player++) {
        auto* card = c.create_element<PlayerCard>(assign, player, true);
        card->set_id("assign-" + std::to_string(player));
        cards.push_back(card);
    }
    // Has to follow the loop, because the display takes the list as it is at this moment; created
    // earlier, it would miss cards.
    c.create_element<AssignmentDisplay>(assign, cards);
}

// Makes the page itself a flex row, so that the three columns stand side by side and left and
// right move between them. The log is cleared before the first callback is attached, so entries
// logged while building are kept.
void build(ContextId c, Element* page) {
    page->set_padding(48, Unit::Dp);
    page->set_display(Display::Flex);
    page->set_flex_direction(FlexDirection::Row);
    page->set_gap(48, Unit::Dp);
    page->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    page_ii_log().clear();
    Element* a = column(c, page, "inputs", 520);
    add_text_inputs(c, a);
    add_radios(c, a);
    add_sliders(c, a);
    Element* b = column(c, page, "switches", 420);
    add_toggles(c, b);
    add_selects(c, b);
    add_pills(c, b);
    Element* cards = column(c, page, "players", 560);
    add_player_cards(c, cards);
    // "text-plain" exists only once add_text_inputs has run, so the lookup comes last.
    c.set_autofocus_element(find_element(page, "text-plain"));
}

} // namespace

GALLERY_PAGE("II", build);

} // namespace gallery
