// Every pressable widget disabled, as a table: none hovers, takes focus or
// answers a click; enabling restores each.
#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/tabs.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;

namespace {

class DisabledWidgetsTest : public widget_test::WidgetTest {};

// One widget under test. The switch is a function of its own because a tab is enabled through its
// set, while the other widgets have set_enabled themselves.
struct Subject {
    Element* element;
    std::function<void(bool)> enable;
    int* presses;
};

TEST_F(DisabledWidgetsTest, DisabledWidgetsIgnoreHoverFocusAndClicks) {
    struct Case {
        const char* name;
        // Builds the widget under the given root and makes its press callback add one to the
        // counter.
        std::function<Subject(ContextId, Element*, int*)> make;
    } cases[] = {
        {"GameOption",
         [](ContextId c, Element* root, int* n) {
             auto* e = c.create_element<GameOption>(root, "Option", [n] { ++*n; }, GameOptionsMenuLayout::Left);
             return Subject{e, [e](bool on) { e->set_enabled(on); }, n};
         }},
        {"Button",
         [](ContextId c, Element* root, int* n) {
             auto* e = c.create_element<Button>(root, "Button", ButtonStyle::Primary);
             e->add_pressed_callback([n] { ++*n; });
             return Subject{e, [e](bool on) { e->set_enabled(on); }, n};
         }},
        {"IconButton",
         [](ContextId c, Element* root, int* n) {
             auto* e = c.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Basic, 56);
             e->add_pressed_callback([n] { ++*n; });
             return Subject{e, [e](bool on) { e->set_enabled(on); }, n};
         }},
        {"Tab",
         [](ContextId c, Element* root, int* n) {
             auto* set = c.create_element<TabSet>(root);
             set->add_tab("First");
             set->add_tab("Second"); // the last: nothing moves into its place while it is hidden
             // A tab reports a selection where the others report a press, so selecting counts as
             // the press. The callback is set after both tabs are added, so a selection made while
             // adding would not be counted.
             set->set_on_select_callback([n](int) { ++*n; });
             // Index 1 is "Second", the same index the switch below passes to set_tab_enabled.
             Tab* tab = set->get_tabs()[1];
             return Subject{tab, [set](bool on) { set->set_tab_enabled(1, on); }, n};
         }},
        {"BindingButton",
         [](ContextId c, Element* root, int* n) {
             auto* e = c.create_element<BindingButton>(root, "A");
             e->set_width(200, Unit::Px);
             e->add_pressed_callback([n] { ++*n; });
             return Subject{e, [e](bool on) { e->set_enabled(on); }, n};
         }},
    };
    for (const Case& k : cases) {
        // Starts at 0 for each widget. The callbacks keep this variable's address, so the widget
        // must be gone before the iteration ends; clear_children below sees to that.
        int presses = 0;
        Subject s = k.make(c, root, &presses);
        s.element->set_id("subject");
        frame();
        // Measured while the widget is still enabled and laid out, since a disabled tab is hidden.
        // Both halves of the test use this same spot.
        const Rml::Vector2i at = centre(s.element);
        auto move_to_spot = [&] { as_frame([&] { context->ProcessMouseMove(at.x, at.y, 0); }); };
        // Moves to the spot first, as the button events carry no position of their own.
        auto click_spot = [&] {
            move_to_spot();
            as_frame([&] {
                context->ProcessMouseButtonDown(0, 0);
                context->ProcessMouseButtonUp(0, 0);
            });
        };

        s.enable(false);
        frame();
        move_to_spot();
        EXPECT_FALSE(s.element->is_style_enabled("hover")) << k.name;
        EXPECT_TRUE(s.element->is_style_enabled("disabled")) << k.name;
        focus(s.element);
        // Only asks that the subject lacks focus; another element may have it.
        EXPECT_NE(focused_id(), "subject") << k.name;
        click_spot();
        key(Rml::Input::KI_RETURN);
        // Covers the mouse click and the Return key together: neither may reach the callback.
        EXPECT_EQ(presses, 0) << k.name;
        EXPECT_EQ(s.element->get_rml_element()->GetComputedValues().cursor(), "") << k.name;
        // Takes the pointer off before enabling, so the hover checked later comes from a fresh
        // move onto the widget.
        move_away();

        s.enable(true);
        frame();
        EXPECT_FALSE(s.element->is_style_enabled("disabled")) << k.name;
        EXPECT_EQ(s.element->get_rml_element()->GetComputedValues().cursor(), "pointer") << k.name;
        move_to_spot();
        EXPECT_TRUE(s.element->is_style_enabled("hover")) << k.name;
        click_spot();
        // The counter was not reset after the disabled half, so exactly 1 means this click counted
        // once and no earlier one arrived late.
        EXPECT_EQ(presses, 1) << k.name;
        move_away();
        focus(s.element);
        EXPECT_EQ(focused_id(), "subject") << k.name;

        // Frees the id "subject" and the spot for the next widget in the table.
        root->clear_children();
        frame();
    }
}

} // namespace
