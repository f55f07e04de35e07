// Gallery page I: labels, game options, buttons of every style and size,
// an image handed over by name, and the widgets built on them. Every press
// is logged to page_i_log() in order.
#include "gallery.h"
#include "page_i.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"

#include <mavleninput/game_input.h>

#include <fstream>
#include <iterator>

using namespace mavlenui;

namespace gallery {

// The list is created on the first call and lives until the program ends. Handing out a reference
// lets the callbacks append to the same list a test reads. It isn't emptied here; build() does
// that.
std::vector<std::string>& page_i_log() {
    static std::vector<std::string> log;
    return log;
}

namespace {

// The conversion wraps to 4294967295, the largest 32-bit value. Every theme colour set on this
// page passes it as the second argument.
constexpr uint32_t theme_alpha = uint32_t(-1);

// Returns the new container so that the caller can fill it or change it further, as
// add_binding_buttons does with the width. Each row is a horizontal navigation list inside the
// page's vertical one.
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
    // Text, id and style are tied by position: i = 2 gives the text "Large", the id "label-Large"
    // and LabelStyle(2). A name inserted in the middle shifts the style of all names after it.
    for (int i = 0; i < 4; i++) {
        Label* l = c.create_element<Label>(r, names[i], LabelStyle(i));
        l->set_id(std::string("label-") + names[i]);
        l->set_color(theme::color::Text, theme_alpha);
    }
    // A tag, an entity, a quote and a line break in one text exercise how a label treats markup
    // characters and newlines.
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
        // The callback captures this string by value because it outlives the loop pass; a
        // reference would dangle. For i = 0 the id is "option-0", which build() looks up for the
        // autofocus.
        const std::string id = std::string("option-") + std::to_string(i);
        auto* o = c.create_element<GameOption>(column, titles[i], [id] { page_i_log().push_back(id); }, layouts[i]);
        o->set_id(id);
        o->set_padding(8, Unit::Dp);
        // The disabled option is the middle one, so moving between the first and the last has to
        // deal with it.
        if (i == 1)
            o->set_enabled(false);
    }
}

void add_buttons(ContextId c, Element* page) {
    Element* r = row(c, page, "buttons");
    const char* names[] = {"Primary", "Secondary", "Tertiary", "Success", "Warning", "Danger", "Basic"};
    // As with the labels, the position in names selects the style, so the array has to keep the
    // order of ButtonStyle's values.
    for (int i = 0; i < 7; i++) {
        const std::string id = std::string("button-") + names[i];
        auto* b = c.create_element<Button>(r, names[i], ButtonStyle(i));
        b->set_id(id);
        b->add_pressed_callback([id] { page_i_log().push_back(id); });
        // A second callback on the same button shows in the log whether both ran and in which
        // order: "button-Primary" and "button-Primary/2" are separate entries.
        b->add_pressed_callback([id] { page_i_log().push_back(id + "/2"); });
        if (i == 2 || i == 5)
            b->set_enabled(false);
    }
    Element* sizes = row(c, page, "sizes");
    // One number feeds the text, the id and the constructor: 48 gives "Size 48", "size-48" and a
    // button of size 48.
    for (int size : {32, 48, 56, 72}) {
        const std::string id = "size-" + std::to_string(size);
        auto* b = c.create_element<Button>(sizes, "Size " + std::to_string(size), ButtonStyle::Secondary, size);
        b->set_id(id);
        b->add_pressed_callback([id] { page_i_log().push_back(id); });
    }
}

// Reads the picture into memory, queues the bytes under gallery_picture_name and creates an image
// with that same name as its source. The two names must match for the image to refer to these
// bytes.
void add_image(ContextId c, Element* r) {
    std::ifstream in(GALLERY_PICTURE, std::ios::binary);
    // The stream buffer iterators copy raw bytes without skipping whitespace, and binary mode
    // prevents newline translation. If the file can't be opened, the vector is empty and is still
    // queued.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    queue_image_from_bytes_file(gallery_picture_name, bytes);
    auto* image = c.create_element<Image>(r, gallery_picture_name);
    image->set_id("image");
    image->set_width(96, Unit::Dp);
    image->set_height(96, Unit::Dp);
}

void add_clickables(ContextId c, Element* r) {
    // Both passes attach the same callbacks, so a disabled clickable that still reacted would show
    // up in the log under its own id.
    for (bool enabled : {true, false}) {
        const std::string id = enabled ? "clickable" : "clickable-disabled";
        auto* k = c.create_element<Clickable>(r, true);
        k->set_id(id);
        k->set_width(220, Unit::Dp);
        k->set_height(96, Unit::Dp);
        k->set_border_width(2, Unit::Dp);
        k->set_border_radius(theme::border_radius_small, Unit::Dp);
        k->set_border_color(theme::color::BorderHard, theme_alpha);
        k->set_background_color(theme::color::Elevated, theme_alpha);
        auto* text = c.create_element<Label>(k, enabled ? "Drag me" : "Disabled", LabelStyle::Normal);
        text->set_color(theme::color::TextDim, theme_alpha);
        text->set_padding(12, Unit::Dp);
        // The label lies inside the clickable; without this it could become the pointer's target
        // in place of the clickable around it.
        text->set_pointer_events(PointerEvents::None);
        // The casts cut off the fraction towards zero, so 12.7 and 40.2 are logged as "12,40".
        auto coords = [](float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); };
        k->add_clicked_callback([id, coords](float x, float y) { page_i_log().push_back(id + " click " + coords(x, y)); });
        k->add_pressed_callback([id, coords](float x, float y) { page_i_log().push_back(id + " press " + coords(x, y)); });
        // The phase is logged as its enum number, giving entries of the form "clickable drag 1
        // 12,40". Reordering DragPhase would change the logged text.
        k->add_dragged_callback([id, coords](float x, float y, DragPhase p) {
            page_i_log().push_back(id + " drag " + std::to_string(int(p)) + " " + coords(x, y));
        });
        if (!enabled)
            k->set_enabled(false);
    }
}

void add_open_button(ContextId c, Element* r) {
    auto* b = c.create_element<Button>(r, "Settings", ButtonStyle::Tertiary);
    b->set_id("open-settings");
    // The entry is written before the modal opens, so it precedes anything that opening the modal
    // may log.
    b->add_pressed_callback([] {
        page_i_log().push_back("open-settings");
        open_stand_in_modal();
    });
}

void add_icon_buttons(ContextId c, Element* page) {
    Element* r = row(c, page, "icons");
    struct Icon {
        const char* id;
        const char* src;
        ButtonStyle style;
        int size;
        bool enabled;
    } icons[] = {
        {"icon-quit", "icons/Quit.svg", ButtonStyle::Basic, 56, true},
        {"icon-close", "icons/X.svg", ButtonStyle::Basic, 56, true},
        {"icon-trash", "icons/Trash.svg", ButtonStyle::Danger, 56, false},
        {"icon-reset", "icons/Reset.svg", ButtonStyle::Warning, 56, true},
        {"icon-reset-72", "icons/Reset.svg", ButtonStyle::Secondary, 72, true},
    };
    // The table drives the whole row: a new icon button needs just a new entry. The Reset icon
    // appears twice, at sizes 56 and 72, in different styles.
    for (const Icon& i : icons) {
        const std::string id = i.id;
        auto* b = c.create_element<IconButton>(r, i.src, i.style, i.size);
        b->set_id(id);
        b->add_pressed_callback([id] { page_i_log().push_back(id); });
        if (!i.enabled)
            b->set_enabled(false);
    }
}

// Two texts come from the input library's glyph lookups, made once while the page is built; the
// third is a fixed word.
void add_binding_buttons(ContextId c, Element* page) {
    Element* r = row(c, page, "bindings");
    r->set_width(720, Unit::Dp);
    struct Binding {
        const char* id;
        std::string text;
    } bindings[] = {
        {"binding-glyph", mavleninput::get_button_glyph(0)},
        {"binding-key", mavleninput::get_key_glyph(104)},
        {"binding-unknown", "UNKNOWN"},
    };
    for (const Binding& b : bindings) {
        const std::string id = b.id;
        auto* e = c.create_element<BindingButton>(r, b.text);
        e->set_id(id);
        e->add_pressed_callback([id] { page_i_log().push_back(id); });
    }
}

// Clears the log before any widget exists, so a rebuilt page starts with an empty one. The order
// of the calls is the order on the page and in its vertical navigation. The function sits in an
// unnamed namespace, which lets other gallery pages have a build() of their own.
void build(ContextId c, Element* page) {
    page->set_padding(48, Unit::Dp);
    page->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    page_i_log().clear();
    add_labels(c, page);
    add_game_options(c, page);
    add_buttons(c, page);
    Element* misc = row(c, page, "misc");
    add_image(c, misc);
    add_clickables(c, misc);
    add_open_button(c, misc);
    add_icon_buttons(c, page);
    add_binding_buttons(c, page);
    // The lookup by id has to come after add_game_options, which creates "option-0".
    c.set_autofocus_element(find_element(page, "option-0"));
}

} // namespace

GALLERY_PAGE("I", build);

} // namespace gallery
