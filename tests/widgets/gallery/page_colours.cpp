// Gallery page "colours": a grid of buttons (seven styles by five states),
// icon buttons (seven styles by rest, lit and disabled) and game options
// (rest, lit, disabled), each held in its state through the element tree.
// Built with a 6 dp border so that the border's pixels can be sampled.
#include "gallery.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

using namespace mavlenui;

namespace gallery {

namespace {

constexpr const char* state_names[] = {"rest", "hover", "focus", "disabled", "hover-disabled"};

// Holds an element in a state: hover and focus through their named states,
// disabled through the enabled flag (hover first, as a pointer would).
void hold_state(Element* e, int state) {
    if (state == 1 || state == 4)
        e->set_style_enabled("hover", true);
    if (state == 2)
        e->set_style_enabled("focus", true);
    if (state >= 3)
        e->set_enabled(false);
}

Element* grid_row(ContextId c, Element* parent) {
    auto* r = c.create_element<Container>(parent, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    r->set_align_items(AlignItems::Center);
    // Wider than the focus ring reaches (12 dp at 24 dp out), so that no
    // ring crosses a neighbour's sampled border.
    r->set_gap(48, Unit::Dp);
    r->set_margin_bottom(16, Unit::Dp);
    return r;
}

void build(ContextId c, Element* page) {
    const float saved = theme::border_width;
    theme::set_border_width(6);
    page->set_padding(32, Unit::Dp);
    auto* columns = c.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    columns->set_gap(64, Unit::Dp);
    auto* buttons = c.create_element<Container>(columns, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    auto* others = c.create_element<Container>(columns, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    for (int style = 0; style < 7; style++) {
        Element* r = grid_row(c, buttons);
        Element* icons = grid_row(c, others);
        for (int state = 0; state < 5; state++) {
            auto* b = c.create_element<Button>(r, "Aa", ButtonStyle(style), 72);
            b->set_id("cell-button-" + std::to_string(style) + "-" + state_names[state]);
            b->set_width(130, Unit::Dp);
            hold_state(b, state);
        }
        for (int state : {0, 1, 3}) {
            auto* i = c.create_element<IconButton>(icons, "icons/Reset.svg", ButtonStyle(style), 72);
            i->set_id("cell-icon-" + std::to_string(style) + "-" + state_names[state]);
            hold_state(i, state);
        }
    }
    Element* options = grid_row(c, others);
    for (int state : {0, 1, 3}) {
        auto* o = c.create_element<GameOption>(options, "Go", [] {}, GameOptionsMenuLayout::Left);
        o->set_id(std::string("cell-option-") + state_names[state]);
        o->set_width(150, Unit::Dp);
        hold_state(o, state);
    }
    theme::set_border_width(saved);
}

} // namespace

GALLERY_PAGE("colours", build);

} // namespace gallery
