#pragma once
// The game API natives: game settings, printing, fatal errors, overlay loading,
// memory hashing, address translation and a few input controls, for the port's
// patches (at fixed guest addresses) and for mods (as base exports).
#include "mavlen.h"

#include <cstdint>

namespace mavlen::game {

// The window's size in pixels. The UI will supply it; until then the program
// entry installs its own, and with none installed the size reads as 0 x 0.
using WindowSizeQuery = void (*)(std::uint32_t* width, std::uint32_t* height);
void install_window_size_query(WindowSizeQuery query);

// The synthetic game's checkpoint (sg_checkpoint_mavlen): before each frame it
// asks, with the last frame's number, whether to redraw that frame instead of
// building the next. A test host installs the answer; with none the game runs on.
using CheckpointHandler = bool (*)(std::uint32_t frame);
void install_checkpoint_handler(CheckpointHandler handler);

// The nine settings natives mods import by name, in their order.
void register_game_api_exports();

} // namespace mavlen::game

#define MAVLEN_GAME_API_NATIVES(X)                     \
    X(mavlen_print_n)                                  \
    X(mavlen_exit)                                     \
    X(mavlen_load_overlays)                            \
    X(mavlen_load_overlays_2)                          \
    X(mavlen_error)                                    \
    X(mavlen_abort)                                    \
    X(mavlen_get_target_aspect_ratio)                  \
    X(mavlen_xxh3_64)                                  \
    X(mavlen_get_bgm_volume)                           \
    X(mavlen_get_right_analog_inputs)                  \
    X(mavlen_get_analog_cam_enabled)                   \
    X(mavlen_get_analog_inverted_axes)                 \
    X(mavlen_set_right_analog_suppressed)              \
    X(mavlen_get_note_saving_enabled)                  \
    X(mavlen_get_cutscene_aspect_ratio)                \
    X(mavlen_get_flying_and_swimming_inverted_axes)    \
    X(mavlen_get_first_person_inverted_axes)           \
    X(mavlen_get_analog_camera_sensitivity)            \
    X(mavlen_tlb_translate)                            \
    X(mavlen_get_hud_ratio_mode)                       \
    X(mavlen_get_window_resolution)                    \
    X(mavlen_get_target_framerate)                     \
    X(mavlen_get_inverted_axes)                        \
    X(osPiReadIo_mavlen)                               \
    X(sg_checkpoint_mavlen)                            \
    X(game_func_noop_a)                                \
    X(game_func_noop_b)                                \
    X(noop_mavlen)                                     \
    X(vi_set_special_features_mavlen)                  \
    X(divide_s64_mavlen)                               \
    X(divide_u64_mavlen)                               \
    X(remainder_u64_mavlen)

#define MAVLEN_GAME_API_DECLARE(name) MAVLEN_FUNC void name(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_GAME_API_NATIVES(MAVLEN_GAME_API_DECLARE)
#undef MAVLEN_GAME_API_DECLARE
