// The natives that create widgets for mods: labels, buttons and image views,
// each under a parent in the open context.
#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/ui_context.h"

#include <string>

namespace mavlenui::api {

void mavlenui_create_button(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_button");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const std::string text = read_guest_string(rdram, arg(ctx, 2), site);
    set_return_element(ctx, context.create_element<Button>(parent, text, ButtonStyle(arg(ctx, 3)), 72));
}

void mavlenui_create_label(std::uint8_t* rdram, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_label");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    const std::string text = read_guest_string(rdram, arg(ctx, 2), site);
    set_return_element(ctx, context.create_element<Label>(parent, text, LabelStyle(arg(ctx, 3))));
}

void mavlenui_create_imageview(std::uint8_t*, mavlen_context* ctx) {
    const Site site = MODUI_SITE("mavlenui_create_imageview");
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    set_return_element(ctx, context.create_element<Image>(parent, texture_name(std::int32_t(arg(ctx, 2)))));
}

} // namespace mavlenui::api
