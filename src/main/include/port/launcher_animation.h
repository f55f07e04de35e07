#pragma once
// The launcher's intro as plain data: keyframe tracks, their advance, and the
// scene's per-frame step (clock, skip, transition). The UI side applies what
// a step yields to the elements; nothing here touches the UI.
#include <SDL2/SDL_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace port {

struct Keyframe2D {
    float time, x, y;
};
struct Keyframe1D {
    float time, value;
};
using KeyframeTrack2D = std::vector<Keyframe2D>;
using KeyframeTrack1D = std::vector<Keyframe1D>;

constexpr std::uint32_t no_loop = 0xFFFFFFFFu;
constexpr std::int32_t easing_linear = 0;
constexpr std::int32_t easing_smootherstep = 1;

struct TrackState {
    std::uint32_t index = 0;
    std::uint32_t loop_index = no_loop;
    float time = 0.0f;
    std::int32_t easing = easing_linear;
};

// from + (to - from) * e(t); t is not clamped.
float interpolate(float from, float to, float t, std::int32_t easing);

// Advance by dt seconds; false for an empty track (the outputs stay).
bool advance_track_2d(const KeyframeTrack2D& track, TrackState& state, float dt, float& x, float& y);
bool advance_track_1d(const KeyframeTrack1D& track, TrackState& state, float dt, float& value);

struct AnimatedTracks {
    KeyframeTrack2D position, scale;
    KeyframeTrack1D rotation;
    TrackState position_state, scale_state, rotation_state;
    float width = 0.0f, height = 0.0f;
};

// Where an element goes this frame: its translation (dp, from the area's
// top-left corner to its own), scale and rotation (degrees).
struct ElementPose {
    float translate_x = 0.0f, translate_y = 0.0f;
    float scale_x = 1.0f, scale_y = 1.0f;
    float rotation = 0.0f;
};
ElementPose advance_animated(AnimatedTracks& element, float dt, float area_width, float area_height);

enum SceneElement : std::uint32_t {
    relic_color, relic_shine, relic_hole, first_character, second_character,
    cloud_a, cloud_b, cloud_c, cloud_d, logo, scene_element_count
};

struct SceneArt {
    const char* file;
    float width, height;
    bool in_container; // else under the launcher's background
};
extern const std::array<SceneArt, scene_element_count> scene_art;

// The order in which a frame advances the elements.
extern const std::array<SceneElement, scene_element_count> scene_update_order;

struct LauncherScene {
    std::array<AnimatedTracks, scene_element_count> elements;
    std::int64_t previous_ns = 0;
    bool started = false;
    float elapsed = 0.0f;
    float last_progress = -1.0f; // no progress value equals it
    bool finished = false;
};

LauncherScene make_launcher_scene();

// The transition (scene aside, menu in) at progress p.
struct Transition {
    float progress = 0.0f;
    float container_x = 0.0f;
    float container_top = 0.0f;
    float container_scale = 1.0f;
    float option_opacity = 0.0f;
    float menu_right = 96.0f;
};

struct SceneFrame {
    float dt = 0.0f;
    std::array<ElementPose, scene_element_count> poses;
    bool apply_transition = false; // the progress changed
    Transition transition;
    bool finish = false; // this frame ends the intro: options enabled, watch gone
};

constexpr float intro_skip_time = 10.0f;
constexpr float intro_transition_start = 1.25f;
constexpr float intro_transition_length = 0.75f;
constexpr float intro_end = 2.0f;

// One frame at the monotonic time now_ns; skip: a skip was requested since
// the last frame.
SceneFrame step_launcher_scene(LauncherScene& scene, std::int64_t now_ns, bool skip, float area_width,
                               float area_height);

// Key-down Return without Alt, Escape or Space (by scancode), any mouse
// button down and any controller button down.
bool is_skip_event(const SDL_Event& event);

// The one-shot skip of the intro: only the first skip event counts. The
// watch thread offers events; the frame takes the request.
struct SkipWatch {
    bool seen = false; // the watch's thread only
    std::atomic<bool> request{false};
    void offer(const SDL_Event& event);
    bool take();
};

} // namespace port
