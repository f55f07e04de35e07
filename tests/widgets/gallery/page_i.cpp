// Gallery page I: labels, game options, buttons of every style and size,
// an image handed over by name, and the widgets built on them. Every press
// is logged to page_i_log() in order.
#include "gallery.h"
#include "page_i.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"

#include <fstream>
#include <iterator>

using namespace mavlenui;

namespace gallery {

std::vector<std::string>& page_i_log() {
    static std::vector<std::string> log;
    return log;
}

namespace {

constexpr uint32_t theme_alpha = uint32_t(-1);

Element* row(ContextId c, Element* parent, const std::string& id) {
    auto* r = c.create_element<Container>(parent, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    r->set_id(id);
    r->set_align_items(AlignItems::Center);
    r->set_gap(24, Unit::Dp);
    r->set_margin_bottom(28, Unit::Dp);
    r->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    return r;
}

void add_labels(ContextId c, Element* page) {
    Element* r = row(c, page, "labels");
    const char* names[] = {"Small", "Normal", "Large", "Header"};
    for (int i = 0; i < 4; i++) {
        Label* l = c.create_element<Label>(r, names[i], LabelStyle(i));
        l->set_id(std::string("label-") + names[i]);
        l->set_color(theme::color::Text, theme_alpha);
    }
    Label* escaped = c.create_element<Label>(r, "<b>&amp;\"\nline two", LabelStyle::Normal);
    escaped->set_id("label-escaped");
    escaped->set_color(theme::color::TextDim, theme_alpha);
}

void add_game_options(ContextId c, Element* page) {
    auto* column = c.create_element<Container>(page, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    column->set_id("options");
    column->set_width(520, Unit::Dp);
    column->set_margin_bottom(20, Unit::Dp);
    column->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    const char* titles[] = {"Start Game", "Settings", "Exit"};
    const GameOptionsMenuLayout layouts[] = {GameOptionsMenuLayout::Left, GameOptionsMenuLayout::Center,
                                             GameOptionsMenuLayout::Right};
    for (int i = 0; i < 3; i++) {
        const std::string id = std::string("option-") + std::to_string(i);
        auto* o = c.create_element<GameOption>(column, titles[i], [id] { page_i_log().push_back(id); }, layouts[i]);
        o->set_id(id);
        o->set_padding(8, Unit::Dp);
        if (i == 1)
            o->set_enabled(false);
    }
}

void add_buttons(ContextId c, Element* page) {
    Element* r = row(c, page, "buttons");
    const char* names[] = {"Primary", "Secondary", "Tertiary", "Success", "Warning", "Danger", "Basic"};
    for (int i = 0; i < 7; i++) {
        const std::string id = std::string("button-") + names[i];
        auto* b = c.create_element<Button>(r, names[i], ButtonStyle(i));
        b->set_id(id);
        b->add_pressed_callback([id] { page_i_log().push_back(id); });
        b->add_pressed_callback([id] { page_i_log().push_back(id + "/2"); });
        if (i == 2 || i == 5)
            b->set_enabled(false);
    }
    Element* sizes = row(c, page, "sizes");
    for (int size : {32, 48, 56, 72}) {
        const std::string id = "size-" + std::to_string(size);
        auto* b = c.create_element<Button>(sizes, "Size " + std::to_string(size), ButtonStyle::Secondary, size);
        b->set_id(id);
        b->add_pressed_callback([id] { page_i_log().push_back(id); });
    }
}

void add_image(ContextId c, Element* r) {
    std::ifstream in(GALLERY_PICTURE, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    queue_image_from_bytes_file(gallery_picture_name, bytes);
    auto* image = c.create_element<Image>(r, gallery_picture_name);
    image->set_id("image");
    image->set_width(96, Unit::Dp);
    image->set_height(96, Unit::Dp);
}

void build(ContextId c, Element* page) {
    page->set_padding(48, Unit::Dp);
    page->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    page_i_log().clear();
    add_labels(c, page);
    add_game_options(c, page);
    add_buttons(c, page);
    Element* misc = row(c, page, "misc");
    add_image(c, misc);
    c.set_autofocus_element(find_element(page, "option-0"));
}

} // namespace

GALLERY_PAGE("I", build);

} // namespace gallery
