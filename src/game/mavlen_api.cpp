/*
 * Implements the calls that guest code makes into the host for settings, input, printing, hashing,
 * overlays and fatal errors. Each native takes its arguments from the guest registers in ctx and
 * leaves its result there or in emulated RAM. Guest addresses that this code reads or writes
 * itself pass through checked_range first; a bad one ends the program, except in printing, which
 * stops with a warning, and in fatal messages, which are cut short. Window size and checkpoint
 * answers come from callbacks that the host installs, and the natives have fallbacks for when none
 * is set.
 */
#include "game/mavlen_api.h"

#include "game/guest_memory.h"
#include "mavlen_core/helpers.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/start.h"
#include "mavleninput/state.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/renderer.h"
#include "osmantle/ultra_math.h"
#include "osmantle/vi.h"
#include "port/config_pages.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace mavlen::game {
namespace {

constexpr const char* source_file = "src/game/mavlen_api";
WindowSizeQuery window_size_query = nullptr;
// Set by a host before the game runs, read on the game's thread.
std::atomic<CheckpointHandler> checkpoint_handler{nullptr};

// native and line come from the caller, so the report points at the check that failed and not at
// this helper.
[[noreturn]] void bad_address(const char* native, int line) {
    osmantle::error_handling::message_box(std::string("Fatal error in mod - ") + native + " : address is invalid");
    osmantle::error_handling::fatal_exit(source_file, line, native, 1);
}

// The direct-segment word at the register's address (no translation), checked.
std::uint32_t direct_word(gpr reg, const char* native, int line) {
    std::optional<std::uint32_t> addr = checked_range(reg, 4, false);
    if (!addr) bad_address(native, line);
    return *addr;
}

// Like direct_word, but the address goes through the TLB look-up first, so mapped guest addresses
// are accepted as well.
std::uint32_t translated_word(gpr reg, const char* native, int line) {
    std::optional<std::uint32_t> addr = checked_range(reg, 4, true);
    if (!addr) bad_address(native, line);
    return *addr;
}

// Window width over height, or none while the window has no height.
std::optional<float> window_ratio() {
    // The size starts at 0 x 0, so a missing callback and a window without height both take the
    // empty result, which also avoids a division by zero. 1920 x 1080 gives about 1.78.
    std::uint32_t width = 0, height = 0;
    if (window_size_query != nullptr) window_size_query(&width, &height);
    if (height == 0) return std::nullopt;
    return static_cast<float>(width) / static_cast<float>(height);
}

// Under the MIPS calling convention a float result travels in f0 and the first float argument in
// f12, not in the integer registers.
void set_return_float(mavlen_context* ctx, float value) { ctx->f0.fl = value; }
float get_arg_float(mavlen_context* ctx) { return ctx->f12.fl; }

// Splits an invert mode into two flags: 1 sets x only, 2 sets y only, 3 sets both, and other
// values clear both. Both addresses are checked before either word is written. The line reported
// for a bad address lies in this helper, so native is what tells the callers apart.
void write_inversion(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t v, const char* native) {
    const std::uint32_t x = direct_word(ctx->r4, native, __LINE__);
    const std::uint32_t y = direct_word(ctx->r5, native, __LINE__);
    mavlen::write_u32(rdram, x, (v == 1 || v == 3) ? 1 : 0);
    mavlen::write_u32(rdram, y, (v == 2 || v == 3) ? 1 : 0);
}

[[noreturn]] void fatal_text(std::uint8_t* rdram, mavlen_context* ctx, const char* native, int line) {
    std::string text;
    // The length is unknown, so each byte is translated and checked by itself until a zero byte or
    // the end of RAM. A bad start address gives an empty message.
    for (std::uint32_t a = static_cast<std::uint32_t>(ctx->r4);; ++a) {
        std::optional<std::uint32_t> at = checked_range(static_cast<std::int32_t>(a), 1, true);
        if (!at) break;  // the text runs off the RAM: show what was there
        const char c = static_cast<char>(mavlen::read_u8(rdram, *at));
        if (c == 0) break;
        text.push_back(c);
    }
    std::printf("[ERROR] %s\n", text.c_str());
    // Flushed before the message box and the exit, so the text is out even if the process ends
    // without flushing stdio.
    std::fflush(stdout);
    osmantle::error_handling::message_box(text);
    osmantle::error_handling::fatal_exit(source_file, line, native, 1);
}

} // namespace

// Passing null removes the callback, and the size reads as 0 x 0 again.
void install_window_size_query(WindowSizeQuery query) { window_size_query = query; }
void install_checkpoint_handler(CheckpointHandler handler) { checkpoint_handler = handler; }

void register_game_api_exports() {
    // The string is the name mods import, so it has to stay the same even if the C++ function is
    // renamed. Natives not registered here are not importable through this function.
    mavlen::overlays::register_base_export("mavlen_get_window_resolution", mavlen_get_window_resolution);
    mavlen::overlays::register_base_export("mavlen_get_target_aspect_ratio", mavlen_get_target_aspect_ratio);
    mavlen::overlays::register_base_export("mavlen_get_target_framerate", mavlen_get_target_framerate);
    mavlen::overlays::register_base_export("mavlen_get_cutscene_aspect_ratio", mavlen_get_cutscene_aspect_ratio);
    mavlen::overlays::register_base_export("mavlen_get_analog_cam_enabled", mavlen_get_analog_cam_enabled);
    mavlen::overlays::register_base_export("mavlen_get_right_analog_inputs", mavlen_get_right_analog_inputs);
    mavlen::overlays::register_base_export("mavlen_get_bgm_volume", mavlen_get_bgm_volume);
    mavlen::overlays::register_base_export("mavlen_get_inverted_axes", mavlen_get_inverted_axes);
    mavlen::overlays::register_base_export("mavlen_get_analog_inverted_axes", mavlen_get_analog_inverted_axes);
}

} // namespace mavlen::game

using namespace mavlen::game;
using mavlen::get_arg;
using mavlen::set_return;

void mavlen_print_n(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t base = get_arg<0>(rdram, ctx);
    const std::uint32_t count = get_arg<1>(rdram, ctx);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each byte is translated on its own, so the text may cross into a page mapped elsewhere.
        // The cast to a signed type sign-extends the address, the form a MIPS register holds it
        // in.
        std::optional<std::uint32_t> at = checked_range(static_cast<std::int32_t>(base + i), 1, true);
        if (!at) {
            std::fprintf(stderr, "[mavlen_print_n] WARNING: text at 0x%08X runs outside the RAM\n", base + i);
            return;
        }
        const char c = static_cast<char>(mavlen::read_u8(rdram, *at));
        // Writes straight to the descriptor, past the stdio buffer, and gives up on the first byte
        // that is not accepted. count sets the length; a zero byte does not end the text.
        if (::write(STDOUT_FILENO, &c, 1) != 1) return;
    }
}

void mavlen_exit(std::uint8_t*, mavlen_context*) { mavlen::quit(); }

void mavlen_load_overlays(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::overlays::load_overlays(get_arg<0>(rdram, ctx), static_cast<std::int32_t>(get_arg<1>(rdram, ctx)),
                                    get_arg<2>(rdram, ctx));
}

// Does the same as mavlen_load_overlays; the two names give guest code two entry points.
void mavlen_load_overlays_2(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::overlays::load_overlays(get_arg<0>(rdram, ctx), static_cast<std::int32_t>(get_arg<1>(rdram, ctx)),
                                    get_arg<2>(rdram, ctx));
}

// mavlen_error and mavlen_abort differ only in the name they report; neither returns to the guest.
void mavlen_error(std::uint8_t* rdram, mavlen_context* ctx) { fatal_text(rdram, ctx, "mavlen_error", __LINE__); }
void mavlen_abort(std::uint8_t* rdram, mavlen_context* ctx) { fatal_text(rdram, ctx, "mavlen_abort", __LINE__); }

void mavlen_get_target_aspect_ratio(std::uint8_t*, mavlen_context* ctx) {
    const float game = get_arg_float(ctx);
    std::optional<float> window = window_ratio();
    const bool expand = osmantle::renderer::get_graphics_config().ar_option == 1;
    // The larger ratio wins, so the picture is never narrower than the game asked for: 1.33 in a
    // 1.78 window gives 1.78, in a 1.25 window it stays 1.33. Without expansion or a known window
    // the game's ratio comes back unchanged.
    set_return_float(ctx, expand && window ? std::max(game, *window) : game);
}

void mavlen_get_cutscene_aspect_ratio(std::uint8_t*, mavlen_context* ctx) {
    const float game = get_arg_float(ctx);
    switch (port::get_cutscene_aspect_ratio_mode()) {
    case 0:
        set_return_float(ctx, game);
        break;
    // Follows the window whatever ar_option says, unlike mavlen_get_target_aspect_ratio.
    case 2: {
        std::optional<float> window = window_ratio();
        set_return_float(ctx, window ? std::max(game, *window) : game);
        break;
    }
    // Modes other than 0 and 2 give a fixed 16:9, ignoring the ratio passed in.
    default:
        set_return_float(ctx, 16.0f / 9.0f);
        break;
    }
}

void mavlen_xxh3_64(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t count = get_arg<1>(rdram, ctx);
    // The whole range is checked once, so the loop below needs no check per byte. The address has
    // to be in the direct segment already.
    std::optional<std::uint32_t> at = checked_range(ctx->r4, count, false);
    if (!at) bad_address("mavlen_xxh3_64", __LINE__);
    // Host order, as the RAM holds the bytes: no byte swap, no translation.
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    const std::uint8_t* bytes = mavlen::host_address(rdram, *at);
    // XXH3 streaming gives the same digest however the input is split, so feeding single bytes
    // equals hashing the block at once.
    for (std::uint32_t i = 0; i < count; ++i) XXH3_64bits_update(state, bytes + i, 1);
    const std::uint64_t digest = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    mavlen::set_return_u64(ctx, digest);
}

void mavlen_get_bgm_volume(std::uint8_t*, mavlen_context* ctx) {
    // Turns a percentage into a fraction: 75 becomes 0.75.
    set_return_float(ctx, static_cast<float>(port::get_bgm_volume() / 100.0));
}

void mavlen_get_right_analog_inputs(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t xa = direct_word(ctx->r4, "mavlen_get_right_analog_inputs", __LINE__);
    const std::uint32_t ya = direct_word(ctx->r5, "mavlen_get_right_analog_inputs", __LINE__);
    float x = 0.0f, y = 0.0f;
    // With game input disabled the stick reads as centred. Both words are still written below, so
    // the guest never keeps an old position.
    if (!mavleninput::game_input_disabled()) mavleninput::get_right_analog(0, &x, &y);
    std::uint32_t xw, yw;
    // Copies the float's bits unchanged, since write_u32 takes an integer and a plain conversion
    // would turn 0.5 into 0.
    std::memcpy(&xw, &x, 4);
    std::memcpy(&yw, &y, 4);
    mavlen::write_u32(rdram, xa, xw);
    mavlen::write_u32(rdram, ya, yw);
}

void mavlen_get_analog_cam_enabled(std::uint8_t*, mavlen_context* ctx) {
    // Mode 0 is the enabled one, so the result is the reverse of the stored number.
    set_return(ctx, port::get_analog_cam_mode() == 0 ? 1 : 0);
}

void mavlen_get_analog_inverted_axes(std::uint8_t* rdram, mavlen_context* ctx) {
    write_inversion(rdram, ctx, port::get_third_person_camera_invert_mode(), "mavlen_get_analog_inverted_axes");
}
void mavlen_get_flying_and_swimming_inverted_axes(std::uint8_t* rdram, mavlen_context* ctx) {
    write_inversion(rdram, ctx, port::get_flying_and_swimming_invert_mode(),
                    "mavlen_get_flying_and_swimming_inverted_axes");
}
void mavlen_get_first_person_inverted_axes(std::uint8_t* rdram, mavlen_context* ctx) {
    write_inversion(rdram, ctx, port::get_first_person_invert_mode(), "mavlen_get_first_person_inverted_axes");
}
void mavlen_get_inverted_axes(std::uint8_t* rdram, mavlen_context* ctx) {
    write_inversion(rdram, ctx, port::get_camera_invert_mode(), "mavlen_get_inverted_axes");
}

void mavlen_set_right_analog_suppressed(std::uint8_t* rdram, mavlen_context* ctx) {
    mavleninput::set_right_analog_suppressed(get_arg<0>(rdram, ctx) != 0);
}

void mavlen_get_note_saving_enabled(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, port::get_note_saving_mode() == 0 ? 1 : 0);
}

void mavlen_get_analog_camera_sensitivity(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(port::get_analog_camera_sensitivity()));
}

void mavlen_tlb_translate(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(_tlb_lookup(ctx->r4)));
}

void mavlen_get_hud_ratio_mode(std::uint8_t*, mavlen_context* ctx) {
    const std::int32_t hr = osmantle::renderer::get_graphics_config().hr_option;
    // Only modes 1 and 2 reach the guest; other values are reported as 0.
    set_return(ctx, hr == 1 || hr == 2 ? hr : 0);
}

void mavlen_get_window_resolution(std::uint8_t* rdram, mavlen_context* ctx) {
    // Both pointers are checked before either word is written, and they may be TLB-mapped, unlike
    // those of the stick and inversion natives.
    const std::uint32_t wa = translated_word(ctx->r4, "mavlen_get_window_resolution", __LINE__);
    const std::uint32_t ha = translated_word(ctx->r5, "mavlen_get_window_resolution", __LINE__);
    std::uint32_t width = 0, height = 0;
    if (window_size_query != nullptr) window_size_query(&width, &height);
    mavlen::write_u32(rdram, wa, width);
    mavlen::write_u32(rdram, ha, height);
}

void mavlen_get_target_framerate(std::uint8_t* rdram, mavlen_context* ctx) {
    // A divisor below 1 is no frame rate the game can mean: treat it as 1.
    const std::int32_t divisor = std::max<std::int32_t>(1, static_cast<std::int32_t>(get_arg<0>(rdram, ctx)));
    // The divisor counts 60ths of a second per frame: 2 asks for 30 and 3 for 20, while 7
    // truncates to 8.
    set_return(ctx, static_cast<std::int32_t>(osmantle::get_target_framerate(static_cast<std::uint32_t>(60 / divisor))));
}

void osPiReadIo_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Keeps the low 28 bits and places them in the cartridge ROM range: 0xB0000040 becomes 0x40,
    // then 0x10000040. When those bits are all 0 nothing is read and the destination keeps its
    // content; the result is 0 either way.
    const std::uint32_t device = get_arg<0>(rdram, ctx) & 0x0FFFFFFF;
    if (device != 0) mavlen::do_rom_pio(rdram, get_arg<1>(rdram, ctx), device | 0x10000000);
    set_return(ctx, 0);
}

void sg_checkpoint_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Loaded once, so the null test and the call use the same pointer even if a host swaps the
    // handler in between.
    const CheckpointHandler handler = checkpoint_handler.load();
    set_return(ctx, handler != nullptr && handler(get_arg<0>(rdram, ctx)) ? 1 : 0);
}

void game_func_noop_a(std::uint8_t*, mavlen_context*) {}
void game_func_noop_b(std::uint8_t*, mavlen_context*) {}

// The patch symbol table's names for library operations the runtime already has.
void noop_mavlen(std::uint8_t*, mavlen_context*) {}
void vi_set_special_features_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_set_special_features(get_arg<0>(rdram, ctx));
}
// The operands and the result stay in ctx, so these three only pass it on.
void divide_s64_mavlen(std::uint8_t* rdram, mavlen_context* ctx) { __ll_div_mavlen(rdram, ctx); }
void divide_u64_mavlen(std::uint8_t* rdram, mavlen_context* ctx) { __ull_div_mavlen(rdram, ctx); }
void remainder_u64_mavlen(std::uint8_t* rdram, mavlen_context* ctx) { __ull_rem_mavlen(rdram, ctx); }
