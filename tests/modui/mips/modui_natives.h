/* The mod UI natives as a mod's C code declares them, in the order they are
   registered: X(name, result, parameters). The cross compiler's handling of
   these prototypes is what puts each argument where the natives look for it. */
#ifndef MODUI_NATIVES_H
#define MODUI_NATIVES_H

/* The fixture's C++ source includes this header inside namespace modui_test, so these short
   typedef names land there and not in the global namespace. In C they are plain global names.
   Handles, units, keyword numbers and flags travel as u32, so each fills one 32-bit argument word
   and a constant like -1 arrives as 0xFFFFFFFF. */
typedef unsigned int u32;
/* In the list below only texture ids use the signed type, both as results of the two texture
   creators and as parameters. Element, style and context handles stay unsigned. */
typedef int s32;
/* Used only behind pointers: colours, pixels and image files are handed over as guest addresses,
   not as values. The native has to read the bytes out of guest RAM itself, which is why addresses
   outside RAM have misuse cases of their own. */
typedef unsigned char u8;

/* A row's position decides its address, so inserting, removing or moving one shifts the address of
   each row after it. The test program and the fixture's name table both expand this list, so both
   must be rebuilt from the same copy. Parameters stay in their own parentheses so that their
   commas do not split them into extra macro arguments. With an integer first, o32 MIPS passes
   floats in integer registers or on the stack: for mavlenui_create_slider, context, parent and
   type take a0 to a2, min takes a3, and max, step and value go to sp + 16, 20 and 24. */
#define MODUI_NATIVES(X) \
    X(mavlenui_create_context, u32, (void)) \
    X(mavlenui_open_context, void, (u32 context)) \
    X(mavlenui_close_context, void, (u32 context)) \
    X(mavlenui_context_root, u32, (u32 context)) \
    X(mavlenui_show_context, void, (u32 context)) \
    X(mavlenui_hide_context, void, (u32 context)) \
    X(mavlenui_set_context_captures_input, void, (u32 context, u32 captures)) \
    X(mavlenui_set_context_captures_mouse, void, (u32 context, u32 captures)) \
    X(mavlenui_create_style, u32, (u32 context)) \
    X(mavlenui_create_element, u32, (u32 context, u32 parent)) \
    X(mavlenui_destroy_element, void, (u32 parent, u32 element)) \
    X(mavlenui_create_button, u32, (u32 context, u32 parent, const char* text, u32 style)) \
    X(mavlenui_create_label, u32, (u32 context, u32 parent, const char* text, u32 style)) \
    X(mavlenui_create_textinput, u32, (u32 context, u32 parent)) \
    X(mavlenui_create_passwordinput, u32, (u32 context, u32 parent)) \
    X(mavlenui_create_labelradio, u32, (u32 context, u32 parent, const char* const* options, u32 count)) \
    X(mavlenui_create_slider, u32, (u32 context, u32 parent, u32 type, float min, float max, float step, float value)) \
    X(mavlenui_set_visibility, void, (u32 target, u32 value)) \
    X(mavlenui_set_position, void, (u32 target, u32 value)) \
    X(mavlenui_set_left, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_top, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_right, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_bottom, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_width_auto, void, (u32 target)) \
    X(mavlenui_set_height, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_height_auto, void, (u32 target)) \
    X(mavlenui_set_min_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_min_height, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_max_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_max_height, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_padding, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_padding_left, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_padding_top, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_padding_right, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_padding_bottom, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin_left, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin_top, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin_right, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin_bottom, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_margin_auto, void, (u32 target)) \
    X(mavlenui_set_margin_left_auto, void, (u32 target)) \
    X(mavlenui_set_margin_top_auto, void, (u32 target)) \
    X(mavlenui_set_margin_right_auto, void, (u32 target)) \
    X(mavlenui_set_margin_bottom_auto, void, (u32 target)) \
    X(mavlenui_set_border_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_left_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_top_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_right_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_bottom_width, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_radius, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_top_left_radius, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_top_right_radius, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_bottom_left_radius, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_border_bottom_right_radius, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_background_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_border_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_border_left_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_border_top_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_border_right_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_border_bottom_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_color, void, (u32 target, const u8* rgba)) \
    X(mavlenui_set_cursor, void, (u32 target, u32 value)) \
    X(mavlenui_set_opacity, void, (u32 target, float value)) \
    X(mavlenui_set_display, void, (u32 target, u32 value)) \
    X(mavlenui_set_justify_content, void, (u32 target, u32 value)) \
    X(mavlenui_set_flex_grow, void, (u32 target, float value)) \
    X(mavlenui_set_flex_shrink, void, (u32 target, float value)) \
    X(mavlenui_set_flex_basis_auto, void, (u32 target)) \
    X(mavlenui_set_flex_basis, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_flex_direction, void, (u32 target, u32 value)) \
    X(mavlenui_set_align_items, void, (u32 target, u32 value)) \
    X(mavlenui_set_overflow, void, (u32 target, u32 value)) \
    X(mavlenui_set_overflow_x, void, (u32 target, u32 value)) \
    X(mavlenui_set_overflow_y, void, (u32 target, u32 value)) \
    X(mavlenui_set_text, void, (u32 element, const char* text)) \
    X(mavlenui_set_font_size, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_letter_spacing, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_line_height, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_font_style, void, (u32 target, u32 value)) \
    X(mavlenui_set_font_weight, void, (u32 target, u32 weight)) \
    X(mavlenui_set_text_align, void, (u32 target, u32 value)) \
    X(mavlenui_set_gap, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_row_gap, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_column_gap, void, (u32 target, float value, u32 unit)) \
    X(mavlenui_set_drag, void, (u32 target, u32 value)) \
    X(mavlenui_set_tab_index, void, (u32 target, u32 value)) \
    X(mavlenui_get_input_value_u32, u32, (u32 element)) \
    X(mavlenui_get_input_value_float, float, (u32 element)) \
    X(mavlenui_get_input_text, char*, (u32 element)) \
    X(mavlenui_set_input_value_u32, void, (u32 element, u32 value)) \
    X(mavlenui_set_input_value_float, void, (u32 element, float value)) \
    X(mavlenui_set_input_text, void, (u32 element, const char* text)) \
    X(mavlenui_set_nav_auto, void, (u32 element, u32 direction)) \
    X(mavlenui_set_nav_none, void, (u32 element, u32 direction)) \
    X(mavlenui_set_nav, void, (u32 element, u32 direction, u32 target)) \
    X(mavlenui_register_callback, void, (u32 element, void (*callback)(u32, const u32*, u32), u32 userdata)) \
    X(mavlenui_create_texture_rgba32, s32, (const u8* pixels, u32 width, u32 height)) \
    X(mavlenui_create_texture_image_bytes, s32, (const u8* data, u32 size)) \
    X(mavlenui_destroy_texture, void, (s32 texture)) \
    X(mavlenui_create_imageview, u32, (u32 context, u32 parent, s32 texture)) \
    X(mavlenui_set_imageview_texture, void, (u32 element, s32 texture))

/* Test programs call them at fixed addresses, one word apart in this order;
   mods import them by name. */
#define MODUI_NATIVE_BASE 0x8F100000u

#ifndef __cplusplus
/* Keeps only the name of a row and drops its result and parameters. The comma belongs to the macro
   because the list has no separators of its own; after the last row it is what separates
   modui_native_count from it. */
#define MODUI_INDEX(name, result, params) name##_index,
/* Counting starts at 0, so modui_native_count equals the number of rows. UI() turns an index into
   an address: mavlenui_open_context has index 1 and is called at 0x8F100004,
   mavlenui_close_context has index 2 and is called at 0x8F100008. The fixture binds mavlen_free at
   0x8F100400, which is 0x400 / 4 = 256 words above the base, so the list must stay at 256 rows or
   fewer to keep clear of it. */
enum { MODUI_NATIVES(MODUI_INDEX) modui_native_count };
#undef MODUI_INDEX
/* Gives each native a function pointer type with its exact prototype, for example void
   (*mavlenui_open_context_fn)(u32 context). UI() casts the address to it, so the call is compiled
   with the real parameter types. Without a prototype C would promote float arguments to double,
   which takes two words and would move the arguments after it away from where the native reads
   them. */
#define MODUI_TYPE(name, result, params) typedef result(*name##_fn) params;
MODUI_NATIVES(MODUI_TYPE)
#undef MODUI_TYPE
#define UI(name) ((name##_fn)(MODUI_NATIVE_BASE + 4u * (u32)name##_index))
#endif

#endif
