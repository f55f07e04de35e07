/* A mod that builds its own page from the test game's first report: a styled
   column with a label, a button with two callbacks, a text input, a radio of
   three options, a slider, an image of pixels it computes and one from a PNG
   file it carries. Its callback logs every record in its own memory, and on a
   click reads the inputs back through the value natives. */
#include "../mips/modui_natives.h"

extern const unsigned char page_png[];
extern const unsigned int page_png_size;

#define X_IMPORT(name, result, params) extern result name params;
MODUI_NATIVES(X_IMPORT)
#undef X_IMPORT
extern void mavlen_free(void* block);

/* The test's own native: where the page's record is. */
typedef void (*publish_fn)(void* page);
#define PUBLISH ((publish_fn)0x8F000020u)

#define ROOT 0xFFFFFFFEu
#define PX 0
#define DP 1
#define PERCENT 2
#define LOG_ENTRIES 32
#define TEXT_BYTES 32

struct page {
    u32 context, column, row, label, button, input, radio, slider, image_rgba, image_png, texture_rgba, texture_png;
    u32 log_count;
    u32 log[LOG_ENTRIES][7]; /* element, record words 0 to 3, user data, record address */
    u32 reads;               /* clicks that read the values */
    u32 radio_index, radio_float, slider_u32, slider_float;
    char text[TEXT_BYTES];
} page;

static u8 pixels[24 * 24 * 4];
static const u8 column_colour[4] = {24, 28, 60, 255};
static const u8 border_colour[4] = {200, 200, 220, 255};
static const char* const options[3] = {"One", "Two", "Three"};
static u32 done;

static void on_event(u32 element, const u32* record, u32 userdata) {
    if (page.log_count < LOG_ENTRIES) {
        u32* e = page.log[page.log_count++];
        e[0] = element;
        e[1] = record[0];
        e[2] = record[1];
        e[3] = record[2];
        e[4] = record[3];
        e[5] = userdata;
        e[6] = (u32)record;
    }
    /* A click with user data 1 reads every input back. */
    if (element == page.button && record[0] == 1 && userdata == 1) {
        char* text = mavlenui_get_input_text(page.input);
        union {
            float f;
            u32 u;
        } v;
        u32 i;
        for (i = 0; i + 1 < TEXT_BYTES && text[i] != 0; ++i) page.text[i] = text[i];
        page.text[i] = 0;
        mavlen_free(text);
        page.radio_index = mavlenui_get_input_value_u32(page.radio);
        v.f = mavlenui_get_input_value_float(page.radio);
        page.radio_float = v.u;
        page.slider_u32 = mavlenui_get_input_value_u32(page.slider);
        v.f = mavlenui_get_input_value_float(page.slider);
        page.slider_float = v.u;
        page.reads++;
    }
}

static u32 image(u32 texture) {
    u32 e = mavlenui_create_imageview(page.context, page.row, (s32)texture);
    mavlenui_set_width(e, 24.0f, PX);
    mavlenui_set_height(e, 24.0f, PX);
    return e;
}

void page_enter(void) {
    u32 c, x, y;
    if (done++ != 0) return;
    for (y = 0; y < 24; ++y)
        for (x = 0; x < 24; ++x) {
            u8* p = &pixels[(y * 24 + x) * 4];
            p[0] = (u8)(x * 10);
            p[1] = (u8)(y * 10);
            p[2] = (u8)((x + y) * 5);
            p[3] = 255;
        }
    c = page.context = mavlenui_create_context();
    mavlenui_open_context(c);
    page.column = mavlenui_create_element(c, ROOT);
    mavlenui_set_position(page.column, 0);
    mavlenui_set_left(page.column, 16.0f, PX);
    mavlenui_set_top(page.column, 16.0f, PX);
    mavlenui_set_width(page.column, 50.0f, PERCENT);
    mavlenui_set_display(page.column, 5);
    mavlenui_set_flex_direction(page.column, 1);
    mavlenui_set_gap(page.column, 18.0f, DP);
    mavlenui_set_padding(page.column, 12.0f, PX);
    mavlenui_set_border_width(page.column, 2.0f, PX);
    mavlenui_set_border_radius(page.column, 8.0f, PX);
    mavlenui_set_background_color(page.column, column_colour);
    mavlenui_set_border_color(page.column, border_colour);

    page.row = mavlenui_create_element(c, page.column);
    mavlenui_set_display(page.row, 5);
    mavlenui_set_flex_direction(page.row, 0);
    mavlenui_set_column_gap(page.row, 10.0f, PX);
    mavlenui_set_height(page.row, 24.0f, PX);
    page.texture_rgba = (u32)mavlenui_create_texture_rgba32(pixels, 24, 24);
    page.texture_png = (u32)mavlenui_create_texture_image_bytes(page_png, page_png_size);
    page.image_rgba = image(page.texture_rgba);
    page.image_png = image(page.texture_png);

    page.label = mavlenui_create_label(c, page.column, "A page of a mod", 1);
    page.button = mavlenui_create_button(c, page.column, "Press", 0);
    mavlenui_register_callback(page.button, on_event, 1);
    mavlenui_register_callback(page.button, on_event, 2);
    page.input = mavlenui_create_textinput(c, page.column);
    mavlenui_register_callback(page.input, on_event, 3);
    page.radio = mavlenui_create_labelradio(c, page.column, options, 3);
    page.slider = mavlenui_create_slider(c, page.column, 2, 0.0f, 10.0f, 1.0f, 5.0f);
    mavlenui_close_context(c);
    mavlenui_show_context(c);
    PUBLISH(&page);
}
