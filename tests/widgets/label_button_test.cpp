// Labels, game options and buttons laid out by the engine: typography, text
// escaping, the button colours of each style and state (the alphas written
// out from the button table), sizes, callbacks and the focus pulse under a
// set clock.
#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/tabs.h"
#include "mavlenui/layout_elements.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

// root, the frame and the focus and pointer helpers come from the shared fixture; this class only
// gives the tests a suite name of their own.
class LabelButtonTest : public WidgetTest {};

// Each label is laid out by one frame and then asked for its computed typography. The parent's 11
// px differs from the sizes the styles set (18, 20, 28 and 36), so a computed 11 can only be
// inherited.
TEST_F(LabelButtonTest, LabelStylesPickTheirTypography) {
    // Sizes and weights as the port fills the theme; 4 and an index past
    // the table set nothing, so the label inherits from its parent.
    root->set_font_size(11, Unit::Px);
    struct Case {
        int style;
        bool by_index;
        float size;
        // -1 means that the label must set no weight of its own.
        int weight;
    } cases[] = {
        {0, false, 18, 400}, {1, false, 20, 400}, {2, false, 28, 500}, {3, false, 36, 700},
        {4, false, 11, -1},  {-1, false, 11, -1}, {3, true, 36, 500},  {9, true, 11, -1},
    };
    for (const Case& k : cases) {
        // The number and the LabelStyle are different arguments to create_element and not
        // interchangeable: 3 gives 36 px either way, but weight 500 as an index and 700 as a
        // LabelStyle.
        Label* l = k.by_index ? c.create_element<Label>(root, "x", k.style)
                              : c.create_element<Label>(root, "x", LabelStyle(k.style));
        frame();
        const Rml::ComputedValues& v = l->get_rml_element()->GetComputedValues();
        EXPECT_FLOAT_EQ(v.font_size(), k.size) << k.style << (k.by_index ? " index" : "");
        // A computed weight exists even when the label sets none, because it is inherited. For the
        // rows with -1 the test therefore looks for the property on the element itself and expects
        // null.
        if (k.weight >= 0)
            EXPECT_EQ(int(v.font_weight()), k.weight) << k.style;
        else
            EXPECT_EQ(local(l, Rml::PropertyId::FontWeight), nullptr) << k.style;
    }
}

// The text carries markup characters and a newline. Read as RML, its b tag would become a child
// element; shown literally, the part before the newline is one text node, the newline a br and the
// rest a second text node.
TEST_F(LabelButtonTest, LabelTextShowsLiterallyWithLineBreaks) {
    Label* l = c.create_element<Label>(root, "a<b>&\"c\nd", LabelStyle::Normal);
    EXPECT_EQ(l->get_rml_element()->GetNumChildren(), 0) << "the text waits for the next frame";
    frame();
    Rml::Element* e = l->get_rml_element();
    // Children 0 to 2 are read below, so a wrong count has to end the test here.
    ASSERT_EQ(e->GetNumChildren(), 3);
    auto* first = dynamic_cast<Rml::ElementText*>(e->GetChild(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetText(), "a<b>&\"c");
    EXPECT_EQ(e->GetChild(1)->GetTagName(), "br");
    auto* last = dynamic_cast<Rml::ElementText*>(e->GetChild(2));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetText(), "d");
}

// The alphas of the button table, per state: rest, hovered or focused,
// disabled, hovered then disabled.
struct Alphas {
    // Expected values from 0 to 255. The check narrows them to uint8_t, so a larger number would
    // wrap.
    int border, background;
};
struct StyleRow {
    ButtonStyle style;
    // Supplies the red, green and blue of both border and background; the states change only the
    // alpha.
    theme::color family;
    Alphas rest, lit, disabled, lit_disabled;
};

uint8_t a_of(theme::color c) { return theme::get_theme_color(c).a; }

// Reads the theme at the time of the call, so the Tertiary and Basic rows follow the theme's
// alphas, while the other five styles have fixed numbers.
std::vector<StyleRow> style_rows() {
    using theme::color;
    const int eb = a_of(color::ElevatedBorder), es = a_of(color::ElevatedSoft);
    const int ebh = a_of(color::ElevatedBorderHard), el = a_of(color::Elevated);
    // The disabled alphas are a quarter of the enabled ones, rounded down: 204 / 4 = 51 and 13 / 4
    // = 3 at rest, 255 / 4 = 63 and 77 / 4 = 19 when lit. The divisions by 4 in the Tertiary and
    // Basic rows follow the same rule.
    const Alphas rest{204, 13}, lit{255, 77}, dis{51, 3}, lit_dis{63, 19};
    return {
        {ButtonStyle::Primary, color::Primary, rest, lit, dis, lit_dis},
        {ButtonStyle::Secondary, color::Secondary, rest, lit, dis, lit_dis},
        {ButtonStyle::Tertiary, color::Elevated, {eb, es}, {ebh, el}, {eb / 4, es / 4}, {ebh / 4, el / 4}},
        {ButtonStyle::Success, color::Success, rest, lit, dis, lit_dis},
        {ButtonStyle::Warning, color::Warning, rest, lit, dis, lit_dis},
        {ButtonStyle::Danger, color::Danger, rest, lit, dis, lit_dis},
        {ButtonStyle::Basic, color::Elevated, {0, 0}, {el, el}, {0, 0}, {el / 4, el / 4}},
    };
}

// One button per style goes through the states in sequence. A state is taken off before the next
// one is put on, so one that lingers shows up in the following check.
TEST_F(LabelButtonTest, ButtonColoursOfEveryStyleAndState) {
    for (const StyleRow& row : style_rows()) {
        Button* b = c.create_element<Button>(root, "B", row.style);
        b->set_id("b");
        frame();
        const Color base = theme::get_theme_color(row.family);
        auto check = [&](const char* state, Alphas a) {
            // The states change between checks without a frame(). This Update makes RmlUi resolve
            // the styles again; without it the computed values would still be those of the
            // previous state.
            context->Update();
            const Rml::ComputedValues& v = b->get_rml_element()->GetComputedValues();
            const Color border = as_color(v.border_top_color()), background = as_color(v.background_color());
            EXPECT_EQ(border, (Color{base.r, base.g, base.b, uint8_t(a.border)})) << int(row.style) << " " << state;
            EXPECT_EQ(background, (Color{base.r, base.g, base.b, uint8_t(a.background)}))
                << int(row.style) << " " << state;
        };
        check("rest", row.rest);
        move_to(b);
        check("hover", row.lit);
        move_away();
        check("rest again", row.rest);
        // The pointer is already away, so the lit colours can only come from focus.
        focus(b);
        check("focus", row.lit);
        b->blur();
        check("blurred", row.rest);
        b->set_enabled(false);
        check("disabled", row.disabled);
        // Hovered first, then disabled: both states on.
        b->set_enabled(true);
        move_to(b);
        b->set_enabled(false);
        check("hover and disabled", row.lit_disabled);
        // The next button's first check expects the resting colours, so the pointer must not stay
        // where buttons are laid out.
        move_away();
        c.destroy_element(b);
    }
}

TEST_F(LabelButtonTest, DisabledButtonTextIsDimmed) {
    Button* b = c.create_element<Button>(root, "B", ButtonStyle::Primary);
    b->set_enabled(false);
    frame();
    // Only the red, green and blue come from TextDim; the alpha has to be 128 whatever alpha the
    // theme gives that colour.
    const Color dim = theme::get_theme_color(theme::color::TextDim);
    EXPECT_EQ(as_color(b->get_rml_element()->GetComputedValues().color()), (Color{dim.r, dim.g, dim.b, 128}));
}

// The rows lie on both sides of a step in the look: from 48 to 56 the label goes from 20 to 28 px
// and the padding from 12 to 24 (less the borders), while 72 changes nothing but the height.
TEST_F(LabelButtonTest, ButtonSizePicksLabelPaddingAndHeight) {
    const float bw = theme::border_width;
    struct Case {
        int size;
        float label_size; // the label's typography size
        float padding;
    } cases[] = {{32, 18, 12 - 2 * bw}, {48, 20, 12 - 2 * bw}, {56, 28, 24 - 2 * bw}, {72, 28, 24 - 2 * bw}};
    for (const Case& k : cases) {
        Button* b = c.create_element<Button>(root, "Go", ButtonStyle::Primary, k.size);
        frame();
        Rml::Element* e = b->get_rml_element();
        // The border box counts content, padding and borders, so a button of size 56 is expected
        // to measure 56 - 2 * bw from outer edge to outer edge.
        EXPECT_NEAR(e->GetBox().GetSize(Rml::BoxArea::Border).y, k.size - 2 * bw, 0.01f) << k.size;
        EXPECT_NEAR(e->GetBox().GetEdge(Rml::BoxArea::Padding, Rml::BoxEdge::Left), k.padding, 0.01f) << k.size;
        EXPECT_FLOAT_EQ(b->get_label()->get_rml_element()->GetComputedValues().font_size(), k.label_size) << k.size;
        c.destroy_element(b);
    }
}

// Two presses by different routes, a click and the Return key on the focused button, must each run
// both callbacks in the order they were added, hence four entries.
TEST_F(LabelButtonTest, ButtonCallbacksRunInOrderOnEveryPress) {
    Button* b = c.create_element<Button>(root, "Go", ButtonStyle::Success);
    std::vector<std::string> log;
    b->add_pressed_callback([&] { log.push_back("first"); });
    b->add_pressed_callback([&] { log.push_back("second"); });
    frame();
    click(b);
    focus(b);
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first", "second"}));

    b->set_text("Stop");
    // The new text is held back until the next frame, so the label still has the old one.
    EXPECT_EQ(b->get_label()->get_rml_element()->GetInnerRML(), "Go");
    frame();
    EXPECT_EQ(b->get_label()->get_rml_element()->GetInnerRML(), "Stop");
}

// A widget that counts the Updates it receives.
template <typename Widget>
class Counting : public Widget {
public:
    using Widget::Widget;
    // Counts first and then hands the event on, so the widget behaves as it would without the
    // wrapper.
    void process_event(const Event& e) override {
        if (e.type == EventType::Update)
            updates++;
        Widget::process_event(e);
    }
    int updates = 0;
};

// A focused widget asks for another Update when it handles one, which keeps the pulse running;
// without focus the chain ends. The test counts Updates and compares colours to see both.
TEST_F(LabelButtonTest, FocusPulseFollowsTheClockAndStopsAfterBlur) {
    struct Case {
        const char* name;
        // Makes the widget; returns it, its Update count and the colours that pulse.
        std::function<Element*(ContextId, Element*, int**, std::vector<std::function<Color()>>&)> make;
    } cases[] = {
        {"GameOption",
         [](ContextId c, Element* root, int** count, std::vector<std::function<Color()>>& colours) {
             auto* o = c.create_element<Counting<GameOption>>(root, "Start Game", [] {}, GameOptionsMenuLayout::Center);
             *count = &o->updates;
             // A function is collected rather than a colour, because the computed value has to be
             // read anew after each frame.
             colours.push_back([o] { return as_color(o->get_rml_element()->GetComputedValues().color()); });
             return static_cast<Element*>(o);
         }},
        {"Tab (selected: its bar too)",
         [](ContextId c, Element* root, int** count, std::vector<std::function<Color()>>& colours) {
             auto* t = c.create_element<Counting<Tab>>(root, 0, "General", [](int) {});
             t->set_selected(true);
             *count = &t->updates;
             colours.push_back([t] { return as_color(t->get_rml_element()->GetComputedValues().color()); });
             colours.push_back([t] {
                 return as_color(t->get_indicator()->get_rml_element()->GetComputedValues().background_color());
             });
             return static_cast<Element*>(t);
         }},
        {"BindingButton (text and border)",
         [](ContextId c, Element* root, int** count, std::vector<std::function<Color()>>& colours) {
             auto* b = c.create_element<Counting<BindingButton>>(root, "A");
             *count = &b->updates;
             colours.push_back([b] { return as_color(b->get_rml_element()->GetComputedValues().color()); });
             colours.push_back([b] { return as_color(b->get_rml_element()->GetComputedValues().border_top_color()); });
             return static_cast<Element*>(b);
         }},
    };
    for (const Case& k : cases) {
        // make points this at the counter inside the widget, so it is valid only until
        // destroy_element at the end of the pass. The colour functions hold the widget's address
        // too.
        int* updates = nullptr;
        std::vector<std::function<Color()>> colours;
        Element* e = k.make(c, root, &updates, colours);
        frame();
        const int first = *updates; // the one every new element gets
        focus(e);
        for (int64_t t : {0, 100, 375, 600, 750, 1000}) {
            // 2,250,000 is 3000 times 750, so t is also the distance from a multiple of the 750
            // passed to pulse_color_at: 375 lies halfway, 750 is a multiple again and 1000 lies
            // 250 past it.
            now_ms = 2'250'000 + t;
            frame();
            for (const auto& colour : colours)
                EXPECT_EQ(colour(), pulse_color_at(uint64_t(now_ms), 750)) << k.name << " at " << t;
        }
        // The loop ran one frame for each of its six times. Adding a time to the list means
        // raising this number.
        EXPECT_EQ(*updates, first + 6) << k.name << ": one Update per frame";

        focus(root);
        frame(); // the Update the last pulse asked for sees no focus
        // Taken after the frame above, so the last pending Update is already counted and the two
        // frames that follow must add none.
        const int after_blur = *updates;
        frame();
        frame();
        EXPECT_EQ(*updates, after_blur) << k.name << ": no Update is asked for once focus is gone";
        // The clock still stands at 2,251,000. The comparison has meaning only because the pulse
        // colour at that time differs from the resting one.
        for (const auto& colour : colours)
            EXPECT_NE(colour(), pulse_color_at(uint64_t(now_ms), 750)) << k.name << ": back to its resting look";
        c.destroy_element(e);
    }
}

TEST_F(LabelButtonTest, GameOptionPressAndRestingColourAfterFocus) {
    int presses = 0;
    auto* o = c.create_element<GameOption>(root, "Start Game", [&] { presses++; }, GameOptionsMenuLayout::Center);
    frame();
    focus(o);
    frame();
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(presses, 1);
    focus(root);
    frame();
    EXPECT_EQ(as_color(o->get_rml_element()->GetComputedValues().color()),
              theme::get_theme_color(theme::color::TextDim));
    // This replaces the first callback. The click takes presses from 1 to 11; if the old callback
    // still ran, the result would be 12.
    o->set_callback([&] { presses += 10; });
    click(o);
    EXPECT_EQ(presses, 11);
}

TEST_F(LabelButtonTest, GameOptionLayoutAlignsTheTitle) {
    root->set_width(600, Unit::Px);
    struct Case {
        GameOptionsMenuLayout layout;
        // A share of the free space rather than pixels: 0 puts the label at the left padding, 0.5
        // in the middle and 1 against the right padding.
        float expected_left; // of the label inside the 600 px option, minus padding
    } cases[] = {{GameOptionsMenuLayout::Left, 0}, {GameOptionsMenuLayout::Center, 0.5f}, {GameOptionsMenuLayout::Right, 1}};
    for (const Case& k : cases) {
        auto* o = c.create_element<GameOption>(root, "Title", [] {}, k.layout);
        // A fixed width makes the free space independent of the font: 600 - 2 * 16 - 100 = 468, so
        // the label's offset past the padding is 0, 234 or 468.
        o->get_label()->set_width(100, Unit::Px);
        frame();
        const float option_left = o->get_absolute_left(), label_left = o->get_label()->get_absolute_left();
        const float free = 600 - 2 * 16 - 100;
        EXPECT_NEAR(label_left - option_left - 16, free * k.expected_left, 0.5f) << int(k.layout);
        c.destroy_element(o);
    }
}

TEST_F(LabelButtonTest, GameOptionSetTitleShowsAtTheNextFrame) {
    auto* o = c.create_element<GameOption>(root, "Load ROM", [] {}, GameOptionsMenuLayout::Left);
    frame();
    // The title changes while the option has focus, and the frame that shows the new title must
    // leave the focus style on.
    focus(o);
    o->set_title("Start Game");
    EXPECT_EQ(o->get_label()->get_rml_element()->GetInnerRML(), "Load ROM");
    frame();
    EXPECT_EQ(o->get_label()->get_rml_element()->GetInnerRML(), "Start Game");
    EXPECT_EQ(o->get_title(), "Start Game");
    EXPECT_TRUE(o->is_style_enabled("focus"));
}

TEST_F(LabelButtonTest, ImageTakesItsSource) {
    auto* i = c.create_element<Image>(root, "?/mod_api/picture");
    EXPECT_EQ(i->get_rml_element()->GetTagName(), "img");
    EXPECT_EQ(i->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mod_api/picture");
    // The reported type name is not the class name: an Image calls itself ImageView.
    EXPECT_EQ(i->get_type_name(), "ImageView");
}

} // namespace
