// Toggles under the set clock: the thumb in every frame against
// min(target, start + 740 dp/s * t) (and back after a second click), the
// callbacks before the look changes, the colour sets of each state, the sizes
// and the icon toggle's icon opacities.
#include "mavlenui/elements/toggle.h"
#include "widget_fixture.h"

#include <algorithm>
#include <cmath>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

// Gives the tests their readings: thumb_left takes the position set on the element itself, while
// the two colour readers take resolved style values and so run a context update first.
class ToggleTest : public WidgetTest {
protected:
    float thumb_left(Toggle* t) {
        const Rml::Property* p = local(t->get_thumb(), Rml::PropertyId::Left);
        EXPECT_TRUE(p && p->unit == Rml::Unit::DP);
        // A missing property gives -1, which no test expects as a position, so the caller's
        // comparison fails too instead of a null pointer being read.
        return p ? p->Get<float>() : -1;
    }
    Color computed_border(Element* e) {
        context->Update();
        return as_color(e->get_rml_element()->GetComputedValues().border_top_color());
    }
    Color computed_background(Element* e) {
        context->Update();
        return as_color(e->get_rml_element()->GetComputedValues().background_color());
    }
};

// Keeps the theme colour's red, green and blue and replaces its alpha. The tests use 128 of 255,
// about half, for the look of a disabled toggle.
Color with_alpha(theme::color c, uint8_t a) {
    Color out = theme::get_theme_color(c);
    out.a = a;
    return out;
}

TEST_F(ToggleTest, ThumbFollowsTheSpeedModelFrameByFrame) {
    struct Case {
        int32_t large;
        float inset, checked;
    } cases[] = {{0, 6, 34}, {1, 8, 80}, {2, 8, 80}};
    // The first size travels 28 dp, which takes 37.8 ms at 740 dp/s, so it rests by the sixth 7 ms
    // frame. The other two travel 72 dp in 97.3 ms and rest by the fourteenth. Twenty frames
    // therefore cover both the movement and the rest.
    for (const Case& k : cases) {
        auto* t = c.create_element<Toggle>(root, k.large);
        frame();
        EXPECT_FLOAT_EQ(thumb_left(t), k.inset) << "large " << k.large;
        EXPECT_FALSE(t->is_checked());
        click(t);
        ASSERT_TRUE(t->is_checked());
        // The click does not advance the set clock, so this is the moment the movement starts. The
        // first frame is at 7 ms, where the small toggle's thumb should be at 6 + 5.18 = 11.18 dp.
        const int64_t start = now_ms;
        // Frames 7 ms apart until the thumb rests; the position is the model's each time.
        for (int f = 1; f <= 20; f++) {
            now_ms += 7;
            frame();
            // Measured from the start rather than summed per frame, so a toggle that gathers
            // rounding error or skips a step drifts away from it. The min holds the model at the
            // checked position.
            const float model = std::min(k.checked, k.inset + 740.0f * float(now_ms - start) / 1000.0f);
            EXPECT_NEAR(thumb_left(t), model, 1e-3) << "large " << k.large << " frame " << f;
        }
        EXPECT_FLOAT_EQ(thumb_left(t), k.checked);
        // At rest no more Updates are asked for: later frames move nothing.
        now_ms += 500;
        frame();
        EXPECT_FLOAT_EQ(thumb_left(t), k.checked);
    }
}

TEST_F(ToggleTest, SecondClickHalfWayTurnsTheThumbBack) {
    auto* t = c.create_element<Toggle>(root, 0);
    std::vector<bool> calls;
    t->add_checked_callback([&](bool v) { calls.push_back(v); });
    frame();
    click(t);
    now_ms += 20;
    frame(); // 6 + 740 * 0.020 = 20.8 dp
    EXPECT_NEAR(thumb_left(t), 20.8f, 1e-3);
    // This second click comes at the same clock time as the last frame and delivers no Updates, so
    // the thumb must still be at 20.8 dp right after it.
    click(t);
    EXPECT_FALSE(t->is_checked());
    EXPECT_NEAR(thumb_left(t), 20.8f, 1e-3) << "a click leaves the thumb where it is";
    now_ms += 10;
    frame();
    EXPECT_NEAR(thumb_left(t), 20.8f - 7.4f, 1e-3);
    // 100 ms would carry the thumb 74 dp, but 7.4 dp are left from 13.4 down to 6, so this checks
    // that the way back is clamped as well.
    now_ms += 100;
    frame();
    EXPECT_FLOAT_EQ(thumb_left(t), 6);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// The callbacks run while the parts still show the old state.
TEST_F(ToggleTest, CallbacksRunBeforeTheLookChanges) {
    auto* t = c.create_element<Toggle>(root, 0);
    std::vector<std::string> log;
    const Color unchecked_thumb = theme::get_theme_color(theme::color::TextDim);
    // Two callbacks show that each is called and in the order they were added. The index is
    // captured by value because the loop has ended by the time they run; the log is captured by
    // reference and outlives the click.
    for (int i = 0; i < 2; i++)
        t->add_checked_callback([&, i](bool v) {
            log.push_back(std::to_string(i) + (v ? "+" : "-"));
            EXPECT_FALSE(t->is_style_enabled("checked"));
            EXPECT_FALSE(t->get_thumb()->is_style_enabled("checked"));
            EXPECT_EQ(as_color(local(t->get_thumb(), Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>()),
                      unchecked_thumb);
        });
    frame();
    move_away();
    click(t);
    EXPECT_EQ(log, (std::vector<std::string>{"0+", "1+"}));
    EXPECT_TRUE(t->is_style_enabled("checked"));
    // The click left the pointer on the toggle, so it has to move off before the plain checked
    // colours can be read without the hover look.
    move_away();
    EXPECT_EQ(computed_border(t), theme::get_theme_color(theme::color::Primary));
    EXPECT_EQ(computed_background(t->get_thumb()), theme::get_theme_color(theme::color::Primary));

    // Set from code: at once, no callback; the same state does nothing.
    t->set_checked(false);
    // No frame runs between set_checked and this reading, so the thumb must have jumped to 6 dp
    // rather than started a movement.
    EXPECT_FLOAT_EQ(thumb_left(t), 6);
    t->set_checked(false);
    EXPECT_EQ(log.size(), 2u);
}

// The colours of each state of the three parts, from the two colour sets.
TEST_F(ToggleTest, StateColoursOfPillOutlineAndThumb) {
    using theme::color;
    auto* t = c.create_element<Toggle>(root, 0);
    frame();
    Element* outline = t->get_outline();
    Element* thumb = t->get_thumb();
    move_away();
    EXPECT_EQ(computed_border(t), theme::get_theme_color(color::BW50));
    EXPECT_EQ(computed_border(outline), theme::get_theme_color(color::BW50));
    EXPECT_EQ(computed_background(thumb), theme::get_theme_color(color::TextDim));
    move_to(t);
    EXPECT_EQ(computed_background(t), theme::get_theme_color(color::WhiteA5));
    // The pointer is still on the toggle, so this gives the combination of checked and hovered
    // without another move.
    t->set_checked(true);
    EXPECT_EQ(computed_background(t), theme::get_theme_color(color::PrimaryA30)) << "checked and hovered";
    move_away();
    t->set_enabled(false);
    EXPECT_EQ(computed_border(t), with_alpha(color::Primary, 128));
    EXPECT_EQ(computed_border(outline), with_alpha(color::Primary, 128));
    EXPECT_EQ(computed_background(thumb), with_alpha(color::PrimaryD, 128));
    // Disabled: deaf to hover and clicks, no pointer, no focus.
    move_to(t);
    EXPECT_FALSE(t->is_style_enabled("hover"));
    click(t);
    EXPECT_TRUE(t->is_checked());
    context->Update();
    EXPECT_EQ(t->get_rml_element()->GetComputedValues().focus(), Rml::Style::Focus::None);
    // A disabled toggle ignores the pointer but still obeys code: its state changes, and the thumb
    // takes the unchecked colour at the disabled alpha.
    t->set_checked(false);
    EXPECT_EQ(computed_background(thumb), with_alpha(color::TextDim, 128));
}

TEST_F(ToggleTest, IconToggleDimsTheIconOfTheOtherState) {
    using theme::color;
    auto* t = c.create_element<IconToggle>(root, "icons/Cont.svg", "icons/Keyboard.svg", 1);
    frame();
    // An icon without an opacity of its own counts as fully opaque, so a reading of 1 does not
    // tell an unset property from one set to 1.
    auto opacity = [&](Element* e) {
        const Rml::Property* p = local(e, Rml::PropertyId::Opacity);
        return p ? p->Get<float>() : 1.0f;
    };
    // A new toggle is unchecked but dims neither icon. The right one drops to 0.5 after a change
    // back to unchecked, as the end of this test shows.
    EXPECT_EQ(opacity(t->get_left_icon()), 1.0f);
    EXPECT_EQ(opacity(t->get_right_icon()), 1.0f);
    move_away();
    EXPECT_EQ(computed_border(t), theme::get_theme_color(color::Secondary));
    EXPECT_EQ(computed_background(t->get_thumb()), theme::get_theme_color(color::Secondary));
    // Icons: 40 dp, 16 dp from the ends, white.
    context->Update();
    // The box size is in pixels, so comparing it with 40 dp relies on a density ratio of 1. It
    // also needs the update above to have laid the icon out.
    EXPECT_FLOAT_EQ(t->get_left_icon()->get_rml_element()->GetBox().GetSize().x, 40);
    EXPECT_FLOAT_EQ(local(t->get_left_icon(), Rml::PropertyId::Left)->Get<float>(), 16);
    EXPECT_FLOAT_EQ(local(t->get_right_icon(), Rml::PropertyId::Right)->Get<float>(), 16);

    click(t);
    EXPECT_EQ(opacity(t->get_left_icon()), 0.5f);
    EXPECT_EQ(opacity(t->get_right_icon()), 1.0f);
    move_away();
    EXPECT_EQ(computed_border(t), theme::get_theme_color(color::Primary));
    t->set_checked(false);
    EXPECT_EQ(opacity(t->get_left_icon()), 1.0f);
    EXPECT_EQ(opacity(t->get_right_icon()), 0.5f);
    // 8 dp is the resting inset of this size, and it is reached without a frame because the state
    // was set from code.
    EXPECT_FLOAT_EQ(t->get_thumb_position(), 8);
}

} // namespace
