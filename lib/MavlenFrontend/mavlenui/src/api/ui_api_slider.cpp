// The native that creates sliders for mods, the one with stack arguments.
#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/elements/slider.h"
#include "mavlenui/ui_context.h"

namespace mavlenui::api {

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
    set_return_element(ctx, slider);
}

} // namespace mavlenui::api
