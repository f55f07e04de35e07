// Clickables, icon buttons and binding buttons laid out by the engine:
// which pointer input reaches which callbacks, the icon sizes and colours,
// and the binding button's looks, with the recording dot under a set clock
// against a Python model of its sine.
#include "mavlenui/app_paths.h"
#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/icon_button.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Transform.h>

#include <cstdio>
#include <sstream>

using namespace mavlenui;

namespace {

class ClickableIconBindingTest : public widget_test::WidgetTest {};

// Each row gets a fresh Clickable with all three callbacks attached, so a callback that should
// stay silent is checked as well.
TEST_F(ClickableIconBindingTest, ClickableCallbacksByInput) {
    struct Case {
        const char* name;
        bool draggable;
        std::function<void(ClickableIconBindingTest&, Clickable*)> input;
        // Compared entry by entry only for rows that aren't draggable; the draggable row goes
        // through the phase checks in the loop instead.
        std::vector<std::string> expected;
    } cases[] = {
        {"left click", false,
         [](ClickableIconBindingTest& t, Clickable* k) { t.click(k, 0); },
         {"pressed", "clicked"}},
        {"right button", false, [](ClickableIconBindingTest& t, Clickable* k) { t.click(k, 1); }, {}},
        {"middle button", false, [](ClickableIconBindingTest& t, Clickable* k) { t.click(k, 2); }, {}},
        {"release only", false,
         [](ClickableIconBindingTest& t, Clickable* k) {
             // The pointer is over the element first, so the missing press is the only reason that
             // nothing fires.
             t.move_to(k);
             t.as_frame([&] { t.context->ProcessMouseButtonUp(0, 0); });
         },
         {}},
        {"drag of a draggable", true,
         [](ClickableIconBindingTest& t, Clickable* k) {
             Rml::Vector2i p = t.centre(k);
             t.as_frame([&] {
                 t.context->ProcessMouseMove(p.x, p.y, 0);
                 t.context->ProcessMouseButtonDown(0, 0);
                 // The pointer ends 40 px right of and 12 px below the centre. The element is 200
                 // by 60, reaching 100 and 30 px from its centre, so the release is still inside
                 // and counts as a click.
                 for (int i = 1; i <= 4; i++)
                     t.context->ProcessMouseMove(p.x + 10 * i, p.y + 3 * i, 0);
                 t.context->ProcessMouseButtonUp(0, 0);
             });
         },
         // Released over the element: the engine clicks it before the drag ends.
         {"pressed", "drag 1", "drag 2", "drag 2", "drag 2", "drag 2", "clicked", "drag 3"}},
        {"drag of a plain clickable", false,
         [](ClickableIconBindingTest& t, Clickable* k) {
             Rml::Vector2i p = t.centre(k);
             t.as_frame([&] {
                 t.context->ProcessMouseMove(p.x, p.y, 0);
                 t.context->ProcessMouseButtonDown(0, 0);
                 // Moves up to 40 px sideways and stays inside. The drag callback is attached here
                 // too, and must not run.
                 for (int i = 1; i <= 4; i++)
                     t.context->ProcessMouseMove(p.x + 10 * i, p.y, 0);
                 t.context->ProcessMouseButtonUp(0, 0);
             });
         },
         {"pressed", "clicked"}},
    };
    for (const Case& k : cases) {
        auto* clickable = c.create_element<Clickable>(root, k.draggable);
        clickable->set_width(200, Unit::Px);
        clickable->set_height(60, Unit::Px);
        std::vector<std::string> log;
        clickable->add_pressed_callback([&](float, float) { log.push_back("pressed"); });
        clickable->add_clicked_callback([&](float, float) { log.push_back("clicked"); });
        clickable->add_dragged_callback([&](float, float, DragPhase p) { log.push_back("drag " + std::to_string(int(p))); });
        // Lays the element out, so that its centre can be measured for the input.
        frame();
        k.input(*this, clickable);
        if (k.draggable) {
            // One Start, Moves, one End; the number of Moves is the engine's.
            std::vector<std::string> phases;
            // rfind with position 0 is a starts-with test; it picks the drag entries out of the
            // mixed log.
            for (const std::string& e : log)
                if (e.rfind("drag ", 0) == 0)
                    phases.push_back(e);
            // Stops the test on a short log, which also keeps front, back and the size - 2 index
            // below valid.
            ASSERT_GE(phases.size(), 3u) << k.name;
            EXPECT_EQ(phases.front(), "drag 1") << k.name;
            EXPECT_EQ(phases.back(), "drag 3") << k.name;
            // Skips the first and last entries: with six phases it checks indices 1 to 4.
            for (size_t i = 1; i + 1 < phases.size(); i++)
                EXPECT_EQ(phases[i], "drag 2") << k.name;
            EXPECT_EQ(log.front(), "pressed") << k.name;
            EXPECT_EQ(log[log.size() - 2], "clicked") << k.name;
        } else {
            EXPECT_EQ(log, k.expected) << k.name;
        }
        // Takes the pointer off before the next row. The callbacks refer to this pass's log, so
        // the clickable is destroyed while that log still exists.
        move_away();
        c.destroy_element(clickable);
    }
}

TEST_F(ClickableIconBindingTest, DragCallbacksRunInOrderWithTheSamePayload) {
    auto* clickable = c.create_element<Clickable>(root, true);
    clickable->set_width(200, Unit::Px);
    clickable->set_height(60, Unit::Px);
    std::vector<std::string> log;
    // The name is captured by value because the loop variable changes, the log by reference
    // because both callbacks share it.
    for (const char* name : {"first", "second"})
        clickable->add_dragged_callback([&log, name](float x, float y, DragPhase p) {
            log.push_back(std::string(name) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                          std::to_string(int(p)));
        });
    frame();
    Rml::Vector2i p = centre(clickable);
    as_frame([&] {
        context->ProcessMouseMove(p.x, p.y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseMove(p.x + 40, p.y + 5, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    // Two callbacks times at least a start and an end make four entries. An odd count would mean
    // that one callback missed a phase.
    ASSERT_GE(log.size(), 4u);
    ASSERT_EQ(log.size() % 2, 0u);
    for (size_t i = 0; i < log.size(); i += 2) {
        // "first " has 6 characters and "second " has 7, so cutting them off leaves just the
        // coordinates and phase, such as "12,5 2", to compare.
        EXPECT_EQ(log[i].substr(0, 6), "first ");
        EXPECT_EQ(log[i + 1].substr(0, 7), "second ");
        EXPECT_EQ(log[i].substr(6), log[i + 1].substr(7)) << "same coordinates and phase";
    }
}

TEST_F(ClickableIconBindingTest, IconButtonSizesAndIconColours) {
    const float bw = theme::border_width;
    struct Case {
        int size;
        float icon;
    } cases[] = {{20, 16}, {32, 24}, {56, 32}, {72, 40}};
    for (const Case& k : cases) {
        auto* b = c.create_element<IconButton>(root, "icons/Trash.svg", ButtonStyle::Danger, k.size);
        frame();
        const Rml::Vector2f box = b->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border);
        // The box measured here includes the border and is still two border widths smaller than
        // the nominal size. With a border of 1, a 56 button would measure 54 with a corner radius
        // of 27, which makes it a circle.
        EXPECT_NEAR(box.x, k.size - 2 * bw, 0.01f) << k.size;
        EXPECT_NEAR(box.y, k.size - 2 * bw, 0.01f) << k.size;
        EXPECT_NEAR(b->get_rml_element()->GetComputedValues().border_top_left_radius(), (k.size - 2 * bw) / 2, 0.01f);
        // The icon's own width (in the 20 dp button it shrinks to the content box).
        const Rml::Property* width = b->get_svg()->get_rml_element()->GetLocalProperty(Rml::PropertyId::Width);
        ASSERT_NE(width, nullptr);
        EXPECT_FLOAT_EQ(width->Get<float>(), k.icon) << k.size;
        EXPECT_EQ(b->get_svg()->get_rml_element()->GetAttribute<Rml::String>("src", ""),
                  get_asset_source("icons/Trash.svg"));
        c.destroy_element(b);
    }

    // A pointer left over the new button would give it the hover colours instead of those at rest.
    move_away();
    auto* b = c.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Basic, 56);
    std::vector<int> order;
    for (int i = 0; i < 3; i++)
        b->add_pressed_callback([&order, i] { order.push_back(i); });
    frame();
    // Hover and focus change the style only once the context updates, so each reading updates
    // first.
    auto icon = [&] {
        context->Update();
        return as_color(b->get_svg()->get_rml_element()->GetComputedValues().image_color());
    };
    const Color dim = theme::get_theme_color(theme::color::TextDim), text = theme::get_theme_color(theme::color::Text);
    const Color elevated = theme::get_theme_color(theme::color::Elevated);
    EXPECT_EQ(icon(), dim);
    EXPECT_EQ(as_color(b->get_rml_element()->GetComputedValues().background_color()).a, 0) << "Basic at rest";
    move_to(b);
    EXPECT_EQ(icon(), text);
    EXPECT_EQ(as_color(b->get_rml_element()->GetComputedValues().background_color()), elevated);
    click(b);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    move_away();
    EXPECT_EQ(icon(), text) << "the click left focus inside it";
    // Hover and focus each light the icon on their own, so it dims only when both are gone.
    focus(root);
    EXPECT_EQ(icon(), dim);
    focus(b);
    EXPECT_EQ(icon(), text);
    // Disabled right after taking focus, the icon goes back to the dim colour.
    b->set_enabled(false);
    EXPECT_EQ(icon(), dim);
}

// A Python model of the dot's scale, written from the pulse's formula with
// the time converted to a 32-bit float and the sums in 32-bit floats.
std::vector<float> python_scales(const std::vector<int64_t>& times) {
    // Writes a small script that prints one scale per time, runs it and reads the numbers back in
    // order.
    std::ostringstream program;
    program << "import numpy as np\nf = np.float32\nfor t in [";
    for (int64_t t : times)
        program << t << ",";
    // The scale is 0.85 + 0.075 * sin, so it runs from 0.775 to 0.925 over 1500 ms. The 32-bit
    // steps matter: at 3,000,000 ms the sine's argument is about 12566, where neighbouring floats
    // lie about 0.001 apart, so a 64-bit model would miss the test's 1e-6 tolerance. Nine digits
    // carry a 32-bit float through text without loss.
    program << "]:\n    s = np.sin(f(2) * f(3.14159) * f(t) / f(1500))\n"
               "    print('%.9g' % (f(1) - f(0.15) + f(0.15) * f(0.5) * s))\n";
    const std::string path = ::testing::TempDir() + "dot_scale.py";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(program.str().c_str(), f);
    std::fclose(f);
    std::vector<float> out;
    FILE* pipe = popen(("/usr/bin/python3 " + path).c_str(), "r");
    float v;
    // If the pipe can't be opened or the script prints nothing, the result is empty and the
    // caller's size check fails.
    while (pipe && std::fscanf(pipe, "%f", &v) == 1)
        out.push_back(v);
    if (pipe)
        pclose(pipe);
    return out;
}

// Reads the horizontal factor of the first 2D scale set on the dot itself. Without one it returns
// 1, which lies outside the pulse's range, so a dot that isn't animated fails the bounds check.
float dot_scale(Element* dot) {
    const Rml::Property* p = dot->get_rml_element()->GetLocalProperty(Rml::PropertyId::Transform);
    if (!p)
        return 1.0f;
    auto transform = p->Get<Rml::TransformPtr>();
    for (const Rml::TransformPrimitive& prim : transform->GetPrimitives())
        if (prim.type == Rml::TransformPrimitive::SCALE2D)
            return prim.scale_2d.values[0];
    return 1.0f;
}

TEST_F(ClickableIconBindingTest, BindingButtonLooksAndRecordingDot) {
    auto* b = c.create_element<BindingButton>(root, "UNKNOWN");
    b->set_width(200, Unit::Px);
    int presses = 0;
    b->add_pressed_callback([&] { presses++; });
    frame();
    // An element can be hidden by its display or by zero opacity, so both are checked after a
    // style update.
    auto shown = [&](Element* e) {
        context->Update();
        return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None &&
               e->get_rml_element()->GetComputedValues().opacity() > 0;
    };
    EXPECT_FALSE(shown(b->get_text_element()));
    EXPECT_TRUE(shown(b->get_question_icon()));

    struct Look {
        const char* binding;
        bool glyph, question;
    } looks[] = {{"\u21A7", true, false}, {"F13", true, false}, {"", true, false}, {"UNKNOWN", false, true}};
    for (const Look& l : looks) {
        // One button goes through all the bindings in turn, so each row also checks the change
        // from the look before it.
        b->set_binding(l.binding);
        frame();
        EXPECT_EQ(shown(b->get_text_element()), l.glyph) << l.binding;
        EXPECT_EQ(shown(b->get_question_icon()), l.question) << l.binding;
        EXPECT_EQ(b->get_text_element()->get_rml_element()->GetInnerRML(), l.glyph ? l.binding : "") << l.binding;
    }
    EXPECT_EQ(b->get_text_element()->get_rml_element()->GetComputedValues().font_family(), "promptfont");

    // The loop ended on UNKNOWN, which hides the text anyway. With a known binding, hidden text
    // below can only come from recording.
    b->set_binding("\u21A7");
    frame();
    click(b);
    EXPECT_EQ(presses, 1);
    // The test never set this state itself: the click both ran the callback and started recording.
    EXPECT_TRUE(b->get_is_binding());
    EXPECT_FALSE(shown(b->get_text_element()));
    EXPECT_FALSE(shown(b->get_question_icon()));
    EXPECT_TRUE(shown(b->get_recording_overlay()));

    std::vector<int64_t> times;
    std::vector<float> scales;
    // 13 samples, from 0 to 1500 ms, cover one full period in twelfths and return to its start.
    for (int64_t t = 0; t < 1600; t += 125) {
        // 3,000,000 is 2000 whole periods, so t = 0 starts close to 0.85, t = 375 is near the top
        // at 0.925 and t = 1125 near the bottom at 0.775. The clock has to be set before the frame
        // that reads it.
        now_ms = 3'000'000 + t;
        frame();
        // Stores the full clock value, not t, so the model meets the same float rounding.
        times.push_back(now_ms);
        scales.push_back(dot_scale(b->get_recording_dot()));
    }
    const std::vector<float> model = python_scales(times);
    // Also stops the test if Python gave no output, before the loop indexes both lists.
    ASSERT_EQ(model.size(), scales.size());
    for (size_t i = 0; i < model.size(); i++) {
        // Two float sines of one argument may differ in the last bit.
        EXPECT_NEAR(scales[i], model[i], 1e-6) << "t=" << times[i];
        EXPECT_GE(scales[i], 0.775f - 1e-5f);
        EXPECT_LE(scales[i], 0.925f + 1e-5f);
    }

    // A second press runs the callbacks again and ends the look.
    click(b);
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(b->get_is_binding());
    frame();
    EXPECT_TRUE(shown(b->get_text_element()));
    EXPECT_FALSE(shown(b->get_recording_overlay()));

    // The owner ends it the same way; an UNKNOWN binding brings the question mark back.
    b->set_is_binding(true);
    // The binding changes while recording is on; the look that follows is taken from the new
    // binding, not from the one held when recording began.
    b->set_binding("UNKNOWN");
    b->set_is_binding(false);
    frame();
    EXPECT_TRUE(shown(b->get_question_icon()));
    EXPECT_FALSE(shown(b->get_text_element()));

    b->set_enabled(false);
    frame();
    click(b);
    // The count stays at 2, so the click on the disabled button reached no callback.
    EXPECT_EQ(presses, 2);
    EXPECT_FLOAT_EQ(b->get_rml_element()->GetComputedValues().opacity(), 0.5f);
}

} // namespace
