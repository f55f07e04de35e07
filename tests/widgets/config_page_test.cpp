// The configuration page frame: which parts show, where the bottom rounding
// sits as the footer comes and goes, and the header's groups at its edges.
#include "mavlenui/screens/config_page.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;

namespace {

class ConfigPageTest : public widget_test::WidgetTest {};

// The footer sits at the bottom when shown, so the 24-unit corners have to move from the page to
// it and back. Each stage starts from the state the previous one left, so the order of the blocks
// matters.
TEST_F(ConfigPageTest, FooterTakesTheBottomRounding) {
    root->set_width(1000, Unit::Px);
    root->set_height(600, Unit::Px);
    auto* page = c.create_element<ConfigPage>(root, 0u);
    // Updates the context first, because computed values follow a style change only after an
    // update. Yields the bottom left radius, then the bottom right.
    auto corners = [&](Element* e) {
        context->Update();
        const Rml::ComputedValues& v = e->get_rml_element()->GetComputedValues();
        return std::pair<float, float>{v.border_bottom_left_radius(), v.border_bottom_right_radius()};
    };
    // Looks at the element's own display value only, so a hidden parent would go unnoticed here.
    auto shown = [&](Element* e) {
        context->Update();
        return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None;
    };
    using Corners = std::pair<float, float>;
    frame();
    EXPECT_FALSE(shown(page->header));
    EXPECT_FALSE(shown(page->footer));
    EXPECT_TRUE(shown(page->body));
    EXPECT_EQ(corners(page), (Corners{24, 24}));
    EXPECT_NEAR(page->body->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).y, 600, 0.5f)
        << "the body fills the page";

    EXPECT_EQ(page->show_footer(), page->footer);
    EXPECT_TRUE(shown(page->footer));
    EXPECT_EQ(corners(page), (Corners{0, 0}));
    EXPECT_EQ(corners(page->footer), (Corners{24, 24}));
    page->hide_footer();
    EXPECT_FALSE(shown(page->footer));
    EXPECT_EQ(corners(page), (Corners{24, 24}));

    EXPECT_EQ(page->show_header(), page->header);
    EXPECT_TRUE(shown(page->header));
    // The header sits at the other end, so showing it must leave the bottom corners alone.
    EXPECT_EQ(corners(page), (Corners{24, 24}));

    // Two 50 dp items in each group of the header.
    for (Element* group : {static_cast<Element*>(page->header->left), static_cast<Element*>(page->header->right)})
        for (int i = 0; i < 2; i++) {
            auto* item = c.create_element<Element>(group, 0u, "div", false);
            item->set_width(50, Unit::Px);
            item->set_height(20, Unit::Px);
        }
    // Lays out the new items; their positions are read below.
    frame();
    auto left_of = [](Element* e) { return e->get_absolute_left(); };
    const float bar_left = left_of(page->header), bar_right = bar_left + 1000;
    const auto& l = page->header->left->get_children();
    const auto& r = page->header->right->get_children();
    EXPECT_NEAR(left_of(l[0]) - bar_left, 20, 0.5f);               // the bar's padding
    EXPECT_NEAR(left_of(l[1]) - left_of(l[0]), 58, 0.5f);          // 50 + gap 8
    // The right group is packed against the right padding: with the bar at 0, r[1] starts at 1000
    // - 20 - 50 = 930 and r[0] at 930 - 58 = 872.
    EXPECT_NEAR(bar_right - (left_of(r[1]) + 50), 20, 0.5f);       // at the right edge
    EXPECT_NEAR(left_of(r[1]) - left_of(r[0]), 58, 0.5f);

    // The two columns share the body's width.
    EXPECT_NEAR(page->body->left->get_client_width(), page->body->right->get_client_width(), 0.5f);
}

} // namespace
