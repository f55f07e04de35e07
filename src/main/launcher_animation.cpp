/*
 * Computes the launcher's opening animation as plain numbers, without touching the UI.
 * make_launcher_scene fills each element's keyframe tracks; step_launcher_scene turns the clock or
 * a skip into one time step, advances every track by it and returns the poses, the menu transition
 * when it moved, and a one-time finish signal. Progress lives in the scene: each track keeps its
 * own time and index, while the scene keeps the total elapsed time, so they agree only if all get
 * the same step. SkipWatch carries a skip from the event callback to the next step.
 */
#include "port/launcher_animation.h"

#include <algorithm>

namespace port {

// Smootherstep is flat at both ends: t = 0.25 gives about 0.104 and t = 0.5 gives 0.5. An easing
// value other than easing_smootherstep is linear. t is not clamped here, so callers keep it within
// 0 to 1.
float interpolate(float from, float to, float t, std::int32_t easing) {
    const float e = easing == easing_smootherstep ? ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t : t;
    return from + (to - from) * e;
}

namespace {

// The keyframe pair to interpolate for the state's time, or the last
// keyframe. A track that reaches its end with a loop continues from the loop
// keyframe, once per call; the index then catches up again, so a large step
// never interpolates outside the pair around the time.
template <typename Track>
std::size_t settle(const Track& track, TrackState& state, float dt, bool loops) {
    // The track must not be empty, or this wraps around; both callers check first.
    const std::size_t last = track.size() - 1;
    state.time += dt;
    auto catch_up = [&] {
        // Reaching a keyframe's time already moves on to it, so pairs with equal times are passed
        // at once and act as a jump.
        while (state.index < last && state.time >= track[state.index + 1].time)
            ++state.index;
    };
    catch_up();
    if (loops && state.index >= last && state.loop_index != no_loop && state.loop_index < last) {
        // Keeps the overshoot: with the loop keyframe at 3 s and the last at 9 s, a time of 9.5
        // becomes 3.5. A leap to 29 becomes 23, which shows the last keyframe until later calls
        // bring the time back into the loop.
        state.time = state.time - track[last].time + track[state.loop_index].time;
        state.index = state.loop_index;
        catch_up();
    }
    return std::min<std::size_t>(state.index, last);
}

// Progress between keyframes i and i+1; a zero-length pair is at its end.
template <typename Track>
float pair_progress(const Track& track, std::size_t i, float time) {
    const float span = track[i + 1].time - track[i].time;
    return span > 0.0f ? (time - track[i].time) / span : 1.0f;
}

} // namespace

// An empty track leaves x and y as the caller set them, which is how advance_animated gets its
// defaults.
bool advance_track_2d(const KeyframeTrack2D& track, TrackState& state, float dt, float& x, float& y) {
    if (track.empty())
        return false;
    const std::size_t i = settle(track, state, dt, true);
    if (i + 1 < track.size()) {
        const float u = pair_progress(track, i, state.time);
        x = interpolate(track[i].x, track[i + 1].x, u, state.easing);
        y = interpolate(track[i].y, track[i + 1].y, u, state.easing);
    } else {
        x = track[i].x;
        y = track[i].y;
    }
    return true;
}

bool advance_track_1d(const KeyframeTrack1D& track, TrackState& state, float dt, float& value) {
    if (track.empty())
        return false;
    const std::size_t i = settle(track, state, dt, false); // 1D tracks do not loop
    value = i + 1 < track.size()
                ? interpolate(track[i].value, track[i + 1].value, pair_progress(track, i, state.time), state.easing)
                : track[i].value;
    return true;
}

ElementPose advance_animated(AnimatedTracks& element, float dt, float area_width, float area_height) {
    float x = 0.0f, y = 0.0f, sx = 1.0f, sy = 1.0f, rotation = 0.0f;
    advance_track_2d(element.position, element.position_state, dt, x, y);
    advance_track_2d(element.scale, element.scale_state, dt, sx, sy);
    advance_track_1d(element.rotation, element.rotation_state, dt, rotation);
    ElementPose pose;
    // Track positions are offsets between the centres of the area and the element, while the UI
    // wants the top left corner: in an area 1920 wide, an element 1054 wide at x = 0 lands at 960
    // - 527 = 433.
    pose.translate_x = area_width / 2.0f + x - element.width / 2.0f;
    pose.translate_y = area_height / 2.0f + y - element.height / 2.0f;
    pose.scale_x = sx;
    pose.scale_y = sy;
    pose.rotation = rotation;
    return pose;
}

// Rows are indexed by SceneElement, so their order must follow that enum. The sizes also go into
// the scene, where they centre the poses.
const std::array<SceneArt, scene_element_count> scene_art = {{
    {"RelicColor.svg", 1054.0f, 1044.0f, true},
    {"RelicShine.svg", 219.0f, 1080.0f, true},
    {"RelicHole.svg", 2180.0f, 2160.0f, true},
    {"Orsen.svg", 649.0f, 622.0f, true},
    {"Pippit.svg", 626.0f, 774.0f, true},
    {"Cloud1.svg", 461.0f, 154.0f, false},
    {"Cloud2.svg", 461.0f, 167.0f, false},
    {"Cloud3.svg", 295.0f, 167.0f, false},
    {"Cloud1.svg", 461.0f, 154.0f, false},
    {"Logo.svg", 773.375f, 328.125f, false},
}};

// Each element must appear exactly once: one left out would keep a default pose, and one listed
// twice would run at double speed.
const std::array<SceneElement, scene_element_count> scene_update_order = {
    first_character, second_character, relic_color, relic_shine, relic_hole, logo, cloud_a, cloud_b, cloud_c, cloud_d,
};

namespace {

void set_position(AnimatedTracks& e, KeyframeTrack2D track, std::int32_t easing, std::uint32_t loop = no_loop) {
    e.position = std::move(track);
    e.position_state.easing = easing;
    e.position_state.loop_index = loop;
}
void set_scale(AnimatedTracks& e, KeyframeTrack2D track, std::int32_t easing) {
    e.scale = std::move(track);
    e.scale_state.easing = easing;
}
void set_rotation(AnimatedTracks& e, KeyframeTrack1D track, std::int32_t easing) {
    e.rotation = std::move(track);
    e.rotation_state.easing = easing;
}

// A cloud bobs on a loop from its first keyframe and pops in by scale.
void set_cloud(AnimatedTracks& e, float x, float y0, float y1, float half_period, float pop_start, float pop_end) {
    // The first and last keyframes match, so the wrap to keyframe 0 shows no jump. A half period
    // of 3 s repeats every 6 s.
    set_position(e, {{0, x, y0}, {half_period, x, y1}, {2 * half_period, x, y0}}, easing_smootherstep, 0);
    set_scale(e, {{0, 0, 0}, {pop_start, 0, 0}, {pop_end, 1, 1}}, easing_linear);
}

} // namespace

LauncherScene make_launcher_scene() {
    LauncherScene scene;
    for (std::size_t i = 0; i < scene_element_count; ++i) {
        scene.elements[i].width = scene_art[i].width;
        scene.elements[i].height = scene_art[i].height;
    }

    AnimatedTracks& hole = scene.elements[relic_hole];
    // The rise from 0 to -5 plays once; the loop then runs from 3 s to 9 s, both at y = -5, so it
    // joins smoothly.
    set_position(hole, {{0, 0, 0}, {3, 0, -5}, {6, 0, 5}, {9, 0, -5}}, easing_smootherstep, 1);
    set_scale(hole, {{0, 0, 0}, {0, 0, 0}, {0.75f, 1, 1}}, easing_smootherstep);
    set_rotation(hole, {{0, -45}, {0, -45}, {0.75f, 0}}, easing_smootherstep);
    AnimatedTracks& color = scene.elements[relic_color];
    // Copying the states along with the tracks keeps the two relic layers moving as one; each
    // keeps its own size.
    color.position = hole.position;
    color.scale = hole.scale;
    color.rotation = hole.rotation;
    color.position_state = hole.position_state;
    color.scale_state = hole.scale_state;
    color.rotation_state = hole.rotation_state;

    AnimatedTracks& shine = scene.elements[relic_shine];
    set_position(shine, {{0, 700, 0}, {2.6f, 700, 0}, {3.4f, -700, 0}}, easing_smootherstep);
    // The shine waits at scale 0, appears at full size at 2.6 s, crosses from right to left and
    // vanishes at 3.4 s; the equal times make both changes instant.
    set_scale(shine, {{0, 0, 0}, {2.6f, 0, 0}, {2.6f, 1, 1}, {3.4f, 1, 1}, {3.4f, 0, 0}}, easing_linear);

    AnimatedTracks& first = scene.elements[first_character];
    set_position(first, {{0, -1200, 0}, {1, -220, 0}, {2, -220, -5}, {5, -220, 5}, {8, -220, -5}},
                 easing_smootherstep, 2);
    set_scale(first, {{0, 0, 0}, {0.1f, 1, 1}}, easing_linear);
    set_rotation(first, {{0, -20}, {1, 0}}, easing_smootherstep);
    // The second character mirrors the first, bobbing out of step with it.
    AnimatedTracks& second = scene.elements[second_character];
    second.position = first.position;
    second.scale = first.scale;
    second.rotation = first.rotation;
    second.position_state = first.position_state;
    second.scale_state = first.scale_state;
    second.rotation_state = first.rotation_state;
    // Keyframes 2 to 4 move from 2, 5 and 8 s to 3.5, 6.5 and 9.5 s. Shifting all three keeps the
    // loop 6 s long and the times in ascending order.
    for (std::size_t k = 0; k < second.position.size(); ++k) {
        second.position[k].x = -second.position[k].x;
        if (k >= 2 && k <= 4)
            second.position[k].time += 1.5f;
    }
    for (Keyframe1D& k : second.rotation)
        k.value = -k.value;

    set_position(scene.elements[logo], {{0, 0, -900}, {1, 0, -900}, {2, 0, -365}}, easing_smootherstep);
    // The differing half periods keep the clouds from bobbing together, and each pops in 0.2 s
    // after the one before.
    set_cloud(scene.elements[cloud_a], 600, -445, -455, 3, 2.0f, 2.3f);
    set_cloud(scene.elements[cloud_b], -720, 355, 365, 5, 2.2f, 2.5f);
    set_cloud(scene.elements[cloud_c], -600, -295, -305, 2, 2.4f, 2.7f);
    set_cloud(scene.elements[cloud_d], 670, 395, 405, 4, 2.6f, 2.9f);
    return scene;
}

SceneFrame step_launcher_scene(LauncherScene& scene, std::int64_t now_ns, bool skip, float area_width,
                               float area_height) {
    SceneFrame frame;
    float dt = 0.0f;
    if (scene.started) {
        // Whole milliseconds count, so 16,666,667 ns is 0.016 s; a clock that went back gives 0.
        const std::int64_t ms = (now_ns - scene.previous_ns) / 1'000'000;
        dt = float(std::max<std::int64_t>(ms, 0)) / 1000.0f;
    }
    scene.started = true;
    if (skip)
        dt = std::max(0.0f, intro_skip_time - scene.elapsed);
    scene.elapsed += dt;
    scene.previous_ns = now_ns;
    frame.dt = dt;

    for (SceneElement e : scene_update_order)
        frame.poses[e] = advance_animated(scene.elements[e], dt, area_width, area_height);

    const float p = std::clamp((scene.elapsed - intro_transition_start) / intro_transition_length, 0.0f, 1.0f);
    // Outside the transition the clamp gives exactly 0 or 1, so p repeats and the caller has
    // nothing to restyle. Halfway, p = 0.5 gives a container x of -144, a top of 48 and a menu
    // right of 108.
    if (p != scene.last_progress) {
        frame.apply_transition = true;
        Transition& t = frame.transition;
        t.progress = p;
        t.container_x = interpolate(0.0f, -288.0f, p, easing_smootherstep);
        t.container_top = interpolate(0.0f, 96.0f, p, easing_smootherstep);
        t.container_scale = interpolate(1.0f, 0.666f, p, easing_smootherstep);
        t.option_opacity = interpolate(0.0f, 1.0f, p, easing_smootherstep);
        t.menu_right = interpolate(96.0f, 120.0f, p, easing_smootherstep);
        scene.last_progress = p;
    }
    if (!scene.finished && scene.elapsed >= intro_end) {
        frame.finish = true;
        scene.finished = true;
    }
    return frame;
}

bool is_skip_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        switch (event.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
            return (event.key.keysym.mod & KMOD_ALT) == 0;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_SPACE:
            return true;
        default:
            return false;
        }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

void SkipWatch::offer(const SDL_Event& event) {
    // The first skip event counts and later ones are dropped until reset_intro clears seen.
    if (seen || !is_skip_event(event))
        return;
    seen = true;
    request.store(true);
}

// Reads and clears in one atomic step, so a request is handed out once and one arriving meanwhile
// is not lost.
bool SkipWatch::take() { return request.exchange(false); }

} // namespace port
