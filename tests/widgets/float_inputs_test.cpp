// Mods pass any float through the input-value natives. Built with
// -fsanitize=float-cast-overflow (which GCC's "undefined" leaves out) over
// the core's element conversions, the radio and the slider, so a conversion
// of NaN, an infinity or a huge value to an integer stops the test: NaN
// changes nothing, out-of-range values saturate. A slider whose range has no
// width shows its handle at the left end, and a press on a bar of no width
// changes nothing.
#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "widget_fixture.h"

#include <RmlUi/Core/Dictionary.h>

#include <cmath>
#include <limits>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class FloatInputsTest : public WidgetTest {
protected:
    std::string text_of(Slider* s) {
        frame();
        return s->get_value_label()->get_rml_element()->GetInnerRML();
    }
    float handle_left(Slider* s) { return local(s->get_handle(), Rml::PropertyId::Left)->Get<float>(); }
};

struct Valued : Element {
    ElementValue value;
    Valued(ResourceId id, Element* p, ElementValue v) : Element(id, p, 0, "div", false), value(v) {}
    ElementValue get_input_value() override { return value; }
};

TEST_F(FloatInputsTest, CoreUnsignedValueSaturates) {
    struct Case {
        ElementValue value;
        uint32_t expected;
    } cases[] = {
        {2.9f, 2},        {7.99, 7},          {nan, 0},          {double(nan), 0},    {inf, 4294967295u},
        {-inf, 0},        {1e20f, 4294967295u}, {-1.0f, 0},      {-0.9, 0},           {4294967295.0, 4294967295u},
        {4294967296.0, 4294967295u}, {1e300, 4294967295u}, {uint32_t(9), 9},
    };
    for (const Case& k : cases) {
        auto* e = c.create_element<Valued>(root, k.value);
        EXPECT_EQ(e->get_input_value_u32(), k.expected) << k.value.index();
    }
}

TEST_F(FloatInputsTest, RadioIndexFromAnyFloat) {
    auto* radio = c.create_element<Radio>(root);
    for (const char* l : {"a", "b", "c"})
        radio->add_option(l);
    struct Case {
        ElementValue value;
        uint32_t index;
    } cases[] = {
        {2.9f, 2}, {nan, 2}, {double(nan), 2}, {-5.0f, 0}, {inf, 4294967295u}, {1.5, 1}, {1e30f, 4294967295u},
        {-inf, 0}, {1e300, 4294967295u},
    };
    for (const Case& k : cases) {
        radio->set_input_value(k.value);
        EXPECT_EQ(radio->get_index(), k.index);
    }
}

TEST_F(FloatInputsTest, SliderStepsAndTextsFromAnyFloat) {
    struct Case {
        SliderType type;
        double step, value;
        std::string text; // "" when the value stays
        double stored;
    } cases[] = {
        {SliderType::Integer, 0, nan, "", 50},
        {SliderType::Integer, 0, inf, "2147483647", inf},
        {SliderType::Integer, 0, -inf, "-2147483648", -inf},
        {SliderType::Percent, 0, 1e300, "2147483647%", 1e300},
        {SliderType::Percent, 0, -3e9, "-2147483648%", -3e9},
        {SliderType::Double, 0, inf, "inf", inf},
        {SliderType::Integer, 1e-300, 1e10, "0", 2147483647 * 1e-300},          // the step count saturates
        {SliderType::Integer, 2, inf, "2147483647", 2147483647.0 * 2},         // inf / 2 steps: the most
        {SliderType::Integer, double(nan), 10, "", 50},                        // a NaN step changes nothing
        {SliderType::Integer, double(inf), 10, "", 50},                        // 0 steps of inf: NaN, nothing
        {SliderType::Integer, 4, -inf, "-2147483648", -2147483648.0 * 4},
    };
    for (const Case& k : cases) {
        auto* s = c.create_element<Slider>(root, k.type);
        s->set_step_value(k.step);
        s->set_value(k.value);
        EXPECT_EQ(text_of(s), k.text.empty() ? std::string("50") : k.text) << k.value << " step " << k.step;
        EXPECT_EQ(s->get_value(), k.stored) << k.value << " step " << k.step;
        EXPECT_FALSE(std::isnan(handle_left(s)));
    }
    // Through the input value, as the natives pass it.
    auto* s = c.create_element<Slider>(root, SliderType::Integer);
    s->set_input_value(nan);
    EXPECT_EQ(s->get_value(), 50);
    s->set_input_value(inf);
    EXPECT_EQ(s->get_input_value_u32(), 4294967295u);
    EXPECT_EQ(text_of(s), "2147483647");
    // A huge precision shows the 31 characters a modest one shows.
    auto* d = c.create_element<Slider>(root, SliderType::Double);
    d->set_precision(2147483647);
    d->set_value(0.1);
    EXPECT_EQ(text_of(d), std::string("0.1000000000000000055511151231257827").substr(0, 31));
}

// A range of no width: the handle at the left end; a press on a bar of no
// width changes nothing. No NaN reaches the handle, the text or a callback.
TEST_F(FloatInputsTest, EmptyRangeAndEmptyBar) {
    auto* s = c.create_element<Slider>(root, SliderType::Double);
    std::vector<double> seen;
    s->add_value_changed_callback([&](double v) { seen.push_back(v); });
    s->set_min_value(5);
    s->set_max_value(5);
    s->set_value(7);
    EXPECT_EQ(handle_left(s), 0.0f);
    s->set_value(3);
    EXPECT_EQ(handle_left(s), 0.0f);
    frame();
    // A press on the laid-out bar: the range gives the minimum.
    auto press = [&](float fraction) {
        Clickable* bar = s->get_bar();
        Rml::Dictionary p;
        p["mouse_x"] = bar->get_absolute_left() + fraction * bar->get_client_width();
        p["mouse_y"] = bar->get_absolute_top();
        p["button"] = 0;
        as_frame([&] { bar->get_rml_element()->DispatchEvent("mousedown", p); });
    };
    press(0.7f);
    EXPECT_EQ(s->get_value(), 5);
    EXPECT_EQ(seen, std::vector<double>{5});
    // No width at all: nothing changes.
    s->set_max_value(10);
    s->get_bar()->set_flex_grow(0);
    s->get_bar()->set_width(0, Unit::Px);
    frame();
    ASSERT_EQ(s->get_bar()->get_client_width(), 0.0f);
    press(0.5f);
    EXPECT_EQ(s->get_value(), 5);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(text_of(s), "5");
}

} // namespace
