// Drives the launcher's intro without a UI and prints every frame, for the
// Python model of the tracks to compare against. Input lines:
//   frame <now_ns> <width_dp> <height_dp>
//   key <scancode> <modifiers> | mouse | cbutton | motion   (offered to the skip watch)
#include "port/launcher_animation.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

// The scene and the watch outlive the loop, so each frame's output depends on the lines before it,
// and input must come in time order as one run. End of input gives exit status 0.
int main() {
    port::LauncherScene scene = port::make_launcher_scene();
    port::SkipWatch watch;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        // Zeroed for each line, so a field its branch leaves alone, such as the modifiers of a
        // keyup, reads as 0 and not as the previous event's value.
        SDL_Event event{};
        if (kind == "frame") {
            long long now = 0;
            float w = 0, h = 0;
            in >> now >> w >> h;
            // Offered events reach the scene only through this call, so a key line can change the
            // output no earlier than the next frame line.
            const port::SceneFrame f = port::step_launcher_scene(scene, now, watch.take(), w, h);
            // Nine significant digits are enough to restore a 32-bit float exactly. The JSON
            // object opened here is closed by the last printf of the branch.
            std::printf("{\"dt\": %.9g, \"elapsed\": %.9g, \"poses\": [", f.dt, scene.elapsed);
            for (std::size_t i = 0; i < f.poses.size(); ++i) {
                const port::ElementPose& p = f.poses[i];
                std::printf("%s[%.9g, %.9g, %.9g, %.9g, %.9g]", i ? ", " : "", p.translate_x, p.translate_y,
                            p.scale_x, p.scale_y, p.rotation);
            }
            const port::Transition& t = f.transition;
            std::printf("], \"apply\": %s, \"transition\": [%.9g, %.9g, %.9g, %.9g, %.9g, %.9g], \"finish\": %s}\n",
                        f.apply_transition ? "true" : "false", t.progress, t.container_x, t.container_top,
                        t.container_scale, t.option_opacity, t.menu_right, f.finish ? "true" : "false");
            // A frame carries no event, so it must not fall through to the offer below.
            continue;
        }
        if (kind == "key") {
            int scancode = 0, mod = 0;
            in >> scancode >> mod;
            event.type = SDL_KEYDOWN;
            event.key.keysym.scancode = SDL_Scancode(scancode);
            event.key.keysym.mod = Uint16(mod);
        } else if (kind == "mouse") {
            event.type = SDL_MOUSEBUTTONDOWN;
        } else if (kind == "cbutton") {
            event.type = SDL_CONTROLLERBUTTONDOWN;
        } else if (kind == "motion") {
            event.type = SDL_MOUSEMOTION;
        } else if (kind == "keyup") {
            int scancode = 0;
            in >> scancode;
            event.type = SDL_KEYUP;
            event.key.keysym.scancode = SDL_Scancode(scancode);
        } else {
            // A blank line ends here too, since its kind stays empty.
            std::fprintf(stderr, "unknown line: %s\n", line.c_str());
            return 2;
        }
        watch.offer(event);
    }
    return 0;
}
