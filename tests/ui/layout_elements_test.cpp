// The layout and border elements, laid out by the engine: where borders sit
// around their parent, what the scroll container sets per direction, and the
// focus ring following its parent's "focus" state frame by frame.
#include "context_fixture.h"
#include "mavlenui/layout_elements.h"

using namespace mavlenui;

namespace {

class LayoutElementsTest : public ui_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        saved_border_width = theme::border_width;
        c = create_context();
        c.open();
        c.get_document()->Show();
        parent = c.create_element<Element>(c.get_root_element(), 0u, "div", false);
        parent->set_position(Position::Relative);
        parent->set_left(200, Unit::Px);
        parent->set_top(100, Unit::Px);
        parent->set_width(80, Unit::Px);
        parent->set_height(40, Unit::Px);
    }
    void TearDown() override {
        theme::set_border_width(saved_border_width);
        try_close_current_context();
        ContextTest::TearDown();
    }
    // The border element's border box relative to the parent's border box:
    // how far it reaches out on the left and top, and its border width.
    struct Placement {
        float out_left, out_top, border;
    };
    Placement placement(Element* e) {
        context->Update();
        Rml::Vector2f p = parent->get_rml_element()->GetAbsoluteOffset(Rml::BoxArea::Border);
        Rml::Vector2f b = e->get_rml_element()->GetAbsoluteOffset(Rml::BoxArea::Border);
        float w = e->get_rml_element()->GetBox().GetEdge(Rml::BoxArea::Border, Rml::BoxEdge::Left);
        return {p.x - b.x, p.y - b.y, w};
    }
    float saved_border_width = 0;
    ContextId c;
    Element* parent = nullptr;
};

TEST_F(LayoutElementsTest, PseudoBorderPlacement) {
    theme::set_border_width(2);
    struct Case {
        bool inner;
        float width, gap;
        float out, border; // reach beyond the parent's edge (negative: inside), border width
    } cases[] = {
        {false, 3, 1, 4, 3},  // outside: w + gap
        {true, 3, 1, -3, 3},  // inside by w, gap unused
        {false, 0, 1, 3, 2},  // width 0: the theme's width for border and inset
        {true, -5, 0, -2, 2}, // negative too
    };
    for (const Case& k : cases) {
        auto* b = c.create_element<PseudoBorder>(parent, k.inner, k.width, k.gap);
        Placement p = placement(b);
        EXPECT_FLOAT_EQ(p.out_left, k.out) << k.inner << " " << k.width;
        EXPECT_FLOAT_EQ(p.out_top, k.out) << k.inner << " " << k.width;
        EXPECT_FLOAT_EQ(p.border, k.border) << k.inner << " " << k.width;
        EXPECT_FALSE(b->get_rml_element()->GetComputedValues().pointer_events() == Rml::Style::PointerEvents::Auto);
        EXPECT_EQ(b->get_rml_element()->GetId(), "PseudoBorder-" + std::to_string(b->get_resource_id().slot_id));
        c.destroy_element(b);
    }
}

TEST_F(LayoutElementsTest, FocusBorderGapAndPulse) {
    theme::set_border_width(1.5f);
    auto* narrow = c.create_element<FocusBorder>(parent, false);
    auto* wide = c.create_element<FocusBorder>(parent, true);
    // The ring is 2 x the theme width; its inner edge lies 2 x (narrow) or 4 x (wide) away.
    Placement n = placement(narrow), w = placement(wide);
    EXPECT_FLOAT_EQ(n.border, 3);
    EXPECT_FLOAT_EQ(n.out_left - n.border, 3);
    EXPECT_FLOAT_EQ(w.out_left - w.border, 6);
    EXPECT_EQ(narrow->get_rml_element()->GetComputedValues().border_top_color().alpha, 0) << "starts transparent";

    // Each frame it follows the parent's state and asks for the next frame.
    auto alpha = [&] {
        context->Update();
        return narrow->get_rml_element()->GetComputedValues().border_top_color().alpha;
    };
    c.process_updates();
    EXPECT_EQ(alpha(), 0);
    parent->set_style_enabled("focus", true);
    c.process_updates();
    const uint8_t lo = std::min(theme::get_theme_color(theme::color::Secondary).a,
                                theme::get_theme_color(theme::color::SecondaryL).a);
    EXPECT_GE(alpha(), lo) << "pulsing between Secondary and SecondaryL";
    EXPECT_GT(alpha(), 0);
    parent->set_style_enabled("focus", false);
    c.process_updates();
    EXPECT_EQ(alpha(), 0) << "transparent again at the next frame";
    parent->set_style_enabled("focus", true);
    c.process_updates();
    EXPECT_GT(alpha(), 0) << "still updating every frame";
}

TEST_F(LayoutElementsTest, PulseColourIsATriangleWave) {
    const Color a = theme::get_theme_color(theme::color::Secondary);
    const Color b = theme::get_theme_color(theme::color::SecondaryL);
    EXPECT_EQ(pulse_color_at(0, 750), b);
    EXPECT_EQ(pulse_color_at(750 * 1000, 750), b);
    EXPECT_EQ(pulse_color_at(375, 750), a);
    Color quarter = pulse_color_at(2250, 1000); // x = 0.5 on the way down
    EXPECT_EQ(quarter.r, uint8_t(a.r + 0.5f * (float(b.r) - float(a.r))));
    EXPECT_EQ(quarter.g, uint8_t(a.g + 0.5f * (float(b.g) - float(a.g))));
}

TEST_F(LayoutElementsTest, ContainersSetTheirStyles) {
    auto* flex = c.create_element<Container>(parent, FlexDirection::Column, JustifyContent::SpaceBetween,
                                             event_bit(EventType::Click));
    EXPECT_EQ(flex->get_display(), Display::Flex);
    EXPECT_EQ(flex->get_events_enabled(), event_bit(EventType::Click));
    context->Update();
    const auto& cv = flex->get_rml_element()->GetComputedValues();
    EXPECT_EQ(cv.display(), Rml::Style::Display::Flex);
    EXPECT_EQ(cv.flex_direction(), Rml::Style::FlexDirection::Column);
    EXPECT_EQ(cv.justify_content(), Rml::Style::JustifyContent::SpaceBetween);

    using Id = Rml::PropertyId;
    struct Case {
        uint32_t direction;
        bool max_height, overflow_y, max_width, overflow_x;
    } cases[] = {{1, true, true, false, false}, {0, false, false, true, true}, {2, false, false, false, false}};
    for (const Case& k : cases) {
        auto* s = c.create_element<ScrollContainer>(parent, ScrollDirection(k.direction));
        const auto& props = s->get_properties();
        EXPECT_EQ(props.count(Id::MaxHeight), k.max_height) << k.direction;
        EXPECT_EQ(props.count(Id::OverflowY), k.overflow_y) << k.direction;
        EXPECT_EQ(props.count(Id::MaxWidth), k.max_width) << k.direction;
        EXPECT_EQ(props.count(Id::OverflowX), k.overflow_x) << k.direction;
        context->Update();
        EXPECT_FLOAT_EQ(s->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).x, 80) << "fills its parent";
        EXPECT_EQ(s->get_type_name(), "ScrollContainer");
    }
}

} // namespace
