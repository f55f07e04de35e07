// The natives that create widgets for mods: labels, buttons, text inputs,
// radios, sliders and image views, each under a parent in the open context.
#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/ui_context.h"

#include <string>
#include <vector>

namespace mavlenui::api {

namespace {
void return_element(mavlen_context* ctx, Element* e) { set_return(ctx, e->get_resource_id().slot_id); }

void create_text_input(mavlen_context* ctx, bool plain, const Site& site) {
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    return_element(ctx, context.create_element<TextInput>(parent, plain));
}
} // namespace

void mavlenui_create_button(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_button");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const std::string text = read_guest_string(rdram, arg(ctx, 2), site);
    return_element(ctx, context.create_element<Button>(parent, text, ButtonStyle(arg(ctx, 3)), 72));
}

void mavlenui_create_label(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_label");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const std::string text = read_guest_string(rdram, arg(ctx, 2), site);
    return_element(ctx, context.create_element<Label>(parent, text, LabelStyle(arg(ctx, 3))));
}

void mavlenui_create_textinput(std::uint8_t*, mavlen_context* ctx) {
    create_text_input(ctx, true, MODUI_SITE("mavlenui_create_textinput"));
}

void mavlenui_create_passwordinput(std::uint8_t*, mavlen_context* ctx) {
    create_text_input(ctx, false, MODUI_SITE("mavlenui_create_passwordinput"));
}

void mavlenui_create_labelradio(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_labelradio");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const std::uint32_t list = arg(ctx, 2), count = arg(ctx, 3);
    // The whole list first, in 64 bits: count × 4 past RAM is a bad address
    // before anything is built.
    if (std::uint64_t(count) * 4 > MAVLEN_DIRECT_SIZE)
        bad_address(site.native, site.file, site.line);
    std::vector<std::uint8_t> words(std::size_t(count) * 4);
    read_guest_bytes(rdram, list, words.size(), words.data(), site);
    std::vector<std::string> options;
    options.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = std::uint32_t(words[4 * i]) << 24 | std::uint32_t(words[4 * i + 1]) << 16 |
                                      std::uint32_t(words[4 * i + 2]) << 8 | std::uint32_t(words[4 * i + 3]);
        options.push_back(read_guest_string(rdram, address, site));
    }
    Radio* radio = context.create_element<Radio>(parent);
    for (const std::string& option : options)
        radio->add_option(option);
    return_element(ctx, radio);
}

void mavlenui_create_slider(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_slider");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const SliderType type = SliderType(arg(ctx, 2));
    const float min = arg_float(ctx, 3);
    // Arguments 5 to 7 are the caller's stack words.
    const std::uint64_t sp = std::uint32_t(ctx->r29);
    const float max = bits_to_float(read_guest_word(rdram, sp + 16, site));
    const float step = bits_to_float(read_guest_word(rdram, sp + 20, site));
    const float value = bits_to_float(read_guest_word(rdram, sp + 24, site));
    Slider* slider = context.create_element<Slider>(parent, type);
    slider->set_min_value(min);
    slider->set_max_value(max);
    slider->set_step_value(step);
    slider->set_value(value);
    return_element(ctx, slider);
}

void mavlenui_create_imageview(std::uint8_t*, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_imageview");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    return_element(ctx, context.create_element<Image>(parent, texture_name(std::int32_t(arg(ctx, 2)))));
}

} // namespace mavlenui::api
