// The slider against a Python model written from its description
// (slider_model.py: value from the pointer, snapping halves away from zero
// counted from 0, keyboard steps, the handle position and the three texts
// with Python's % as the printf oracle), over the listed cases and random
// ones; presses go through the engine's event path on the laid-out bar.
#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/slider.h"
#include "widget_fixture.h"

#include <RmlUi/Core/Dictionary.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <random>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

struct Op {
    enum Kind { Set, Press, Step } kind;
    double amount; // the value, the bar fraction of a press (may lie outside 0..1), or the step direction
};

struct Scenario {
    SliderType type;
    int32_t precision;
    double min, max, step;
    std::vector<Op> ops;
};

std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class SliderTest : public WidgetTest {
protected:
    Slider* make(const Scenario& s) {
        auto* slider = c.create_element<Slider>(root, s.type);
        slider->set_min_value(s.min);
        slider->set_max_value(s.max);
        slider->set_step_value(s.step);
        slider->set_precision(s.precision);
        slider->add_value_changed_callback([this](double v) { notified.push_back(v); });
        frame();
        return slider;
    }
    std::string shown_text(Slider* slider) {
        frame();
        return slider->get_value_label()->get_rml_element()->GetInnerRML();
    }
    float handle_left(Slider* slider) {
        const Rml::Property* p = local(slider->get_handle(), Rml::PropertyId::Left);
        EXPECT_TRUE(p && p->unit == Rml::Unit::PERCENT);
        return p ? p->Get<float>() : -1;
    }
    // A left-button press on the bar at an x given as a fraction of its width,
    // through the engine's dispatch (the handle and track send theirs the same way).
    void press_bar(Slider* slider, double fraction, nlohmann::json& op) {
        Clickable* bar = slider->get_bar();
        const float left = bar->get_absolute_left();
        const float width = bar->get_client_width();
        const float x = float(left + fraction * width);
        Rml::Dictionary p;
        p["mouse_x"] = x;
        p["mouse_y"] = bar->get_absolute_top() + 1.0f;
        p["button"] = 0;
        as_frame([&] { bar->get_rml_element()->DispatchEvent("mousedown", p); });
        op = {"press", x, left, width};
    }

    // Runs every scenario on a real slider and through the model; compares
    // after each operation.
    void check(const std::vector<Scenario>& scenarios) {
        nlohmann::json queries = nlohmann::json::array();
        struct Seen {
            double value;
            std::string text;
            float left;
            std::vector<double> notified;
        };
        std::vector<std::vector<Seen>> seen;
        for (const Scenario& s : scenarios) {
            Slider* slider = make(s);
            nlohmann::json ops = nlohmann::json::array();
            std::vector<Seen> states;
            for (const Op& op : s.ops) {
                notified.clear();
                nlohmann::json q;
                switch (op.kind) {
                case Op::Set:
                    slider->set_value(op.amount);
                    q = {"set", op.amount};
                    break;
                case Op::Press: press_bar(slider, op.amount, q); break;
                case Op::Step:
                    slider->process_event(Event{EventType::Navigate,
                                                EventNavigate{op.amount > 0 ? NavDirection::Right : NavDirection::Left}});
                    q = {"step", int(op.amount)};
                    break;
                }
                ops.push_back(q);
                states.push_back({slider->get_value(), shown_text(slider), handle_left(slider), notified});
            }
            seen.push_back(states);
            queries.push_back({{"type", int(s.type)}, {"precision", s.precision}, {"min", s.min}, {"max", s.max},
                               {"step", s.step}, {"ops", ops}});
        }
        const std::string path = ::testing::TempDir() + "slider_queries.json";
        std::ofstream(path) << queries.dump();
        const std::string out = run_command(std::string(SLIDER_MODEL) + " " + path);
        const nlohmann::json expected = nlohmann::json::parse(out, nullptr, false);
        ASSERT_TRUE(expected.is_array()) << out;
        ASSERT_EQ(expected.size(), scenarios.size());
        for (size_t i = 0; i < scenarios.size(); i++) {
            for (size_t k = 0; k < seen[i].size(); k++) {
                const nlohmann::json& e = expected[i][k];
                const std::string where = "scenario " + std::to_string(i) + " op " + std::to_string(k) + " " +
                                          queries[i]["ops"][k].dump() + " in " + queries[i].dump().substr(0, 120);
                EXPECT_EQ(seen[i][k].value, e["value"].get<double>()) << where;
                EXPECT_EQ(seen[i][k].text, e["text"].get<std::string>()) << where;
                EXPECT_FLOAT_EQ(seen[i][k].left, e["left"].get<float>()) << where;
                EXPECT_EQ(seen[i][k].notified, e["notified"].get<std::vector<double>>()) << where;
            }
        }
    }

    std::vector<double> notified;
};

TEST_F(SliderTest, ListedCasesAgreeWithTheModel) {
    using T = SliderType;
    check({
        {T::Percent, 0, 0, 100, 0, {{Op::Set, 50}}},                       // new: 50%, middle, no callback
        {T::Double, 2, 0, 100, 0, {{Op::Set, 0.5}}},                       // 0.50
        {T::Integer, 0, 0, 100, 0, {{Op::Set, 7.9}}},                      // 7
        {T::Percent, 0, 0, 100, 0, {{Op::Set, -0.5}}},                     // 0%, handle at the left end
        {T::Double, 2, 0, 1, 0.25, {{Op::Set, 0.3}}},                      // snaps to 0.25 silently
        {T::Integer, 0, 0, 100, 5, {{Op::Set, 0}, {Op::Step, -1}, {Op::Step, +1}}}, // min stays; 5 once
        {T::Double, 1, 1, 10, 2, {{Op::Set, 2.9}}},                        // snapping counts from 0: 2
        {T::Integer, 0, 0, 10, 4, {{Op::Press, 1.4}}},                     // beyond the end: 12, handle right
        {T::Integer, 0, 0, 10, 4, {{Op::Press, -0.3}, {Op::Press, 0.5}}},  // left end 0, then 5/4 -> 4
        {T::Double, 3, -5, 5, 0, {{Op::Press, 0.25}, {Op::Step, +1}}},     // step 0: no change
        {T::Integer, 0, 0, 100, 2.5, {{Op::Set, 1.25}, {Op::Set, -1.25}}}, // halves away from zero: 2.5, -2.5
        {T::Double, 0, 0, 100, 0, {{Op::Set, 2.5}, {Op::Set, 3.5}}},       // printf rounds to even: 2, 4
        {T::Integer, 0, 0, 100, 7, {{Op::Set, 98}, {Op::Step, +1}}},       // 98 -> 98 (14 steps); +7 clamps to 100, snaps 98
    });
}

TEST_F(SliderTest, RandomCasesAgreeWithTheModel) {
    std::mt19937 rng(20261228);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::vector<Scenario> scenarios;
    for (int n = 0; n < 40; n++) {
        Scenario s;
        s.type = SliderType(rng() % 3);
        s.precision = int32_t(rng() % 5);
        s.min = std::round(uniform(-100, 100) * 8) / 8;
        s.max = s.min + std::round(uniform(0.5, 200) * 8) / 8;
        const double steps[] = {0, 0.1, 0.25, 1, 5, std::round(uniform(0.05, 20) * 100) / 100};
        s.step = steps[rng() % 6];
        for (int k = 0; k < 10; k++) {
            switch (rng() % 3) {
            case 0: s.ops.push_back({Op::Set, uniform(s.min - 20, s.max + 20)}); break;
            case 1: s.ops.push_back({Op::Press, uniform(-0.2, 1.2)}); break;
            default: s.ops.push_back({Op::Step, (rng() & 1) ? 1.0 : -1.0}); break;
            }
        }
        scenarios.push_back(s);
    }
    check(scenarios);
}

// The range, step and precision only take effect with the next value.
TEST_F(SliderTest, RangeChangesWaitForTheNextValue) {
    auto* slider = c.create_element<Slider>(root, SliderType::Integer);
    frame();
    EXPECT_FLOAT_EQ(handle_left(slider), 50);
    slider->set_max_value(200);
    EXPECT_FLOAT_EQ(handle_left(slider), 50);
    slider->set_value(100);
    EXPECT_FLOAT_EQ(handle_left(slider), 50) << "100 of 0..200";
    EXPECT_EQ(shown_text(slider), "100");
    slider->set_value(150);
    EXPECT_FLOAT_EQ(handle_left(slider), 75);
    // The input value is the double alternative; unsigned and float set it too.
    EXPECT_EQ(std::get<double>(slider->get_input_value()), 150.0);
    slider->set_input_value(uint32_t(20));
    EXPECT_EQ(slider->get_value(), 20.0);
    slider->set_input_value(2.5f);
    EXPECT_EQ(slider->get_value(), 2.5);
    slider->set_input_value(std::monostate{});
    EXPECT_EQ(slider->get_value(), 2.5);
}

// Pressing the handle focuses the slider and sets the value through the
// track; disabled, the handle is BW25 at once and nothing answers the pointer.
TEST_F(SliderTest, HandlePressFocusesAndDisabledHandleIsBW25) {
    auto* slider = c.create_element<Slider>(root, SliderType::Integer);
    slider->set_id("s");
    int calls = 0;
    slider->add_value_changed_callback([&](double) { ++calls; });
    std::vector<bool> focus_log;
    slider->set_focus_callback([&](bool f) { focus_log.push_back(f); });
    frame();
    Clickable* h = slider->get_handle();
    Rml::Vector2i p = centre(h);
    as_frame([&] {
        context->ProcessMouseMove(p.x + 3, p.y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(focused_id(), "s");
    EXPECT_EQ(focus_log, std::vector<bool>{true});
    EXPECT_EQ(calls, 1) << "3 px right of the middle is a new value, set once through the track";
    EXPECT_GT(slider->get_value(), 50.0);

    // Focused: the handle pulses under the clock.
    frame();
    const Rml::Property* bg = local(h, Rml::PropertyId::BackgroundColor);
    ASSERT_NE(bg, nullptr);
    const Color pulse = pulse_color_at(uint64_t(now_ms), 750);
    EXPECT_EQ(as_color(bg->Get<Rml::Colourb>()), pulse);

    slider->set_enabled(false);
    EXPECT_EQ(as_color(local(h, Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>()),
              theme::get_theme_color(theme::color::BW25));
    frame();
    EXPECT_EQ(as_color(local(h, Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>()),
              theme::get_theme_color(theme::color::BW25));
    const double before = slider->get_value();
    click(slider->get_bar());
    EXPECT_EQ(slider->get_value(), before);
    EXPECT_EQ(calls, 1);
}

} // namespace
