// The UI family of the mod natives: contexts, elements, styles, input values
// and text, navigation and callbacks.
#include "mavlenui/ui_api.h"

#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_state.h"

#include <mavlen/heap.h>
#include <mavlen_core/overlays.h>
#include <mavlen_core/rdram.h>

#include <string>

namespace mavlenui::api {

namespace {

// ---- Contexts -------------------------------------------------------------

void mavlenui_create_context(std::uint8_t*, mavlen_context* ctx) { set_return(ctx, create_context().slot_id); }
// A context travels to the mod as the bare slot number that mavlenui_create_context returned, so
// each call wraps the word in r4 in a ContextId again. Nothing about the context is kept in this
// code between calls.
void mavlenui_open_context(std::uint8_t*, mavlen_context* ctx) { ContextId{arg(ctx, 0)}.open(); }
void mavlenui_close_context(std::uint8_t*, mavlen_context* ctx) { ContextId{arg(ctx, 0)}.close(); }
// The argument is not read: every context gets the same handle, -2, and the handle does not
// remember which context was asked about. It is resolved where it is used: as a parent it means
// the root of the context named in that call, elsewhere the root of the open context.
void mavlenui_context_root(std::uint8_t*, mavlen_context* ctx) { set_return(ctx, root_resource); }
void mavlenui_show_context(std::uint8_t*, mavlen_context* ctx) { show_context(ContextId{arg(ctx, 0)}); }
void mavlenui_hide_context(std::uint8_t*, mavlen_context* ctx) { hide_context(ContextId{arg(ctx, 0)}); }
// Any nonzero word counts as true, so a mod passing 2 turns capture on just as 1 does.
void mavlenui_set_context_captures_input(std::uint8_t*, mavlen_context* ctx) {
    ContextId{arg(ctx, 0)}.set_captures_input(arg(ctx, 1) != 0);
}
void mavlenui_set_context_captures_mouse(std::uint8_t*, mavlen_context* ctx) {
    ContextId{arg(ctx, 0)}.set_captures_mouse(arg(ctx, 1) != 0);
}

// ---- Elements ---------------------------------------------------------------

void mavlenui_create_style(std::uint8_t*, mavlen_context* ctx) {
    // The style is made in the context named by the first argument, whichever context is open. The
    // mod gets only its slot number, which the style natives below turn back into a Style.
    set_return(ctx, ContextId{arg(ctx, 0)}.create_style()->get_resource_id().slot_id);
}

// The parent is resolved before anything is built, so a bad parent handle ends the call with no
// half-made element left in the context.
void mavlenui_create_element(std::uint8_t*, mavlen_context* ctx) {
    ContextId context{arg(ctx, 0)};
    // The context's own slot goes along with the handle, so that -2 attaches the element to the
    // root of this context even while another one is open.
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), MODUI_SITE("mavlenui_create_element"));
    Element* e = context.create_element<Element>(parent, 0u, std::string("div"), false);
    // The host pointer never reaches the mod. It holds the slot number, and each later native
    // looks the element up again from that.
    set_return(ctx, e->get_resource_id().slot_id);
}

// The first argument is the parent and the second the child to remove. The parent has to be an
// element that resolves; the child's handle is passed on unresolved, and remove_child decides
// whether it belongs there.
void mavlenui_destroy_element(std::uint8_t*, mavlen_context* ctx) {
    Element* parent = element_from_arg(
        arg(ctx, 0), "Fatal error in mod - attempted to remove child from non-element or element not found in context",
        MODUI_SITE("mavlenui_destroy_element"));
    // A false result is fatal, not ignored: asking A to remove a child that sits under B ends the
    // process with the message below.
    if (!parent->remove_child(ResourceId(arg(ctx, 1)), true))
        mod_error("Fatal error in mod - attempted to remove child from wrong parent", "mavlenui_destroy_element",
                  __FILE__, __LINE__);
}

// The element is resolved before the text is read, so a call with both a bad handle and a bad
// address reports the handle. The text is copied into a host string, and the mod may reuse its
// buffer once the call returns.
void mavlenui_set_text(std::uint8_t* rdram, mavlen_context* ctx) {
    Element* e = element_from_arg(
        arg(ctx, 0), "Fatal error in mod - attempted to set text of non-element or element not found in context",
        MODUI_SITE("mavlenui_set_text"));
    e->set_text(read_guest_string(rdram, arg(ctx, 1), MODUI_SITE("mavlenui_set_text")));
}

// ---- Styles -----------------------------------------------------------------

// Every style native accepts styles and elements alike, but needs one.
Style* style_target(mavlen_context* ctx, const Site& site) {
    // Here -2 stands for the root of the open context, so a mod can style the root without having
    // created it.
    Style* s = resource_from_arg(arg(ctx, 0));
    if (!s)
        mod_error("Fatal error in mod - attempted to set style of non-resource or resource not found in context",
                  site.native, site.file, site.line);
    // Never null here, which is why the macros below call the setter on the result without a test
    // of their own.
    return s;
}

// Takes the handle in r4, the float's bits in r5 and the unit in r6. The bits 0x41200000, for
// instance, arrive as 10.0. The unit word is cast as it stands, so the numbers behind Unit are
// part of the interface to mods: renumbering the enum changes what existing mods ask for. #native
// puts the native's own name into the error message.
#define MODUI_STYLE_LENGTH(native, setter)                                                                        \
    void native(std::uint8_t*, mavlen_context* ctx) {                                                             \
        style_target(ctx, MODUI_SITE(#native))->setter(arg_float(ctx, 1), Unit(arg(ctx, 2)));                     \
    }
// Only the handle is read; whatever the other argument registers hold has no effect.
#define MODUI_STYLE_NONE(native, setter)                                                                          \
    void native(std::uint8_t*, mavlen_context* ctx) { style_target(ctx, MODUI_SITE(#native))->setter(); }
// The value is the float's bit pattern: 0x3F000000 gives 0.5, while a mod that passes the integer
// 1 gets a tiny denormal number, not 1.0.
#define MODUI_STYLE_FLOAT(native, setter)                                                                         \
    void native(std::uint8_t*, mavlen_context* ctx) {                                                             \
        style_target(ctx, MODUI_SITE(#native))->setter(arg_float(ctx, 1));                                         \
    }
// The word is cast straight to the enum, so its numbering is shared with mods just as that of Unit
// is. With std::uint32_t as Enum, as for the font weight, the cast changes nothing and 400 arrives
// as 400.
#define MODUI_STYLE_KEYWORD(native, setter, Enum)                                                                 \
    void native(std::uint8_t*, mavlen_context* ctx) {                                                             \
        style_target(ctx, MODUI_SITE(#native))->setter(Enum(arg(ctx, 1)));                                         \
    }
// A colour comes by address, not by value, so this is the one style macro that needs rdram. The
// target is resolved in a statement of its own first, so a bad handle is reported before the
// colour's address is looked at.
#define MODUI_STYLE_COLOR(native, setter)                                                                         \
    void native(std::uint8_t* rdram, mavlen_context* ctx) {                                                       \
        Style* s = style_target(ctx, MODUI_SITE(#native));                                                        \
        s->setter(read_guest_color(rdram, arg(ctx, 1), MODUI_SITE(#native)));                                     \
    }

// Each line defines one whole native. A new style native needs a line here and an entry in
// ui_export_table below; without the entry it compiles but is not registered for mods.
MODUI_STYLE_KEYWORD(mavlenui_set_visibility, set_visibility, Visibility)
MODUI_STYLE_KEYWORD(mavlenui_set_position, set_position, Position)
MODUI_STYLE_LENGTH(mavlenui_set_left, set_left)
MODUI_STYLE_LENGTH(mavlenui_set_top, set_top)
MODUI_STYLE_LENGTH(mavlenui_set_right, set_right)
MODUI_STYLE_LENGTH(mavlenui_set_bottom, set_bottom)
MODUI_STYLE_LENGTH(mavlenui_set_width, set_width)
MODUI_STYLE_NONE(mavlenui_set_width_auto, set_width_auto)
MODUI_STYLE_LENGTH(mavlenui_set_height, set_height)
MODUI_STYLE_NONE(mavlenui_set_height_auto, set_height_auto)
MODUI_STYLE_LENGTH(mavlenui_set_min_width, set_min_width)
MODUI_STYLE_LENGTH(mavlenui_set_min_height, set_min_height)
MODUI_STYLE_LENGTH(mavlenui_set_max_width, set_max_width)
MODUI_STYLE_LENGTH(mavlenui_set_max_height, set_max_height)
MODUI_STYLE_LENGTH(mavlenui_set_padding, set_padding)
MODUI_STYLE_LENGTH(mavlenui_set_padding_left, set_padding_left)
MODUI_STYLE_LENGTH(mavlenui_set_padding_top, set_padding_top)
MODUI_STYLE_LENGTH(mavlenui_set_padding_right, set_padding_right)
MODUI_STYLE_LENGTH(mavlenui_set_padding_bottom, set_padding_bottom)
MODUI_STYLE_LENGTH(mavlenui_set_margin, set_margin)
MODUI_STYLE_LENGTH(mavlenui_set_margin_left, set_margin_left)
MODUI_STYLE_LENGTH(mavlenui_set_margin_top, set_margin_top)
MODUI_STYLE_LENGTH(mavlenui_set_margin_right, set_margin_right)
MODUI_STYLE_LENGTH(mavlenui_set_margin_bottom, set_margin_bottom)
MODUI_STYLE_NONE(mavlenui_set_margin_auto, set_margin_auto)
MODUI_STYLE_NONE(mavlenui_set_margin_left_auto, set_margin_left_auto)
MODUI_STYLE_NONE(mavlenui_set_margin_top_auto, set_margin_top_auto)
MODUI_STYLE_NONE(mavlenui_set_margin_right_auto, set_margin_right_auto)
MODUI_STYLE_NONE(mavlenui_set_margin_bottom_auto, set_margin_bottom_auto)
MODUI_STYLE_LENGTH(mavlenui_set_border_width, set_border_width)
MODUI_STYLE_LENGTH(mavlenui_set_border_left_width, set_border_left_width)
MODUI_STYLE_LENGTH(mavlenui_set_border_top_width, set_border_top_width)
MODUI_STYLE_LENGTH(mavlenui_set_border_right_width, set_border_right_width)
MODUI_STYLE_LENGTH(mavlenui_set_border_bottom_width, set_border_bottom_width)
MODUI_STYLE_LENGTH(mavlenui_set_border_radius, set_border_radius)
MODUI_STYLE_LENGTH(mavlenui_set_border_top_left_radius, set_border_top_left_radius)
MODUI_STYLE_LENGTH(mavlenui_set_border_top_right_radius, set_border_top_right_radius)
MODUI_STYLE_LENGTH(mavlenui_set_border_bottom_left_radius, set_border_bottom_left_radius)
MODUI_STYLE_LENGTH(mavlenui_set_border_bottom_right_radius, set_border_bottom_right_radius)
MODUI_STYLE_COLOR(mavlenui_set_background_color, set_background_color)
MODUI_STYLE_COLOR(mavlenui_set_border_color, set_border_color)
MODUI_STYLE_COLOR(mavlenui_set_border_left_color, set_border_left_color)
MODUI_STYLE_COLOR(mavlenui_set_border_top_color, set_border_top_color)
MODUI_STYLE_COLOR(mavlenui_set_border_right_color, set_border_right_color)
MODUI_STYLE_COLOR(mavlenui_set_border_bottom_color, set_border_bottom_color)
MODUI_STYLE_COLOR(mavlenui_set_color, set_color)
MODUI_STYLE_KEYWORD(mavlenui_set_cursor, set_cursor, Cursor)
MODUI_STYLE_FLOAT(mavlenui_set_opacity, set_opacity)
MODUI_STYLE_KEYWORD(mavlenui_set_display, set_display, Display)
MODUI_STYLE_KEYWORD(mavlenui_set_justify_content, set_justify_content, JustifyContent)
MODUI_STYLE_FLOAT(mavlenui_set_flex_grow, set_flex_grow)
MODUI_STYLE_FLOAT(mavlenui_set_flex_shrink, set_flex_shrink)
MODUI_STYLE_NONE(mavlenui_set_flex_basis_auto, set_flex_basis_auto)
MODUI_STYLE_LENGTH(mavlenui_set_flex_basis, set_flex_basis)
MODUI_STYLE_KEYWORD(mavlenui_set_flex_direction, set_flex_direction, FlexDirection)
MODUI_STYLE_KEYWORD(mavlenui_set_align_items, set_align_items, AlignItems)
MODUI_STYLE_KEYWORD(mavlenui_set_overflow, set_overflow, Overflow)
MODUI_STYLE_KEYWORD(mavlenui_set_overflow_x, set_overflow_x, Overflow)
MODUI_STYLE_KEYWORD(mavlenui_set_overflow_y, set_overflow_y, Overflow)
MODUI_STYLE_LENGTH(mavlenui_set_font_size, set_font_size)
MODUI_STYLE_LENGTH(mavlenui_set_letter_spacing, set_letter_spacing)
MODUI_STYLE_LENGTH(mavlenui_set_line_height, set_line_height)
MODUI_STYLE_KEYWORD(mavlenui_set_font_style, set_font_style, FontStyle)
MODUI_STYLE_KEYWORD(mavlenui_set_font_weight, set_font_weight, std::uint32_t)
MODUI_STYLE_KEYWORD(mavlenui_set_text_align, set_text_align, TextAlign)
MODUI_STYLE_LENGTH(mavlenui_set_gap, set_gap)
MODUI_STYLE_LENGTH(mavlenui_set_row_gap, set_row_gap)
MODUI_STYLE_LENGTH(mavlenui_set_column_gap, set_column_gap)
MODUI_STYLE_KEYWORD(mavlenui_set_drag, set_drag, Drag)
MODUI_STYLE_KEYWORD(mavlenui_set_tab_index, set_tab_index, TabIndex)

// ---- Input values and text ---------------------------------------------------

constexpr const char* get_value_text =
    "Fatal error in mod - attempted to get value of non-element or element not found in context";
// Shared by the u32 and float setters. The text setter further down has wording of its own.
constexpr const char* set_value_text =
    "Fatal error in mod - attempted to set value of non-element or element not found in context";

void mavlenui_get_input_value_u32(std::uint8_t*, mavlen_context* ctx) {
    // set_return sign-extends the word into the 64-bit register: 0x80000000 is stored as
    // 0xFFFFFFFF80000000. The low 32 bits are unchanged, so the mod still reads the same unsigned
    // number.
    set_return(ctx, element_from_arg(arg(ctx, 0), get_value_text, MODUI_SITE("mavlenui_get_input_value_u32"))
                        ->get_input_value_u32());
}

// The result goes into f0, not r2, so the mod's declaration has to return a float; one that
// returns an integer would read a register this native does not set.
void mavlenui_get_input_value_float(std::uint8_t*, mavlen_context* ctx) {
    set_return_float(ctx, element_from_arg(arg(ctx, 0), get_value_text, MODUI_SITE("mavlenui_get_input_value_float"))
                              ->get_input_value_float());
}

// Hands the text over in a block from the mod heap. Each successful call allocates a new block and
// no record of it is kept here, so releasing it is left to the mod.
void mavlenui_get_input_text(std::uint8_t* rdram, mavlen_context* ctx) {
    Element* e = element_from_arg(
        arg(ctx, 0), "Fatal error in mod - attempted to get input text of non-element or element not found in context",
        MODUI_SITE("mavlenui_get_input_text"));
    // A local copy fixes one length for the allocation, the loop and the terminator. For "abc"
    // that is 3 characters and a block of 4 bytes. The size test below keeps the + 1 from wrapping
    // to 0 in 32 bits.
    const std::string text = e->get_input_text();
    // A full heap gives 0, as the mod configuration natives do.
    void* block = text.size() < 0xFFFFFFFFu ? mavlen::heap_alloc(rdram, std::uint32_t(text.size() + 1)) : nullptr;
    // Covers both a full heap and a text too long to allocate; the mod has to test for 0 before
    // reading. An empty text is not such a case: it gets a block of one byte that holds the NUL.
    if (!block) {
        set_return(ctx, 0);
        return;
    }
    // Turns the host pointer into the address the mod uses: the distance from the start of RAM
    // plus the base of the direct segment. A block 0x1000 bytes into rdram becomes
    // MAVLEN_DIRECT_BASE + 0x1000.
    const auto address = std::uint32_t(static_cast<std::uint8_t*>(block) - rdram) + MAVLEN_DIRECT_BASE;
    // Written through write_u8 by guest address, which leaves the placing of bytes in emulated RAM
    // to that helper. A memcpy into the block would assume that host and guest byte order agree.
    for (std::size_t i = 0; i < text.size(); ++i)
        mavlen::write_u8(rdram, address + std::uint32_t(i), std::uint8_t(text[i]));
    // The last byte of the block: with "abc" the characters take offsets 0 to 2 and the NUL offset
    // 3.
    mavlen::write_u8(rdram, address + std::uint32_t(text.size()), 0);
    set_return(ctx, address);
}

void mavlenui_set_input_value_u32(std::uint8_t*, mavlen_context* ctx) {
    // The type between the braces tells ElementValue what it holds: std::uint32_t here, float in
    // the next native. The word 0x3F800000 is therefore 1065353216 here and 1.0 there.
    element_from_arg(arg(ctx, 0), set_value_text, MODUI_SITE("mavlenui_set_input_value_u32"))
        ->set_input_value(ElementValue{arg(ctx, 1)});
}

void mavlenui_set_input_value_float(std::uint8_t*, mavlen_context* ctx) {
    // arg_float matters here: plain arg would compile too, but would store the float's bits as an
    // integer value.
    element_from_arg(arg(ctx, 0), set_value_text, MODUI_SITE("mavlenui_set_input_value_float"))
        ->set_input_value(ElementValue{arg_float(ctx, 1)});
}

void mavlenui_set_input_text(std::uint8_t* rdram, mavlen_context* ctx) {
    Element* e = element_from_arg(
        arg(ctx, 0), "Fatal error in mod - attempted to set input text of non-element or element not found in context",
        MODUI_SITE("mavlenui_set_input_text"));
    // Runs only once the handle has resolved to an element; a bad text address then ends the
    // process before the element is changed.
    e->set_input_text(read_guest_string(rdram, arg(ctx, 1), MODUI_SITE("mavlenui_set_input_text")));
}

// ---- Navigation ---------------------------------------------------------------

constexpr const char* nav_text =
    "Fatal error in mod - attempted to set navigation on non-element or element not found in context";

// Steps 1 and 2 of every navigation native: an open context, then an element.
Element* nav_element(mavlen_context* ctx, const Site& site) {
    // The result is not needed; the call is made for the first step alone. It comes before the
    // lookup because a handle of -2 means the root of the open context.
    get_current_context();
    return element_from_arg(arg(ctx, 0), nav_text, site);
}

// Directions above 3 name no navigation property: such a call changes nothing.
bool nav_direction(mavlen_context* ctx, NavDirection& out) {
    const std::uint32_t d = arg(ctx, 1);
    // Written even when the direction is out of range, so callers may use it only after a true
    // result.
    out = NavDirection(d);
    // The comparison is unsigned, so a mod's -1 arrives as 0xFFFFFFFF and is turned down like 4
    // is. Directions 0 to 3 pass.
    return d <= 3;
}

// The element is checked before the direction: a bad handle ends the process even if the direction
// would have made the call do nothing. The other navigation natives keep the same order.
void mavlenui_set_nav_auto(std::uint8_t*, mavlen_context* ctx) {
    Element* e = nav_element(ctx, MODUI_SITE("mavlenui_set_nav_auto"));
    NavDirection d;
    if (nav_direction(ctx, d))
        e->set_nav_auto(d);
}

void mavlenui_set_nav_none(std::uint8_t*, mavlen_context* ctx) {
    Element* e = nav_element(ctx, MODUI_SITE("mavlenui_set_nav_none"));
    NavDirection d;
    if (nav_direction(ctx, d))
        e->set_nav_none(d);
}

void mavlenui_set_nav(std::uint8_t*, mavlen_context* ctx) {
    Element* e = nav_element(ctx, MODUI_SITE("mavlenui_set_nav"));
    // The target is resolved before the direction is tested, so direction 7 with a bad target is
    // still fatal, while direction 7 with two good elements changes nothing. The handle -2 names
    // the root of the open context here too.
    Element* target = element_from_arg(arg(ctx, 2),
                                       "Fatal error in mod - attempted to set element navigation to non-element or "
                                       "target element not found in context",
                                       MODUI_SITE("mavlenui_set_nav"));
    NavDirection d;
    if (nav_direction(ctx, d))
        e->set_nav(d, target);
}

// ---- Callbacks ------------------------------------------------------------------

void mavlenui_register_callback(std::uint8_t*, mavlen_context* ctx) {
    // The callback is tied to the context open at registration, which the mod does not pass as an
    // argument. Registering the same callback with another context open hands a different slot to
    // the element.
    ContextId open = get_current_context();
    Element* e = element_from_arg(
        arg(ctx, 0),
        "Fatal error in mod - attempted to register callback on non-element or element not found in context",
        MODUI_SITE("mavlenui_register_callback"));
    // The second and third arguments are passed on as raw words; neither is read as a guest
    // address here.
    e->register_callback(open.slot_id, arg(ctx, 1), arg(ctx, 2));
}

// The exported name is the C++ identifier itself, so renaming a native also renames what mods
// import.
#define MODUI_EXPORT(native) UiExport{#native, native}

// Lists the natives defined above together with the widget creators declared in ui_api_natives.h,
// which is why those must be visible outside their own source files. The texture and image view
// natives have a table of their own.
const UiExport ui_export_table[] = {
    MODUI_EXPORT(mavlenui_create_context),
    MODUI_EXPORT(mavlenui_open_context),
    MODUI_EXPORT(mavlenui_close_context),
    MODUI_EXPORT(mavlenui_context_root),
    MODUI_EXPORT(mavlenui_show_context),
    MODUI_EXPORT(mavlenui_hide_context),
    MODUI_EXPORT(mavlenui_set_context_captures_input),
    MODUI_EXPORT(mavlenui_set_context_captures_mouse),
    MODUI_EXPORT(mavlenui_create_style),
    MODUI_EXPORT(mavlenui_create_element),
    MODUI_EXPORT(mavlenui_destroy_element),
    MODUI_EXPORT(mavlenui_create_button),
    MODUI_EXPORT(mavlenui_create_label),
    MODUI_EXPORT(mavlenui_create_textinput),
    MODUI_EXPORT(mavlenui_create_passwordinput),
    MODUI_EXPORT(mavlenui_create_labelradio),
    MODUI_EXPORT(mavlenui_create_slider),
    MODUI_EXPORT(mavlenui_set_visibility),
    MODUI_EXPORT(mavlenui_set_position),
    MODUI_EXPORT(mavlenui_set_left),
    MODUI_EXPORT(mavlenui_set_top),
    MODUI_EXPORT(mavlenui_set_right),
    MODUI_EXPORT(mavlenui_set_bottom),
    MODUI_EXPORT(mavlenui_set_width),
    MODUI_EXPORT(mavlenui_set_width_auto),
    MODUI_EXPORT(mavlenui_set_height),
    MODUI_EXPORT(mavlenui_set_height_auto),
    MODUI_EXPORT(mavlenui_set_min_width),
    MODUI_EXPORT(mavlenui_set_min_height),
    MODUI_EXPORT(mavlenui_set_max_width),
    MODUI_EXPORT(mavlenui_set_max_height),
    MODUI_EXPORT(mavlenui_set_padding),
    MODUI_EXPORT(mavlenui_set_padding_left),
    MODUI_EXPORT(mavlenui_set_padding_top),
    MODUI_EXPORT(mavlenui_set_padding_right),
    MODUI_EXPORT(mavlenui_set_padding_bottom),
    MODUI_EXPORT(mavlenui_set_margin),
    MODUI_EXPORT(mavlenui_set_margin_left),
    MODUI_EXPORT(mavlenui_set_margin_top),
    MODUI_EXPORT(mavlenui_set_margin_right),
    MODUI_EXPORT(mavlenui_set_margin_bottom),
    MODUI_EXPORT(mavlenui_set_margin_auto),
    MODUI_EXPORT(mavlenui_set_margin_left_auto),
    MODUI_EXPORT(mavlenui_set_margin_top_auto),
    MODUI_EXPORT(mavlenui_set_margin_right_auto),
    MODUI_EXPORT(mavlenui_set_margin_bottom_auto),
    MODUI_EXPORT(mavlenui_set_border_width),
    MODUI_EXPORT(mavlenui_set_border_left_width),
    MODUI_EXPORT(mavlenui_set_border_top_width),
    MODUI_EXPORT(mavlenui_set_border_right_width),
    MODUI_EXPORT(mavlenui_set_border_bottom_width),
    MODUI_EXPORT(mavlenui_set_border_radius),
    MODUI_EXPORT(mavlenui_set_border_top_left_radius),
    MODUI_EXPORT(mavlenui_set_border_top_right_radius),
    MODUI_EXPORT(mavlenui_set_border_bottom_left_radius),
    MODUI_EXPORT(mavlenui_set_border_bottom_right_radius),
    MODUI_EXPORT(mavlenui_set_background_color),
    MODUI_EXPORT(mavlenui_set_border_color),
    MODUI_EXPORT(mavlenui_set_border_left_color),
    MODUI_EXPORT(mavlenui_set_border_top_color),
    MODUI_EXPORT(mavlenui_set_border_right_color),
    MODUI_EXPORT(mavlenui_set_border_bottom_color),
    MODUI_EXPORT(mavlenui_set_color),
    MODUI_EXPORT(mavlenui_set_cursor),
    MODUI_EXPORT(mavlenui_set_opacity),
    MODUI_EXPORT(mavlenui_set_display),
    MODUI_EXPORT(mavlenui_set_justify_content),
    MODUI_EXPORT(mavlenui_set_flex_grow),
    MODUI_EXPORT(mavlenui_set_flex_shrink),
    MODUI_EXPORT(mavlenui_set_flex_basis_auto),
    MODUI_EXPORT(mavlenui_set_flex_basis),
    MODUI_EXPORT(mavlenui_set_flex_direction),
    MODUI_EXPORT(mavlenui_set_align_items),
    MODUI_EXPORT(mavlenui_set_overflow),
    MODUI_EXPORT(mavlenui_set_overflow_x),
    MODUI_EXPORT(mavlenui_set_overflow_y),
    MODUI_EXPORT(mavlenui_set_text),
    MODUI_EXPORT(mavlenui_set_font_size),
    MODUI_EXPORT(mavlenui_set_letter_spacing),
    MODUI_EXPORT(mavlenui_set_line_height),
    MODUI_EXPORT(mavlenui_set_font_style),
    MODUI_EXPORT(mavlenui_set_font_weight),
    MODUI_EXPORT(mavlenui_set_text_align),
    MODUI_EXPORT(mavlenui_set_gap),
    MODUI_EXPORT(mavlenui_set_row_gap),
    MODUI_EXPORT(mavlenui_set_column_gap),
    MODUI_EXPORT(mavlenui_set_drag),
    MODUI_EXPORT(mavlenui_set_tab_index),
    MODUI_EXPORT(mavlenui_get_input_value_u32),
    MODUI_EXPORT(mavlenui_get_input_value_float),
    MODUI_EXPORT(mavlenui_get_input_text),
    MODUI_EXPORT(mavlenui_set_input_value_u32),
    MODUI_EXPORT(mavlenui_set_input_value_float),
    MODUI_EXPORT(mavlenui_set_input_text),
    MODUI_EXPORT(mavlenui_set_nav_auto),
    MODUI_EXPORT(mavlenui_set_nav_none),
    MODUI_EXPORT(mavlenui_set_nav),
    MODUI_EXPORT(mavlenui_register_callback),
};

} // namespace

// Shared by this table and the image table. The span is only walked during the call, but the names
// and function pointers handed on come from static tables and stay valid afterwards.
void register_exports(std::span<const UiExport> list) {
    for (const UiExport& e : list)
        mavlen::overlays::register_base_export(e.name, e.native);
}

} // namespace mavlenui::api

namespace mavlenui {

// The span covers a static array, so callers may keep it. Its length comes from the array, and a
// new entry needs no count changed.
std::span<const UiExport> ui_exports() { return api::ui_export_table; }

// Registers both tables, so one call at startup covers the image natives as well; calling
// register_image_exports besides would register those a second time.
void register_ui_exports() {
    api::register_exports(ui_exports());
    register_image_exports();
}

} // namespace mavlenui
