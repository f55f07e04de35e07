// The select's listed cases as a table (a value at construction, choices,
// duplicates, unknown values), its caret turned while the box is open (read
// from the element tree), the disabled look; the pill button's size-32
// geometry from the laid-out boxes, its icon and text, and its colours.
#include "mavlenui/elements/pill_button.h"
#include "mavlenui/elements/select.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

// Fixture for the select tests. Each select it makes logs its change callbacks into the one shared
// list, and the helpers read state from both sides: the widget's own entries and index, and the
// engine control beneath it.
class SelectTest : public WidgetTest {
protected:
    // Both callbacks are added once the select exists, so a report made inside the constructor
    // would not be logged. The second one shows that all callbacks run, and in the order they were
    // added: a choice of entry 2 logs "Two@2" and then "second@2".
    Select* make(std::vector<SelectOption> options, std::string value) {
        auto* s = c.create_element<Select>(root, std::move(options), std::move(value));
        s->add_change_callback([this](SelectOption& o, int i) { calls.push_back(o.text + "@" + std::to_string(i)); });
        s->add_change_callback([this](SelectOption&, int i) { calls.push_back("second@" + std::to_string(i)); });
        frame();
        return s;
    }
    // The marks are returned as ints so that expectations can be written as 0 and 1, one per entry
    // in list order.
    std::vector<int> active(Select* s) {
        std::vector<int> out;
        for (Option* o : s->get_option_elements())
            out.push_back(o->is_active());
        return out;
    }
    // The cast gives null if the element is not the engine's select control, and the callers use
    // the result unchecked.
    Rml::ElementFormControlSelect* engine(Select* s) {
        return dynamic_cast<Rml::ElementFormControlSelect*>(s->get_rml_element());
    }
    // A choice made in the engine's box, as a click on an option does.
    void choose(Select* s, int i) {
        // The index is the engine's, which need not be the one the select reports: with duplicate
        // values, choosing 0 can be reported as 2.
        as_frame([&] { engine(s)->SetSelection(i); });
    }
    // The caret's turn in whole degrees. A missing transform and one without a 2D rotation both
    // read as 0, so 0 means "not turned" however that comes about.
    float caret_rotation(Select* s) {
        Rml::TransformPtr t = s->get_caret()->get_transform();
        if (!t)
            return 0;
        // The first 2D rotation found decides. Rounding absorbs the float error of the radians, so
        // a stored 3.14159 compares equal to 180.
        for (const Rml::TransformPrimitive& p : t->GetPrimitives())
            if (p.type == Rml::TransformPrimitive::ROTATE2D)
                return std::round(p.rotate_2d.values[0] * 180.0f / 3.14159265f); // stored in radians
        return 0;
    }
    // One "text@index" or "second@index" entry per callback run, shared by all selects of a test,
    // so it has to be cleared between cases.
    std::vector<std::string> calls;
};

// Each value is the entry's own index as text, so a value of "1" selects entry 1, "One".
std::vector<SelectOption> three() { return {{"Zero", "0"}, {"One", "1"}, {"Two", "2"}}; }

// The duplicates row shows how a choice is resolved by value. Choosing engine index 0 gives "x",
// which A and C both hold, so both are marked ({1, 0, 1}), while the index and the callbacks name
// the last match, C at 2. An unknown value matches nothing: no marks, index -1.
TEST_F(SelectTest, ChoicesAsATable) {
    struct Case {
        const char* what;
        std::vector<SelectOption> options;
        std::string value;
        std::vector<int> choices; // engine indices chosen in turn
        // The selected index expected at the end, -1 when no entry has matched so far.
        int index;
        std::vector<int> active;
        std::vector<std::string> calls;
    } cases[] = {
        {"value 1 at construction", three(), "1", {}, 1, {0, 1, 0}, {}},
        {"a choice of the third", three(), "1", {2}, 2, {0, 0, 1}, {"Two@2", "second@2"}},
        {"no value, then a choice", three(), "", {1}, 1, {0, 1, 0}, {"One@1", "second@1"}},
        {"unknown value at construction", three(), "9", {}, -1, {0, 0, 0}, {}},
        {"duplicates: all active, the last reported",
         {{"A", "x"}, {"B", "y"}, {"C", "x"}}, "y", {0}, 2, {1, 0, 1}, {"C@2", "second@2"}},
    };
    for (const Case& k : cases) {
        // Selects of earlier cases stay under the root and write to the same list, so it is
        // emptied before the next one is made.
        calls.clear();
        Select* s = make(k.options, k.value);
        for (int i : k.choices)
            choose(s, i);
        // The index is checked apart from the marks because the two can differ: several entries
        // may be marked while one index is kept.
        EXPECT_EQ(s->get_selected_index(), k.index) << k.what;
        EXPECT_EQ(active(s), k.active) << k.what;
        EXPECT_EQ(calls, k.calls) << k.what;
    }
}

// Unlike an unknown value at construction, which leaves -1, one that arrives later clears every
// mark but leaves the index at 1 and runs no callback.
TEST_F(SelectTest, UnknownValueClearsTheMarksAndKeepsTheIndex) {
    Select* s = make(three(), "1");
    // A "value" that no entry has, as the engine reports it in a change.
    as_frame([&] {
        Rml::Dictionary p;
        p["value"] = Rml::String("7");
        // The attribute and the event parameter carry the same "7", so the result does not hang on
        // which of the two the select reads.
        s->get_rml_element()->SetAttribute("value", Rml::String("7"));
        s->get_rml_element()->DispatchEvent(Rml::EventId::Change, p);
    });
    EXPECT_EQ(active(s), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s->get_selected_index(), 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SelectTest, ActiveEntryIsPrimaryL) {
    Select* s = make(three(), "1");
    // The pointer is taken off the select so that no hover colour mixes into the resting colours
    // checked below.
    move_away();
    // Computed values are refreshed by the context's update, so it has to run before they are
    // read.
    context->Update();
    Rml::Element* one = s->get_option_elements()[1]->get_rml_element();
    EXPECT_EQ(as_color(one->GetComputedValues().border_left_color()), theme::get_theme_color(theme::color::PrimaryL));
    EXPECT_EQ(as_color(one->GetComputedValues().color()), theme::get_theme_color(theme::color::PrimaryL));
    Rml::Element* zero = s->get_option_elements()[0]->get_rml_element();
    EXPECT_EQ(as_color(zero->GetComputedValues().color()), theme::get_theme_color(theme::color::TextDim));
    // The shown value is entry 1's text.
    EXPECT_NE(s->get_child_by_tag("selectvalue").get_rml_element()->GetInnerRML().find("One"), std::string::npos);
}

// Accept opens the box and the caret turns at the next frame; down and accept
// choose an entry (its index goes to the callbacks) and close it again.
TEST_F(SelectTest, KeysOpenChooseAndTheCaretTurns) {
    // Starting at entry 0, the two Down presses move to 1 and then 2, and each step is reported at
    // once. The closing Return adds no report, which is why the log holds four entries and not
    // six.
    Select* s = make(three(), "0");
    s->set_id("sel");
    focus(s);
    EXPECT_TRUE(s->is_style_enabled("focus"));
    EXPECT_TRUE(s->get_wrapper()->is_style_enabled("focus")) << "the wrapper carries the ring's state";
    key(Rml::Input::KI_RETURN);
    EXPECT_TRUE(engine(s)->IsSelectBoxVisible());
    // The engine's box is already visible here, but the caret follows only when the widget gets
    // its next frame.
    EXPECT_EQ(caret_rotation(s), 0) << "until the next frame";
    frame();
    EXPECT_EQ(caret_rotation(s), 180);
    EXPECT_TRUE(s->get_is_open());
    key(Rml::Input::KI_DOWN);
    // Without this, Down could have moved the focus to another element instead of going through
    // the entries.
    EXPECT_TRUE(engine(s)->IsSelectBoxVisible()) << "down stays in the open box";
    EXPECT_EQ(focused_id(), "sel");
    key(Rml::Input::KI_DOWN);
    key(Rml::Input::KI_RETURN);
    EXPECT_FALSE(engine(s)->IsSelectBoxVisible());
    frame();
    EXPECT_EQ(caret_rotation(s), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"One@1", "second@1", "Two@2", "second@2"}));
    EXPECT_EQ(s->get_selected_index(), 2);
}

// A click on an entry of the open box chooses it.
TEST_F(SelectTest, ClickOpensAndChooses) {
    Select* s = make(three(), "0");
    click(s);
    // An assertion that stops the test, since clicking an entry means nothing if the box never
    // opened.
    ASSERT_TRUE(engine(s)->IsSelectBoxVisible());
    // A frame passes before the next click, so that the entries have their places in the open box
    // when the click aims at one.
    frame();
    click(s->get_option_elements()[2]);
    EXPECT_FALSE(engine(s)->IsSelectBoxVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"Two@2", "second@2"}));
}

// A disabled select must ignore both hover and click, and its look comes from lowered alphas: the
// text is TextDim at 128 of 255, the border a quarter of its usual alpha.
TEST_F(SelectTest, DisabledSelectIsDimmedAndDeaf) {
    Select* s = make(three(), "0");
    s->set_enabled(false);
    move_to(s);
    EXPECT_FALSE(s->is_style_enabled("hover"));
    click(s);
    EXPECT_FALSE(engine(s)->IsSelectBoxVisible());
    context->Update();
    const Rml::ComputedValues& v = s->get_rml_element()->GetComputedValues();
    EXPECT_EQ(as_color(v.color()), [] {
        Color c = theme::get_theme_color(theme::color::TextDim);
        c.a = 128;
        return c;
    }());
    Color border = theme::get_theme_color(theme::color::ElevatedBorder);
    // Integer division drops the remainder: an alpha of 102 would become 25, not 25.5.
    border.a = uint8_t(border.a / 4);
    EXPECT_EQ(as_color(v.border_top_color()), border);
    EXPECT_EQ(v.cursor(), "");
    // With focus set to none, the engine does not let the element take the focus.
    EXPECT_EQ(v.focus(), Rml::Style::Focus::None);
}

// The hover line, on entering and on leaving alike.
TEST_F(SelectTest, OptionHoverWritesItsLineTwice) {
    // The hover line goes to standard output, so the test points file descriptor 1 at a temporary
    // file while the pointer enters and leaves entry 1, then reads the file back.
    Select* s = make(three(), "0");
    click(s);
    frame();
    // Text already buffered has to go out first, or it would land in the file ahead of the hover
    // lines.
    std::fflush(stdout);
    // A writable array and not a literal pointer, because mkstemp replaces the X characters in
    // place.
    char path[] = "/tmp/select_hover_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Keeps a second descriptor to the real output, the only way back once descriptor 1 is
    // replaced.
    const int saved = dup(1);
    dup2(fd, 1);
    move_to(s->get_option_elements()[1]);
    move_away();
    // Flushed while descriptor 1 still means the file; after the restore the buffered lines would
    // go to the real output and the file would stay empty.
    std::fflush(stdout);
    // Restored before any further check, so that a failure message reaches the real output.
    dup2(saved, 1);
    close(saved);
    char buffer[256] = {};
    // Reads from offset 0 explicitly. The duplicated descriptors share one file position, which
    // the writes have left at the end, so a plain read would find nothing. One byte is held back
    // so the zeroed buffer stays terminated.
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    close(fd);
    unlink(path);
    // Checked after the file is closed and removed, so a failure here leaves nothing behind in
    // /tmp.
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), "Option hovered: One\nOption hovered: One\n");
}

// Adds nothing to the base; it gives the pill tests a suite name of their own.
class PillTest : public WidgetTest {};

// Size 32 with border width 1.1: 29.8 dp high, radius 14.9, padding 6, a
// 12 dp icon, and a text 8 dp right of the icon (no margin without one).
TEST_F(PillTest, SizeGeometryFromTheLaidOutBoxes) {
    // The same size with icon and text, text alone, and icon alone. The height is 32 - 2 * 1.1 =
    // 29.8 and the radius is half of that, 14.9, whatever the content.
    auto* both = c.create_element<PillButton>(root, "Add", "icons/PlusKeyboard.svg", ButtonStyle::Primary, 32);
    auto* text_only = c.create_element<PillButton>(root, "Add", "", ButtonStyle::Primary, 32);
    auto* icon_only = c.create_element<PillButton>(root, "", "icons/PlusKeyboard.svg", ButtonStyle::Primary, 32);
    frame();
    context->Update();
    for (PillButton* p : {both, text_only, icon_only}) {
        Rml::Element* e = p->get_rml_element();
        // The border box is measured, so the 29.8 includes the border itself. Boxes are in px, so
        // the dp figures hold at one px per dp.
        EXPECT_NEAR(e->GetBox().GetSize(Rml::BoxArea::Border).y, 29.8f, 1e-3);
        EXPECT_NEAR(e->GetComputedValues().border_top_left_radius(), 14.9f, 1e-4);
        EXPECT_FLOAT_EQ(e->GetComputedValues().padding_left().value, 6);
        EXPECT_FLOAT_EQ(e->GetComputedValues().padding_right().value, 6);
    }
    // A pill without an icon has a null svg, and the lines below use this one directly.
    ASSERT_NE(both->get_svg(), nullptr);
    EXPECT_EQ(text_only->get_svg(), nullptr);
    Rml::Element* icon = both->get_svg()->get_rml_element();
    EXPECT_FLOAT_EQ(icon->GetBox().GetSize(Rml::BoxArea::Border).x, 12);
    EXPECT_FLOAT_EQ(icon_only->get_svg()->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).y, 12);
    // The label is the last child; 8 dp after the icon's right edge.
    Rml::Element* label = both->get_rml_element()->GetChild(both->get_rml_element()->GetNumChildren() - 1);
    // The 12 is the icon's width as checked above, so the difference is the gap alone.
    EXPECT_NEAR(label->GetAbsoluteLeft() - (icon->GetAbsoluteLeft() + 12), 8, 1e-3);
    Rml::Element* lone = text_only->get_rml_element()->GetChild(text_only->get_rml_element()->GetNumChildren() - 1);
    EXPECT_EQ(lone->GetComputedValues().margin_left().value, 0) << "no icon, no margin";
    EXPECT_EQ(label->GetComputedValues().margin_left().value, 8);
    // Other sizes: their padding and icon.
    struct Size {
        // Padding does not grow with every size: 48 and 72 share 16 and differ only in the icon,
        // 32 against 40.
        int size;
        float padding, icon;
    } sizes[] = {{20, 2, 16}, {72, 16, 40}, {48, 16, 32}};
    for (const Size& k : sizes) {
        auto* p = c.create_element<PillButton>(root, "", "icons/X.svg", ButtonStyle::Basic, k.size);
        frame();
        context->Update();
        EXPECT_FLOAT_EQ(p->get_rml_element()->GetComputedValues().padding_left().value, k.padding) << k.size;
        EXPECT_FLOAT_EQ(p->get_svg()->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).x, k.icon) << k.size;
    }
}

// Colours by style, at rest and hovered; a disabled pill keeps its resting
// colours, ignores hover and clicks; enabling sets the icon to TextDim.
TEST_F(PillTest, ColoursHoverClicksAndTheDisabledPill) {
    using theme::color;
    // Border and background share the family's colour and differ only in alpha. Of 255, 204 is
    // 80%, 13 is 5% and 77 is 30%, the last two rounded. Basic has neither border nor background
    // at rest and shows both at 77 when hovered.
    struct Case {
        ButtonStyle style;
        color family;
        uint8_t rest_border, rest_background, lit_border, lit_background;
    } cases[] = {
        {ButtonStyle::Primary, color::Primary, 204, 13, 255, 77},  {ButtonStyle::Secondary, color::Secondary, 204, 13, 255, 77},
        {ButtonStyle::Tertiary, color::Text, 204, 13, 255, 77},    {ButtonStyle::Success, color::Success, 204, 13, 255, 77},
        {ButtonStyle::Warning, color::Warning, 204, 13, 255, 77},  {ButtonStyle::Danger, color::Danger, 204, 13, 255, 77},
        {ButtonStyle::Basic, color::Text, 0, 0, 77, 77},
    };
    // Replaces the theme colour's own alpha instead of scaling it, so the table's numbers are the
    // final ones.
    auto at = [](color c, uint8_t a) {
        Color out = theme::get_theme_color(c);
        out.a = a;
        return out;
    };
    for (const Case& k : cases) {
        auto* p = c.create_element<PillButton>(root, "", "icons/X.svg", k.style, 32);
        int presses = 0;
        // The two callbacks add 1 and 10, so the sum tells which ran and how often: 11 is each
        // once, 12 would be the first one twice.
        p->add_pressed_callback([&] { presses += 1; });
        p->add_pressed_callback([&] { presses += 10; });
        frame();
        // The new pill may have been laid out under the pointer's last position, so the pointer
        // leaves before the resting colours are read.
        move_away();
        context->Update();
        EXPECT_EQ(as_color(p->get_rml_element()->GetComputedValues().border_top_color()), at(k.family, k.rest_border));
        EXPECT_EQ(as_color(p->get_rml_element()->GetComputedValues().background_color()), at(k.family, k.rest_background));
        move_to(p);
        context->Update();
        EXPECT_EQ(as_color(p->get_rml_element()->GetComputedValues().border_top_color()), at(k.family, k.lit_border));
        EXPECT_EQ(as_color(p->get_rml_element()->GetComputedValues().background_color()), at(k.family, k.lit_background));
        EXPECT_EQ(as_color(p->get_svg()->get_rml_element()->GetComputedValues().image_color()),
                  theme::get_theme_color(color::Text));
        click(p);
        EXPECT_EQ(presses, 11);

        move_away();
        focus(root); // the click focused it
        p->set_enabled(false);
        move_to(p);
        context->Update();
        EXPECT_FALSE(p->is_style_enabled("hover"));
        // The colours themselves stay at rest; the dimming comes from the opacity of 0.5 and the
        // icon's change to TextDim.
        EXPECT_EQ(as_color(p->get_rml_element()->GetComputedValues().border_top_color()), at(k.family, k.rest_border));
        EXPECT_FLOAT_EQ(p->get_rml_element()->GetComputedValues().opacity(), 0.5f);
        EXPECT_EQ(as_color(p->get_svg()->get_rml_element()->GetComputedValues().image_color()),
                  theme::get_theme_color(color::TextDim));
        click(p);
        EXPECT_EQ(presses, 11);
        p->set_enabled(true);
        context->Update();
        // The icon was Text when hovered before, yet enabling leaves it at TextDim even with the
        // pointer still over the pill.
        EXPECT_EQ(as_color(p->get_svg()->get_rml_element()->GetComputedValues().image_color()),
                  theme::get_theme_color(color::TextDim));
        move_away();
    }
}

} // namespace
