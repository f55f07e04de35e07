#pragma once
// Helpers the units of the mod natives share.
#include "mavlenui/element.h"
#include "native_args.h"

#include "mavlenui/ui_api.h"

#include <cstdint>
#include <string>

namespace mavlenui::api {

// The UI name of a mod texture: "?/mod_api/" and the id in decimal.
std::string texture_name(std::int32_t id);

// Each under its name, in order; a name already taken keeps its native.
void register_exports(std::span<const UiExport> list);

inline void set_return_element(mavlen_context* ctx, Element* e) { set_return(ctx, e->get_resource_id().slot_id); }

// The creators of widgets (their own units).
void mavlenui_create_button(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_label(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_imageview(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_textinput(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_passwordinput(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_labelradio(std::uint8_t* rdram, mavlen_context* ctx);
void mavlenui_create_slider(std::uint8_t* rdram, mavlen_context* ctx);

} // namespace mavlenui::api
