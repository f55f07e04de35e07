/*
 * Builds the frame that config screens are laid out in: a column with a header bar, a two-column
 * body and a footer bar. The page's constructor creates all three parts at once and hides the two
 * bars, so showing or hiding a bar later just switches its display mode and keeps whatever was put
 * in it. show_header() and show_footer() return the bar so that the caller can fill its left and
 * right groups. Page and footer both have rounded bottom corners, and the footer methods see to it
 * that whichever forms the bottom edge is the rounded one.
 */
#include "mavlenui/screens/config_page.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/document.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

namespace mavlenui {

namespace {

// Makes one end of a bar. Auto width and basis size the group to its content, which leaves the
// free space for the bar's SpaceBetween to put between the two groups.
Container* bar_group(Element* bar, JustifyContent justify) {
    auto* group = get_current_context().create_element<Container>(bar, FlexDirection::Row, justify, 0u);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(8, Unit::Dp);
    group->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    return group;
}
} // namespace

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(20, Unit::Dp);
    set_background_color(theme::color::BGShadow, theme_alpha);
    set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    // A header draws its line at the bottom and a footer at the top, so the border lies between
    // the bar and the body.
    if (is_header) {
        set_border_bottom_width(theme::border_width, Unit::Dp);
        set_border_bottom_color(theme::color::BorderSoft, theme_alpha);
    } else {
        set_border_top_width(theme::border_width, Unit::Dp);
        set_border_top_color(theme::color::BorderSoft, theme_alpha);
        set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
        set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
    }
    left = bar_group(this, JustifyContent::FlexStart);
    right = bar_group(this, JustifyContent::FlexEnd);
}

ConfigHeaderFooter::~ConfigHeaderFooter() = default;

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    ContextId context = get_current_context();
    // Loops over the addresses of the two members so that both columns get the same setup. Each
    // asks for 100% of the row and shrinks by the same factor, which gives them equal shares.
    for (Element** column : {&left, &right}) {
        *column = context.create_element<Element>(this, 0u, "div", false);
        (*column)->set_flex(1, 1, 100, Unit::Percent);
        (*column)->set_width_auto();
        (*column)->set_height_auto();
        (*column)->set_padding(16, Unit::Dp);
    }
}

ConfigBody::~ConfigBody() = default;

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    ContextId context = get_current_context();
    // Creation order is layout order in the column, so header, body and footer have to be created
    // in this sequence.
    header = context.create_element<ConfigHeaderFooter>(this, true);
    header->set_display(Display::None);
    body = context.create_element<ConfigBody>(this);
    set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
    footer = context.create_element<ConfigHeaderFooter>(this, false);
    footer->set_display(Display::None);
}

ConfigPage::~ConfigPage() = default;

// Calling it on a header that is already shown changes nothing, so a render pass can use it each
// time to get the pointer.
ConfigHeaderFooter* ConfigPage::show_header() {
    header->set_display(Display::Flex);
    return header;
}

void ConfigPage::hide_header() { header->set_display(Display::None); }

ConfigHeaderFooter* ConfigPage::show_footer() {
    footer->set_display(Display::Flex);
    set_border_bottom_left_radius(0, Unit::Dp);
    set_border_bottom_right_radius(0, Unit::Dp);
    return footer;
}

void ConfigPage::hide_footer() {
    footer->set_display(Display::None);
    set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
}

} // namespace mavlenui
