// The natives that create input widgets for mods: text inputs and radios,
// each under a parent in the open context.
#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/ui_context.h"

#include <string>
#include <vector>

namespace mavlenui::api {

namespace {
void create_text_input(mavlen_context* ctx, bool plain, const Site& site) {
    ContextId context{arg(ctx, 0)};
    Element* parent = parent_from_arg(context.slot_id, arg(ctx, 1), site);
    set_return_element(ctx, context.create_element<TextInput>(parent, plain));
}
} // namespace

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
    set_return_element(ctx, radio);
}

} // namespace mavlenui::api
