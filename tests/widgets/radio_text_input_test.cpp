// The radio's listed cases as a table (selection, callbacks, input values,
// navigation setters, focus callback counts, disabled options, the pulse),
// and the text input (set_text, the focus callback before the border turns,
// typed UTF-8 and editing keys with one callback per edit, the password mask).
#include "mavlenui/document.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/text_input.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

// Text takes room only in a loaded face.
void use_inter(Element* root) {
    // A face that fails to load marks the test as failed but does not stop it, so later size or
    // navigation failures may follow from this one.
    EXPECT_TRUE(Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
    // The font family is inherited, so setting it on the root covers the elements created below
    // it.
    root->set_font_family("Inter");
}

// Fixture that places a radio between two focusable elements and records what its callbacks
// report. The members stay null until make has run.
class RadioTest : public WidgetTest {
protected:
    Radio* make(std::initializer_list<const char*> labels) {
        use_inter(root);
        // A column with vertical navigation lets up and down move between above, the radio and
        // below, while left and right are left to the options.
        auto* list = c.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
        list->set_as_navigation_container(uint32_t(NavigationType::Vertical));
        above = c.create_element<Element>(list, 0u, "div", false);
        above->enable_focus();
        // The element has no content to give it height, so a fixed one provides a box for
        // navigation to land on.
        above->set_height(20, Unit::Px);
        above->set_id("above");
        radio = c.create_element<Radio>(list);
        for (const char* l : labels)
            radio->add_option(l);
        below = c.create_element<Element>(list, 0u, "div", false);
        below->enable_focus();
        below->set_height(20, Unit::Px);
        below->set_id("below");
        // The bounds check matters because the radio accepts an index with no option behind it;
        // such a call would be recorded as false instead of reading past the vector.
        radio->add_index_changed_callback([this](uint32_t i) {
            // The selected state has moved when the callbacks run.
            checked_at_call.push_back(i < radio->get_options().size() &&
                                      radio->get_options()[i]->is_style_enabled("checked"));
            calls.push_back("a" + std::to_string(i));
        });
        // A second callback shows that both are kept and run in the order they were added: a click
        // on the third option logs "a2", then "b2".
        radio->add_index_changed_callback([this](uint32_t i) { calls.push_back("b" + std::to_string(i)); });
        radio->set_focus_callback([this](bool f) { focus_calls.push_back(f); });
        frame();
        return radio;
    }
    // Reads the style of each option rather than the radio's index, so the two can be compared.
    // With the second of three selected it gives {0, 1, 0}.
    std::vector<int> checked() {
        std::vector<int> out;
        for (RadioOption* o : radio->get_options())
            out.push_back(o->is_style_enabled("checked"));
        return out;
    }
    Radio* radio = nullptr;
    Element *above = nullptr, *below = nullptr;
    std::vector<std::string> calls;
    std::vector<bool> checked_at_call, focus_calls;
};

TEST_F(RadioTest, SelectionCasesAsATable) {
    // The rows share one radio and run in order, each starting from the selection the row before
    // it left, so moving or removing a row changes what later ones test. For example, "set_index
    // to the current" passes 2 because the click before it selected option 2.
    struct Case {
        const char* what;
        std::function<void()> act;
        uint32_t index;
        std::vector<int> checked;
        // Only clicks that change the selection are expected to call back; set_index and
        // set_input_value move it silently.
        std::vector<std::string> calls;
    } cases[] = {
        {"one option: selected, no callback", [] {}, 0, {1, 0, 0}, {}},
        {"click the selected one", [this] { click(radio->get_options()[0]); }, 0, {1, 0, 0}, {}},
        {"click another", [this] { click(radio->get_options()[2]); }, 2, {0, 0, 1}, {"a2", "b2"}},
        {"set_index to the current", [this] { radio->set_index(2); }, 2, {0, 0, 1}, {}},
        {"set_index to another", [this] { radio->set_index(1); }, 1, {0, 1, 0}, {}},
        {"input value float 2.9", [this] { radio->set_input_value(2.9f); }, 2, {0, 0, 1}, {}},
        {"input value double 0.99", [this] { radio->set_input_value(0.99); }, 0, {1, 0, 0}, {}},
        {"input value unsigned 1", [this] { radio->set_input_value(uint32_t(1)); }, 1, {0, 1, 0}, {}},
        {"input value empty", [this] { radio->set_input_value(std::monostate{}); }, 1, {0, 1, 0}, {}},
        {"index past the end", [this] { radio->set_index(7); }, 7, {0, 0, 0}, {}},
        {"click back from past the end", [this] { click(radio->get_options()[0]); }, 0, {1, 0, 0},
         {"a0", "b0"}},
    };
    // The table above can be built before the radio exists, because its lambdas read the member
    // only when they run.
    make({"one", "two", "three"});
    // The selected option's underline and text.
    move_away();
    context->Update();
    const Rml::ComputedValues& v = radio->get_options()[0]->get_rml_element()->GetComputedValues();
    EXPECT_EQ(as_color(v.border_bottom_color()), theme::get_theme_color(theme::color::Text));
    EXPECT_EQ(as_color(v.color()), theme::get_theme_color(theme::color::White));
    EXPECT_NEAR(v.border_bottom_width(), 1.1f, 1e-4);
    for (const Case& k : cases) {
        calls.clear();
        k.act();
        // Fractions are cut off, not rounded: 2.9 selects 2 and 0.99 selects 0. An empty value
        // leaves the index at 1. Index 7 is stored as given although there are three options, so
        // no option is checked until the next click.
        EXPECT_EQ(radio->get_index(), k.index) << k.what;
        // The value reads back as uint32_t even after a float or double was set; std::get would
        // throw on another type.
        EXPECT_EQ(std::get<uint32_t>(radio->get_input_value()), k.index) << k.what;
        EXPECT_EQ(checked(), k.checked) << k.what;
        EXPECT_EQ(calls, k.calls) << k.what;
    }
    // Two entries, for the two clicks that changed the selection: option 2, and option 0 after the
    // index past the end.
    EXPECT_EQ(checked_at_call, (std::vector<bool>{true, true}));
    // A click focuses the clicked option.
    EXPECT_EQ(context->GetFocusElement(), radio->get_options()[0]->get_rml_element());
}

TEST_F(RadioTest, NavigationSettersReachTheRowsEdges) {
    make({"one", "two", "three"});
    const std::vector<RadioOption*>& o = radio->get_options();
    // Gives "-" where the property is not set, which keeps an unset direction apart from one set
    // to "none".
    auto nav = [&](Element* e, Rml::PropertyId id) {
        const Rml::Property* p = local(e, id);
        return p ? p->ToString() : std::string("-");
    };
    // Neighbours are chained by add_option.
    EXPECT_EQ(nav(o[0], Rml::PropertyId::NavRight), "#" + o[1]->get_id());
    EXPECT_EQ(nav(o[1], Rml::PropertyId::NavLeft), "#" + o[0]->get_id());
    EXPECT_EQ(nav(o[2], Rml::PropertyId::NavLeft), "#" + o[1]->get_id());
    // Down and up apply to every option, but right only to the last and left only to the first,
    // since the inner neighbours are already chained. Right to below therefore changes o[2] and
    // leaves o[0] pointing at o[1].
    radio->set_nav(NavDirection::Down, below);
    radio->set_nav(NavDirection::Right, below);
    // The manual form takes the finished "#above" string, whereas set_nav builds "#below" from the
    // element's id.
    radio->set_nav_manual(NavDirection::Left, "#above");
    radio->set_nav_none(NavDirection::Up);
    EXPECT_EQ(nav(radio, Rml::PropertyId::NavDown), "#below");
    for (RadioOption* option : o) {
        EXPECT_EQ(nav(option, Rml::PropertyId::NavDown), "#below");
        EXPECT_EQ(nav(option, Rml::PropertyId::NavUp), "none");
    }
    EXPECT_EQ(nav(o[2], Rml::PropertyId::NavRight), "#below");
    EXPECT_EQ(nav(o[0], Rml::PropertyId::NavRight), "#" + o[1]->get_id()) << "the chain stays";
    EXPECT_EQ(nav(o[0], Rml::PropertyId::NavLeft), "#above");
    EXPECT_EQ(nav(o[1], Rml::PropertyId::NavLeft), "#" + o[0]->get_id());
}

// Entering the row runs the focus callback twice (option and row), moving
// inside it once per change, leaving it twice; left and right move along,
// up and down leave the row.
TEST_F(RadioTest, FocusCallbackCountsAndArrowKeys) {
    make({"one", "two", "three"});
    const std::vector<RadioOption*>& o = radio->get_options();
    // Selecting the middle option makes the entry point telling: landing on o[1] cannot be
    // mistaken for simply taking the first option.
    radio->set_index(1);
    focus(above);
    key(Rml::Input::KI_DOWN);
    EXPECT_EQ(context->GetFocusElement(), o[1]->get_rml_element()) << "the selected option is the primary focus";
    EXPECT_EQ(focus_calls, (std::vector<bool>{true, true}));
    focus_calls.clear();
    key(Rml::Input::KI_RIGHT);
    EXPECT_EQ(context->GetFocusElement(), o[2]->get_rml_element());
    // o[1] reports the loss and o[2] the gain; the row keeps the focus throughout and adds no
    // call.
    EXPECT_EQ(focus_calls, (std::vector<bool>{false, true}));
    key(Rml::Input::KI_RIGHT);
    EXPECT_EQ(context->GetFocusElement(), o[2]->get_rml_element()) << "the row's end";
    focus_calls.clear();
    key(Rml::Input::KI_DOWN);
    EXPECT_EQ(focused_id(), "below");
    EXPECT_EQ(focus_calls, (std::vector<bool>{false, false}));
    EXPECT_EQ(radio->get_index(), 1u) << "moving focus selects nothing";
    // Return on a focused option selects it.
    focus(o[0]);
    // The index is still 1 here, so Return on o[0] is a real change and both callbacks run.
    calls.clear();
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "b0"}));
}

TEST_F(RadioTest, FocusedOptionPulsesAndDisabledRowIsDeaf) {
    make({"one", "two"});
    // The second option is focused but not selected, so once the pulse ends it should show the
    // inactive text colour.
    RadioOption* o = radio->get_options()[1];
    focus(o);
    frame();
    for (int f = 0; f < 3; f++) {
        // The clock has to advance before the frame, and the styles must be updated before the
        // colour is read. Three steps of 130 ms compare the pulse at three different times, so a
        // colour that stands still would not pass.
        now_ms += 130;
        frame();
        context->Update();
        EXPECT_EQ(as_color(o->get_rml_element()->GetComputedValues().color()), pulse_color_at(uint64_t(now_ms), 750));
    }
    focus(above);
    frame();
    move_away();
    context->Update();
    EXPECT_EQ(as_color(o->get_rml_element()->GetComputedValues().color()),
              theme::get_theme_color(theme::color::TextInactive))
        << "the pulse stops with the focus";

    // Disabling the radio has to reach each option, which the loop checks by opacity, focusability
    // and its own enabled state.
    radio->set_enabled(false);
    context->Update();
    for (RadioOption* option : radio->get_options()) {
        const Rml::ComputedValues& v = option->get_rml_element()->GetComputedValues();
        EXPECT_FLOAT_EQ(v.opacity(), 0.5f);
        EXPECT_EQ(v.focus(), Rml::Style::Focus::None);
        EXPECT_FALSE(option->is_enabled());
    }
    move_to(o);
    EXPECT_FALSE(o->is_style_enabled("hover"));
    calls.clear();
    // An enabled option would log "a1" and "b1" here and move the index to 1.
    click(o);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(radio->get_index(), 0u);
    focus(above);
    key(Rml::Input::KI_DOWN);
    EXPECT_EQ(focused_id(), "below") << "the disabled row is skipped";
}

class TextInputTest : public WidgetTest {};

TEST_F(TextInputTest, SetTextTypingAndEditingKeys) {
    auto* input = c.create_element<TextInput>(root, true);
    input->set_width(300, Unit::Px);
    std::vector<std::string> seen, seen2;
    input->add_text_changed_callback([&](const std::string& t) { seen.push_back(t); });
    input->add_text_changed_callback([&](const std::string& t) { seen2.push_back(t); });
    frame();
    // Setting the text from code updates both getters but runs no callback; only the user's edits
    // do.
    input->set_text("abc");
    EXPECT_EQ(input->get_text(), "abc");
    EXPECT_EQ(input->get_input_text(), "abc");
    EXPECT_TRUE(seen.empty());

    focus(input);
    struct Step {
        std::function<void()> act;
        // The whole text after the step, or empty for a key that only moves the cursor and must
        // not call back. A step that empties the field could not be expressed this way.
        std::string text;
    } steps[] = {
        {[&] { key(Rml::Input::KI_END); }, ""},
        {[&] { as_frame([&] { context->ProcessTextInput(Rml::String("é✓")); }); }, "abcé✓"},
        {[&] { key(Rml::Input::KI_BACK); }, "abcé"},
        {[&] { key(Rml::Input::KI_HOME); }, ""},
        {[&] { key(Rml::Input::KI_RIGHT); }, ""},
        {[&] { key(Rml::Input::KI_DELETE); }, "acé"},
        {[&] { key(Rml::Input::KI_LEFT); }, ""},
        {[&] { as_frame([&] { context->ProcessTextInput(Rml::String("Ω")); }); }, "Ωacé"},
    };
    std::vector<std::string> expected;
    // Editing goes by character, not by byte: Backspace takes the whole of the multi-byte "✓",
    // leaving "abcé". Home and Right put the cursor after "a", so Delete removes "b"; Left returns
    // to the front, where "Ω" goes in. The full history is compared after each step, so a stray
    // callback from a cursor key fails at once.
    for (const Step& s : steps) {
        s.act();
        if (!s.text.empty())
            expected.push_back(s.text);
        EXPECT_EQ(seen, expected) << "one callback per edit, with the whole text";
    }
    EXPECT_EQ(seen2, seen);
    EXPECT_EQ(input->get_text(), "Ωacé");
    EXPECT_EQ(context->GetFocusElement(), input->get_rml_element()) << "left and right stayed in the field";
}

TEST_F(TextInputTest, FocusCallbackRunsBeforeTheBorderTurns) {
    // False here gives the masked field, as the type attribute below shows; the typing test passes
    // true.
    auto* input = c.create_element<TextInput>(root, false);
    std::vector<std::string> log;
    input->set_focus_callback([&](bool f) {
        log.push_back(f ? "+" : "-");
        // On gaining focus the style must still be off, and on losing it still on, so the expected
        // state is the opposite of f both times.
        EXPECT_EQ(input->is_style_enabled("focus"), !f) << "the look has not followed yet";
    });
    frame();
    EXPECT_EQ(input->get_rml_element()->GetAttribute<Rml::String>("type", ""), "password");
    context->Update();
    EXPECT_EQ(as_color(input->get_rml_element()->GetComputedValues().border_left_color()),
              theme::get_theme_color(theme::color::TextA50));
    focus(input);
    context->Update();
    EXPECT_EQ(as_color(input->get_rml_element()->GetComputedValues().border_left_color()),
              theme::get_theme_color(theme::color::Primary));
    // Moving the focus to the root takes it from the field and produces the "-" entry.
    focus(root);
    EXPECT_EQ(log, (std::vector<std::string>{"+", "-"}));
    // 12 dp radius, 1.1 dp border, 6.9 dp padding, 60 dp at least.
    const Rml::ComputedValues& v = input->get_rml_element()->GetComputedValues();
    // The sizes are compared with computed pixels as they stand, which holds while one dp equals
    // one pixel.
    EXPECT_FLOAT_EQ(v.border_top_left_radius(), 12);
    EXPECT_FLOAT_EQ(v.border_top_width(), 1.1f);
    EXPECT_FLOAT_EQ(v.padding_left().value, 6.9f);
    EXPECT_FLOAT_EQ(v.min_width().value, 60);
}

} // namespace
