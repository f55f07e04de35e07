/* A mod's calls of the UI natives, translated and run by the tests: each
   misuse case ends the process on its last call; the other programs leave
   their handles and results in `out` for the test to read. */
#include "modui_natives.h"

/* Shared by all programs, each of which numbers the slots in its own way, so a slot means
   something only for the program that ran. */
u32 out[64];
const u8 red[4] = {200, 100, 50, 255};
u8 pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

typedef void (*free_fn)(void* block);
#define MAVLEN_FREE ((free_fn)0x8F100400u)

/* Leaves the new context open. Cases about a bad handle start here so that a missing open context
   is not what stops them. */
static u32 open_new(void) {
    u32 c = UI(mavlenui_create_context)();
    UI(mavlenui_open_context)(c);
    return c;
}

/* The parent 0xFFFFFFFE stands for the root of the open context, so the context must be open
   before the element is made; open_new does both. */
static u32 new_element(void) { return UI(mavlenui_create_element)(open_new(), 0xFFFFFFFEu); }
static u32 new_style(void) { return UI(mavlenui_create_style)(open_new()); }

/* Mixes all three arguments into one word, so a wrong element, record or userdata would change
   out[0]. */
static void callback(u32 element, const u32* record, u32 userdata) {
    out[0] = element + record[0] + userdata;
}

/* ---- Element natives on what is not an element ---------------------------- */
void case_destroy_from_none(void) { UI(mavlenui_destroy_element)(0xFFFFFFFFu, new_element()); }
/* Both handles belong to the same open context, so the only thing wrong is that the parent is a
   style. */
void case_destroy_from_style(void) {
    u32 c = open_new();
    UI(mavlenui_destroy_element)(UI(mavlenui_create_style)(c), UI(mavlenui_create_element)(c, 0xFFFFFFFEu));
}
/* b is a child of a, yet the root is named as its parent. Both handles are live, so only the
   relation between them is wrong. */
void case_destroy_wrong_parent(void) {
    u32 c = open_new();
    u32 a = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    u32 b = UI(mavlenui_create_element)(c, a);
    UI(mavlenui_destroy_element)(0xFFFFFFFEu, b);
}
void case_set_text_style(void) { UI(mavlenui_set_text)(new_style(), "text"); }
void case_get_value_none(void) { out[0] = UI(mavlenui_get_input_value_u32)(0xFFFFFFFFu); }
void case_get_float_style(void) { out[0] = (u32)UI(mavlenui_get_input_value_float)(new_style()); }
void case_get_text_style(void) { out[0] = (u32)UI(mavlenui_get_input_text)(new_style()); }
void case_set_value_none(void) { UI(mavlenui_set_input_value_u32)(0xFFFFFFFFu, 1); }
void case_set_float_style(void) { UI(mavlenui_set_input_value_float)(new_style(), 1.5f); }
void case_set_input_text_none(void) { UI(mavlenui_set_input_text)(0xFFFFFFFFu, "text"); }
void case_register_style(void) { UI(mavlenui_register_callback)(new_style(), callback, 1); }
/* The context is opened first, unlike in case_nav_without_open, which makes the same call with
   none open. */
void case_nav_auto_none(void) {
    open_new();
    UI(mavlenui_set_nav_auto)(0xFFFFFFFFu, 0);
}
void case_nav_none_style(void) { UI(mavlenui_set_nav_none)(new_style(), 2); }
/* The element being changed is valid; only the target is a style. */
void case_nav_target_style(void) {
    u32 c = open_new();
    UI(mavlenui_set_nav)(UI(mavlenui_create_element)(c, 0xFFFFFFFEu), 1, UI(mavlenui_create_style)(c));
}
void case_nav_target_none(void) { UI(mavlenui_set_nav)(new_element(), 1, 0xFFFFFFFFu); }
/* Texture natives are called here with no context at all. The first destroy is correct and the
   second names an id that is already gone. */
void case_destroy_texture_twice(void) {
    s32 t = UI(mavlenui_create_texture_rgba32)(pixels, 2, 2);
    UI(mavlenui_destroy_texture)(t);
    UI(mavlenui_destroy_texture)(t);
}
/* No texture has been created in this program, so no id can be valid. */
void case_destroy_texture_never(void) { UI(mavlenui_destroy_texture)(12345); }
void case_imageview_texture_style(void) { UI(mavlenui_set_imageview_texture)(new_style(), 0); }
void case_imageview_texture_none(void) {
    open_new();
    UI(mavlenui_set_imageview_texture)(0xFFFFFFFFu, 0);
}
/* The style comes from the same context as the new element, which leaves its kind as the only
   reason to refuse it as a parent. */
void case_parent_style(void) {
    u32 c = open_new();
    UI(mavlenui_create_element)(c, UI(mavlenui_create_style)(c));
}

/* ---- Context errors through the natives ---------------------------------- */
void case_open_twice(void) { UI(mavlenui_open_context)(open_new()); }
/* The first context stays open during the second create. Other cases that need two contexts
   therefore create the spare one before calling open_new. */
void case_create_context_while_open(void) {
    open_new();
    UI(mavlenui_create_context)();
}
void case_open_invalid(void) { UI(mavlenui_open_context)(0x7777u); }
/* The context exists but was never opened, in contrast to case_open_invalid, whose handle was
   never created. */
void case_close_none(void) { UI(mavlenui_close_context)(UI(mavlenui_create_context)()); }
/* d is created before the other context opens, because creating one while another is open is a
   misuse of its own. */
void case_close_other(void) {
    u32 d = UI(mavlenui_create_context)();
    open_new();
    UI(mavlenui_close_context)(d);
}
void case_create_without_open(void) { UI(mavlenui_create_style)(UI(mavlenui_create_context)()); }
/* The handle d is valid but not open, while another context is. The parent is none, so no parent
   check can be what fails. */
void case_create_in_other(void) {
    u32 d = UI(mavlenui_create_context)();
    open_new();
    UI(mavlenui_create_element)(d, 0xFFFFFFFFu);
}
/* 0xFFFFFFFE means the root of the open context, and here there is none for it to refer to. */
void case_root_without_open(void) { UI(mavlenui_set_left)(0xFFFFFFFEu, 1.0f, 0); }
/* e is valid when created; closing the context is what makes its use wrong, not destruction of the
   element. */
void case_handle_without_open(void) {
    u32 c = open_new();
    u32 e = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    UI(mavlenui_close_context)(c);
    UI(mavlenui_set_top)(e, 1.0f, 0);
}
void case_nav_without_open(void) { UI(mavlenui_set_nav_auto)(0xFFFFFFFFu, 0); }
void case_register_without_open(void) { UI(mavlenui_register_callback)(0xFFFFFFFFu, callback, 1); }

/* ---- Handles --------------------------------------------------------------- */
void case_stale_handle(void) {
    /* The element is destroyed from its real parent, the root, so that call succeeds and only the
       later use of the old handle is wrong. */
    u32 e = new_element();
    UI(mavlenui_destroy_element)(0xFFFFFFFEu, e);
    UI(mavlenui_set_left)(e, 1.0f, 0);
}
/* If only the slot were checked, the old handle would reach the new element and change its text
   unnoticed. The generation has to tell them apart. */
void case_stale_slot_reused(void) {
    u32 c = open_new();
    u32 e = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    UI(mavlenui_destroy_element)(0xFFFFFFFEu, e);
    UI(mavlenui_create_element)(c, 0xFFFFFFFEu); /* takes the slot again, a new generation */
    UI(mavlenui_set_text)(e, "old");
}
/* The handle was written by hand and no create call returned it, so it differs from a stale one. */
void case_never_issued(void) {
    open_new();
    UI(mavlenui_set_width)(0x40000123u, 1.0f, 0);
}
/* The none handle is accepted as a parent in program_elements, but it is no target for a style.
   This case and the next three try setters with different arguments: a length, a colour pointer,
   no value and an integer. */
void case_style_none_left(void) {
    open_new();
    UI(mavlenui_set_left)(0xFFFFFFFFu, 1.0f, 0);
}
void case_style_none_color(void) {
    open_new();
    UI(mavlenui_set_background_color)(0xFFFFFFFFu, red);
}
void case_style_none_auto(void) {
    open_new();
    UI(mavlenui_set_margin_auto)(0xFFFFFFFFu);
}
void case_style_none_weight(void) {
    open_new();
    UI(mavlenui_set_font_weight)(0xFFFFFFFFu, 700);
}

/* ---- Guest addresses --------------------------------------------------------- */
void case_text_null(void) { UI(mavlenui_set_text)(new_element(), (const char*)0); }
/* The address is four bytes below 0x80000000, where RAM begins. */
void case_text_below_ram(void) { UI(mavlenui_set_input_text)(new_element(), (const char*)0x7FFFFFFCu); }
void case_color_below_ram(void) { UI(mavlenui_set_background_color)(new_element(), (const u8*)0x7FFFFFFCu); }
/* A colour is four bytes: two lie in RAM at 0x9FFFFFFE and two lie past its end at 0xA0000000.
   Checking only the start address would let it through. */
void case_color_at_ram_end(void) { UI(mavlenui_set_color)(new_element(), (const u8*)0x9FFFFFFEu); }
/* The test fills the last bytes of RAM with letters: no NUL before the end. */
void case_text_runs_off_ram(void) { UI(mavlenui_set_input_text)(new_element(), (const char*)0x9FFFFFF0u); }
/* The size is 2^16 × 2^16 × 4 = 2^34 bytes, far beyond RAM, and the pixel count alone already
   wraps to zero in 32 bits. */
void case_texture_huge(void) { UI(mavlenui_create_texture_rgba32)((const u8*)0x80000000u, 0x10000, 0x10000); }
/* 0x8000 × 0x8000 × 4 is 2^32: zero in 32 bits. */
void case_texture_wraps(void) { UI(mavlenui_create_texture_rgba32)((const u8*)0x80000000u, 0x8000, 0x8000); }
/* 2 × 2 pixels from there would end exactly at the end of RAM; 3 × 2 do not. */
void case_texture_past_ram(void) { UI(mavlenui_create_texture_rgba32)((const u8*)0x9FFFFFF0u, 3, 2); }
void case_texture_null(void) { UI(mavlenui_create_texture_rgba32)((const u8*)0, 1, 1); }
/* The start is valid, but 0x9FFFFF00 + 0x200 is 0xA0000100, which is 0x100 bytes past the end of
   RAM. */
void case_image_bytes_past_ram(void) { UI(mavlenui_create_texture_image_bytes)((const u8*)0x9FFFFF00u, 0x200); }
/* The eight bytes run from 0x7FFFFFFC to 0x80000004, so the end lies in RAM and only the start
   gives the range away. */
void case_image_bytes_below_ram(void) { UI(mavlenui_create_texture_image_bytes)((const u8*)0x7FFFFFFCu, 8); }

/* ---- Well-formed calls --------------------------------------------------------- */

/* Every style native on an element and on a style, then the closed context. */
static const u8 c_bg[4] = {1, 2, 3, 4};
/* Each side has its own colour, so a value stored to the wrong side shows up. The same holds for
   most lengths in styles_a. */
static const u8 c_left[4] = {10, 20, 30, 40};
static const u8 c_top[4] = {11, 21, 31, 41};
static const u8 c_right[4] = {12, 22, 32, 42};
static const u8 c_bottom[4] = {13, 23, 33, 43};
static const u8 c_all[4] = {5, 6, 7, 8};

/* Sets properties one at a time with explicit values. The target t may be an element or a style,
   and the same calls must work on both. */
static void styles_a(u32 t) {
    UI(mavlenui_set_visibility)(t, 1);
    UI(mavlenui_set_position)(t, 0);
    UI(mavlenui_set_left)(t, 12.5f, 0);
    UI(mavlenui_set_top)(t, 3.0f, 1);
    UI(mavlenui_set_right)(t, 50.0f, 2);
    /* The unit 7 is deliberate: the other lengths in this file use only 0, 1 and 2. */
    UI(mavlenui_set_bottom)(t, 7.0f, 7);
    UI(mavlenui_set_width)(t, 50.0f, 2);
    UI(mavlenui_set_height)(t, 1.5f, 0);
    UI(mavlenui_set_min_width)(t, 10.0f, 1);
    UI(mavlenui_set_min_height)(t, 20.0f, 0);
    UI(mavlenui_set_max_width)(t, 30.0f, 2);
    UI(mavlenui_set_max_height)(t, 40.0f, 1);
    UI(mavlenui_set_padding_left)(t, 1.0f, 0);
    UI(mavlenui_set_padding_top)(t, 2.0f, 0);
    UI(mavlenui_set_padding_right)(t, 3.0f, 0);
    UI(mavlenui_set_padding_bottom)(t, 4.0f, 0);
    UI(mavlenui_set_margin_left)(t, 5.0f, 0);
    UI(mavlenui_set_margin_top)(t, 6.0f, 0);
    UI(mavlenui_set_margin_right)(t, 7.0f, 0);
    /* The one negative length, which shows whether the sign survives. */
    UI(mavlenui_set_margin_bottom)(t, -8.0f, 0);
    UI(mavlenui_set_border_left_width)(t, 1.0f, 1);
    UI(mavlenui_set_border_top_width)(t, 2.0f, 1);
    UI(mavlenui_set_border_right_width)(t, 3.0f, 1);
    UI(mavlenui_set_border_bottom_width)(t, 4.0f, 1);
    UI(mavlenui_set_border_top_left_radius)(t, 5.0f, 0);
    UI(mavlenui_set_border_top_right_radius)(t, 6.0f, 0);
    UI(mavlenui_set_border_bottom_left_radius)(t, 7.0f, 0);
    UI(mavlenui_set_border_bottom_right_radius)(t, 8.0f, 0);
    UI(mavlenui_set_background_color)(t, c_bg);
    UI(mavlenui_set_border_left_color)(t, c_left);
    UI(mavlenui_set_border_top_color)(t, c_top);
    UI(mavlenui_set_border_right_color)(t, c_right);
    UI(mavlenui_set_border_bottom_color)(t, c_bottom);
    UI(mavlenui_set_color)(t, red);
    UI(mavlenui_set_cursor)(t, 1);
    /* Opacity above 1, passed on as it is. */
    UI(mavlenui_set_opacity)(t, 1.5f);
    UI(mavlenui_set_display)(t, 5);
    UI(mavlenui_set_justify_content)(t, 3);
    UI(mavlenui_set_flex_grow)(t, 2.0f);
    UI(mavlenui_set_flex_shrink)(t, 0.5f);
    UI(mavlenui_set_flex_basis)(t, 25.0f, 2);
    UI(mavlenui_set_flex_direction)(t, 1);
    UI(mavlenui_set_align_items)(t, 2);
    UI(mavlenui_set_overflow_x)(t, 2);
    UI(mavlenui_set_overflow_y)(t, 3);
    UI(mavlenui_set_font_size)(t, 18.0f, 1);
    UI(mavlenui_set_letter_spacing)(t, 0.5f, 0);
    UI(mavlenui_set_line_height)(t, 24.0f, 0);
    UI(mavlenui_set_font_style)(t, 1);
    /* The sum is 0x10190, whose low 16 bits are 400, so the result shows whether the weight is cut
       to 16 bits. */
    UI(mavlenui_set_font_weight)(t, 400 + 65536);
    UI(mavlenui_set_text_align)(t, 2);
    UI(mavlenui_set_row_gap)(t, 4.0f, 0);
    UI(mavlenui_set_column_gap)(t, 6.0f, 1);
    UI(mavlenui_set_drag)(t, 2);
    UI(mavlenui_set_tab_index)(t, 2);
}

/* Covers the calls that set several sides or axes at once, the automatic sizes, and keyword
   numbers outside their lists. */
static void styles_b(u32 t) {
    UI(mavlenui_set_width_auto)(t);
    UI(mavlenui_set_height_auto)(t);
    UI(mavlenui_set_padding)(t, 9.0f, 0);
    UI(mavlenui_set_margin)(t, 3.0f, 1);
    UI(mavlenui_set_border_width)(t, 2.0f, 0);
    UI(mavlenui_set_border_radius)(t, 4.0f, 1);
    UI(mavlenui_set_border_color)(t, c_all);
    UI(mavlenui_set_flex_basis_auto)(t);
    UI(mavlenui_set_overflow)(t, 1);
    UI(mavlenui_set_gap)(t, 10.0f, 2);
    UI(mavlenui_set_display)(t, 20);
    /* Beyond their lists: nothing changes. */
    UI(mavlenui_set_flex_direction)(t, 4);
    /* styles_b runs on targets that styles_a never touched, so an ignored keyword has to leave the
       target's initial value in place. */
    UI(mavlenui_set_position)(t, 2);
    UI(mavlenui_set_visibility)(t, 5);
    UI(mavlenui_set_cursor)(t, 3);
    UI(mavlenui_set_font_style)(t, 2);
    /* Beyond their lists: the first keyword. */
    UI(mavlenui_set_justify_content)(t, 6);
    UI(mavlenui_set_align_items)(t, 9);
    UI(mavlenui_set_text_align)(t, 4);
    UI(mavlenui_set_drag)(t, 5);
    UI(mavlenui_set_tab_index)(t, 1);
}

/* Sets all four margins to auto in one call, where styles_d does it side by side; the two run on
   separate targets. */
static void styles_c(u32 t) {
    UI(mavlenui_set_margin_auto)(t);
    UI(mavlenui_set_display)(t, 0);
}

static void styles_d(u32 t) {
    UI(mavlenui_set_margin_left_auto)(t);
    UI(mavlenui_set_margin_top_auto)(t);
    UI(mavlenui_set_margin_right_auto)(t);
    UI(mavlenui_set_margin_bottom_auto)(t);
    UI(mavlenui_set_left)(t, 1.0f, 0);
    /* The root is set on each call of styles_d, whatever t is, so program_styles writes this same
       value to it twice. */
    UI(mavlenui_set_left)(0xFFFFFFFEu, 2.0f, 0); /* the root of the open context */
}

/* Handles 0 to 3 are elements and 4 to 7 are styles. Each styles function runs on t[i] and t[i +
   4], so the test can compare the same calls on both kinds. */
void program_styles(void) {
    u32 c = open_new(), i;
    u32 t[8];
    for (i = 0; i < 4; ++i) t[i] = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    for (i = 4; i < 8; ++i) t[i] = UI(mavlenui_create_style)(c);
    styles_a(t[0]);
    styles_a(t[4]);
    styles_b(t[1]);
    styles_b(t[5]);
    styles_c(t[2]);
    styles_c(t[6]);
    styles_d(t[3]);
    styles_d(t[7]);
    /* Closed before the handles are stored; the test looks at what the closed context kept. */
    UI(mavlenui_close_context)(c);
    out[0] = c;
    /* The handles go to out[1] to out[8], the elements first. */
    for (i = 0; i < 8; ++i) out[1 + i] = t[i];
    /* Asks for the root of a context handle that no create call returned, with no context open,
       and keeps the answer rather than ending the process. */
    out[9] = UI(mavlenui_context_root)(0x12345678u);
}

/* Contexts, elements, values and text on plain elements. */
static const char text_in[] = "caf\xc3\xa9 <b>";

void program_elements(void) {
    u32 c = open_new();
    /* The parent 0xFFFFFFFF means none, so this element belongs to the context but hangs under
       nothing, while a hangs under the root and b under a. */
    u32 loose = UI(mavlenui_create_element)(c, 0xFFFFFFFFu);
    u32 a = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    u32 b = UI(mavlenui_create_element)(c, a);
    float f;
    char* text;
    char* none;
    UI(mavlenui_set_text)(a, "ignored");
    /* A plain element holds no input value; the two reads below record what comes back after both
       sets. */
    UI(mavlenui_set_input_value_u32)(a, 5);
    UI(mavlenui_set_input_value_float)(a, 2.5f);
    out[0] = c;
    out[1] = loose;
    out[2] = a;
    out[3] = b;
    out[4] = UI(mavlenui_get_input_value_u32)(a);
    f = UI(mavlenui_get_input_value_float)(a);
    /* Stores the bits of the float, since a cast to u32 would drop the fraction. */
    out[5] = *(u32*)&f;
    none = UI(mavlenui_get_input_text)(b);
    out[6] = (u32)none;
    /* The first byte must be read before the block is freed. It tells an empty text from one with
       content. */
    out[7] = (u32)(u8)none[0];
    /* The returned text is a heap block that belongs to the caller, so the mod frees it itself. */
    MAVLEN_FREE(none);
    /* The text has a two-byte UTF-8 character and a piece that looks like markup; both should come
       back byte for byte. */
    UI(mavlenui_set_input_text)(b, text_in);
    text = UI(mavlenui_get_input_text)(b);
    /* This block is not freed, so the test can still read the text at the stored address. */
    out[8] = (u32)text;
    UI(mavlenui_set_nav_auto)(a, 0);
    UI(mavlenui_set_nav_none)(a, 1);
    UI(mavlenui_set_nav)(a, 2, b);
    UI(mavlenui_set_nav)(a, 4, b); /* no such direction: nothing */
    /* The direction here is also outside the list, at the far end of the unsigned range. */
    UI(mavlenui_set_nav_none)(a, 0xFFFFFFFFu);
    UI(mavlenui_register_callback)(a, callback, 7);
    /* The same function is registered on the same element a second time, with other userdata, so
       the two registrations can be told apart by 7 and 8. */
    UI(mavlenui_register_callback)(a, callback, 8);
    /* b goes after it became the navigation target of a, and its parent is named correctly. The
       handle in out[3] is therefore stale when the test reads it. */
    UI(mavlenui_destroy_element)(a, b);
    UI(mavlenui_set_context_captures_input)(c, 0);
    /* Passes 2 rather than 1, to try a true value that is not exactly one. */
    UI(mavlenui_set_context_captures_mouse)(c, 2);
    UI(mavlenui_set_context_captures_input)(0x7777u, 0); /* no such context: ignored */
    UI(mavlenui_close_context)(c);
}

/* Textures: ids, and an element pointed at one. */
void program_textures(void) {
    u32 c;
    s32 first = UI(mavlenui_create_texture_rgba32)(pixels, 2, 2);
    s32 second;
    /* Destroyed before the second texture is made, so out[0] and out[1] show whether an id is
       handed out again. */
    UI(mavlenui_destroy_texture)(first);
    /* The bytes are the plain count from 1 to 16, not an encoded picture; the id is recorded and
       used without a check. */
    second = UI(mavlenui_create_texture_image_bytes)(pixels, 16);
    out[0] = (u32)first;
    out[1] = (u32)second;
    /* Both textures exist before any context does, so texture ids do not hang on an open context. */
    c = open_new();
    out[2] = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    UI(mavlenui_set_imageview_texture)(out[2], second);
    UI(mavlenui_close_context)(c);
    out[3] = c;
}

/* With a full heap, the text comes back as 0. */
void program_text_full_heap(void) {
    /* The program does not fill the heap itself; it must be full already when the text is fetched. */
    u32 c = open_new();
    u32 e = UI(mavlenui_create_element)(c, 0xFFFFFFFEu);
    UI(mavlenui_set_input_text)(e, "some text");
    /* Only the pointer is stored. It is not read through, because 0 is the expected answer. */
    out[0] = (u32)UI(mavlenui_get_input_text)(e);
    UI(mavlenui_close_context)(c);
}

/* Widgets: values, texts and options. */
static const char* const radio_options[3] = {"first", "second", "third"};
/* The list and its first entry are readable and only the second pointer is bad, 16 bytes below
   RAM, so every entry has to be checked. */
static const char* const bad_options[2] = {"fine", (const char*)0x7FFFFFF0u};

void program_widgets(void) {
    u32 c = open_new();
    u32 label = UI(mavlenui_create_label)(c, 0xFFFFFFFEu, "Label <&>", 1);
    u32 button = UI(mavlenui_create_button)(c, 0xFFFFFFFEu, "Go", 0);
    u32 input = UI(mavlenui_create_textinput)(c, 0xFFFFFFFEu);
    u32 password = UI(mavlenui_create_passwordinput)(c, 0xFFFFFFFEu);
    u32 radio = UI(mavlenui_create_labelradio)(c, 0xFFFFFFFEu, radio_options, 3);
    /* With a count of zero no option is read, and the widget is still created, here without a
       parent. */
    u32 empty = UI(mavlenui_create_labelradio)(c, 0xFFFFFFFFu, radio_options, 0);
    float f;
    char* text;
    out[0] = c;
    out[1] = label;
    out[2] = button;
    out[3] = input;
    out[4] = password;
    out[5] = radio;
    out[6] = empty;
    /* Options count from zero, so 2 selects "third", the last of the three. */
    UI(mavlenui_set_input_value_u32)(radio, 2);
    out[7] = UI(mavlenui_get_input_value_u32)(radio);
    /* Reads the same selection as a float, to compare with the integer in out[7]. */
    f = UI(mavlenui_get_input_value_float)(radio);
    out[8] = *(u32*)&f;
    UI(mavlenui_set_input_value_u32)(label, 9); /* no value: changes nothing */
    out[9] = UI(mavlenui_get_input_value_u32)(label);
    f = UI(mavlenui_get_input_value_float)(label);
    out[10] = *(u32*)&f;
    UI(mavlenui_set_text)(button, "Again");
    UI(mavlenui_set_input_text)(input, "typed");
    text = UI(mavlenui_get_input_text)(input);
    /* The address is kept and the block left allocated for the test to read, as in
       program_elements. */
    out[11] = (u32)text;
    out[12] = UI(mavlenui_create_imageview)(c, 0xFFFFFFFEu, 999); /* never created: still an element */
    /* The target is a label, not an image view; it is a live element, and the call is meant to be
       harmless. */
    UI(mavlenui_set_imageview_texture)(label, 3);
    UI(mavlenui_set_input_value_float)(radio, 1.9f); /* truncated to option 1 */
    out[13] = UI(mavlenui_get_input_value_u32)(radio);
    UI(mavlenui_close_context)(c);
}

/* Four bytes for each pointer make 0x40000000 × 4 = 2^32, which is zero in 32 bits, so a wrapped
   size check would accept the list. */
void case_radio_count_huge(void) {
    u32 c = open_new();
    UI(mavlenui_create_labelradio)(c, 0xFFFFFFFEu, radio_options, 0x40000000u);
}
void case_radio_option_bad(void) {
    u32 c = open_new();
    UI(mavlenui_create_labelradio)(c, 0xFFFFFFFEu, bad_options, 2);
}
/* One option is claimed at address zero. The count matters, since a count of zero reads no list. */
void case_radio_list_null(void) {
    u32 c = open_new();
    UI(mavlenui_create_labelradio)(c, 0xFFFFFFFEu, (const char* const*)0, 1);
}
void case_label_text_bad(void) {
    u32 c = open_new();
    UI(mavlenui_create_label)(c, 0xFFFFFFFEu, (const char*)0x7FFFFFFCu, 1);
}
/* Uses the same address as case_text_runs_off_ram and needs the same letters at the end of RAM; a
   zero byte there would end the text in time. */
void case_button_text_runs_off_ram(void) {
    u32 c = open_new();
    UI(mavlenui_create_button)(c, 0xFFFFFFFEu, (const char*)0x9FFFFFF0u, 0);
}
/* d is created first and never opened, so the label is refused for its context, although its text
   and parent are fine. */
void case_label_in_other_context(void) {
    u32 d = UI(mavlenui_create_context)();
    open_new();
    UI(mavlenui_create_label)(d, 0xFFFFFFFFu, "x", 0);
}

/* Sliders: three of their floats arrive on the stack. */
void program_sliders(void) {
    u32 c = open_new();
    float f;
    out[0] = c;
    /* The context, the parent, the kind and the first float take the four argument registers; the
       other three floats go to the stack at sp + 16, 20 and 24. All four differ, so a swap is
       visible. */
    out[1] = UI(mavlenui_create_slider)(c, 0xFFFFFFFEu, 2, -1.5f, 12.25f, 0.25f, 3.3f);
    /* 0.1 and 7.9 have no exact binary form, so the float read back shows any rounding on the way. */
    out[2] = UI(mavlenui_create_slider)(c, 0xFFFFFFFEu, 0, 0.0f, 10.0f, 0.1f, 7.9f);
    out[3] = UI(mavlenui_get_input_value_u32)(out[2]);
    f = UI(mavlenui_get_input_value_float)(out[2]);
    out[4] = *(u32*)&f;
    /* 5.0 is no multiple of 2.0, and neither is the 8.2 set below, so both reads show how a value
       between steps is treated. */
    out[5] = UI(mavlenui_create_slider)(c, 0xFFFFFFFEu, 1, 0.0f, 10.0f, 2.0f, 5.0f);
    out[6] = UI(mavlenui_get_input_value_u32)(out[5]);
    UI(mavlenui_set_input_value_float)(out[5], 8.2f);
    out[7] = UI(mavlenui_get_input_value_u32)(out[5]);
    UI(mavlenui_close_context)(c);
}

/* The stack pointer 8 bytes before the end of RAM: the fifth argument's word
   at sp + 16 lies past it. */
void case_slider_stack_at_ram_end(void) {
    /* Opened with the normal stack, since no ordinary call can follow once $29 has been moved. */
    u32 c = open_new();
    /* $29 becomes 0xA0000000 - 8 = 0x9FFFFFF8, so sp + 16 is 0xA0000008. $25 is built from the
       table base and the native's index times four, which must fit the 16 bits of ori. The old
       stack pointer is not restored, so the block relies on the call ending the process. */
    __asm__ volatile(
        "move $4, %0\n\t"
        "li $5, 0xFFFFFFFE\n\t"
        "move $6, $0\n\t"
        "move $7, $0\n\t"
        "lui $29, 0xA000\n\t"
        "addiu $29, $29, -8\n\t"
        "lui $25, 0x8F10\n\t"
        "ori $25, $25, %1\n\t"
        "jalr $25\n\t"
        "nop\n\t"
        :
        : "r"(c), "i"(mavlenui_create_slider_index * 4)
        : "$4", "$5", "$6", "$7", "$25", "$31", "memory");
}
