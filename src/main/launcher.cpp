/*
 * Lays out the launcher menu and plays its opening animation. setup_launcher adds and places the
 * game's options, then has build_launcher_animation hide them, create the artwork and listen for a
 * skip. update_launcher passes the clock, a pending skip and the background's size in dp to
 * step_launcher_scene, then copies the returned poses and transition to the UI elements. They
 * share the one intro record, so a single launcher can be animated at a time, and updates do
 * nothing until it is built.
 */
#include "port/launcher.h"

#include "port/game_registration.h"

#include <mavlenui/app_paths.h>
#include <mavlenui/elements/game_option.h>
#include <mavlenui/elements/label.h>
#include <mavlenui/launcher.h>
#include <mavlenui/ui_clock.h>

#include <SDL2/SDL.h>

#include <array>

namespace port {

namespace {

using mavlenui::Unit;

// elements[i], scene_art[i] and a frame's poses[i] belong to the same scene element. A non-null
// container also marks the intro as built.
struct Intro {
    LauncherScene scene;
    std::array<mavlenui::Element*, scene_element_count> elements{};
    mavlenui::Element* container = nullptr;
    SkipWatch watch;
    bool watching = false;
};
Intro intro;

void stop_watching() {
    if (intro.watching)
        SDL_DelEventWatch(skip_event_watch, nullptr);
    intro.watching = false;
}

// One tick counts as 100 ns, so 10,000 ticks make the 1 ms that step_launcher_scene works in.
std::int64_t now_ns() { return mavlenui::frame_clock_ticks() * 100; }

void reset_intro() {
    // The watch goes first, so that skip_event_watch is no longer registered when the request it
    // writes is cleared.
    stop_watching();
    intro.scene = LauncherScene{};
    intro.elements.fill(nullptr);
    intro.container = nullptr;
    intro.watch.seen = false;
    intro.watch.request.store(false);
}

} // namespace

void init_game_options_menu(mavlenui::GameOptionsMenu* menu) { mavlenui::add_default_options(menu); }

void setup_launcher(mavlenui::LauncherMenu* launcher) {
    const mavlen::GameEntry& game = supported_games[0];
    mavlenui::GameOptionsMenu* menu =
        launcher->init_game_options_menu(game.game_id, game.mod_game_id, game.display_name, game.thumbnail_bytes,
                                         mavlenui::GameOptionsMenuLayout(1));
    init_game_options_menu(menu);

    menu->set_width(30, Unit::Percent);
    for (mavlenui::GameOption* option : menu->options) {
        option->set_justify_content(mavlenui::JustifyContent::FlexEnd);
        option->set_border_radius(0, Unit::Dp);
        option->get_hover_style().set_background_color(mavlenui::theme::color::Transparent, uint32_t(-1));
        option->get_focus_style().set_background_color(mavlenui::theme::color::Transparent, uint32_t(-1));
        option->apply_styles();
    }

    mavlenui::Element* area = launcher->options_area;
    area->set_width(1440, Unit::Dp);
    area->clear_left();
    area->set_top(96, Unit::Dp);
    area->set_bottom(-96, Unit::Dp);
    // The right edge goes to the parent's middle, then the area moves right by half its own width,
    // 720 of 1440 dp, which centres it. Left is cleared so that right decides the place.
    area->set_right(50, Unit::Percent);
    area->set_translate_2D(50, 0, Unit::Percent);

    menu->clear_left();
    menu->set_bottom(50, Unit::Percent);
    menu->set_translate_2D(0, 50, Unit::Percent);
    // The transition starts from the same 96 dp, so the menu does not jump when its slide to 120
    // begins.
    menu->set_right(96, Unit::Dp);

    launcher->remove_default_title();
    build_launcher_animation(launcher);
}

void build_launcher_animation(mavlenui::LauncherMenu* launcher) {
    mavlenui::ContextId context = mavlenui::get_current_context();
    launcher->background->set_background_color(mavlenui::Color{0x1F, 0x63, 0xC2, 0xFF});

    reset_intro();
    intro.container = context.create_element<mavlenui::Element>(launcher->background, 0u, std::string("div"), false);
    intro.container->set_position(mavlenui::Position::Absolute);
    intro.container->set_width(100, Unit::Percent);
    intro.container->set_height(100, Unit::Percent);
    intro.container->set_top(0, Unit::Dp);

    // Covers the options already in the menu, so they must be added before this. They stay
    // disabled while invisible; the transition fades them in and the finish enables them.
    for (mavlenui::GameOption* option : launcher->game_options_menu->options) {
        option->set_font_family("Suplexmentary Comic NC");
        option->set_enabled(false);
        option->set_opacity(0);
        option->set_padding(24, Unit::Dp);
        option->get_label()->set_font_size(56, Unit::Dp);
        option->get_label()->set_letter_spacing(4, Unit::Dp);
    }

    for (std::size_t i = 0; i < scene_element_count; ++i) {
        const SceneArt& art = scene_art[i];
        // Art in the container shifts and shrinks with the transition; the rest keeps its place on
        // the background.
        mavlenui::Element* parent = art.in_container ? intro.container : launcher->background;
        const std::string source = mavlenui::get_asset_path(std::string("launcher/") + art.file).string();
        mavlenui::Element* e = context.create_element<mavlenui::Svg>(parent, std::string_view(source));
        e->set_position(mavlenui::Position::Absolute);
        e->set_left(0, Unit::Dp);
        e->set_top(0, Unit::Dp);
        e->set_width(art.width, Unit::Dp);
        e->set_height(art.height, Unit::Dp);
        intro.elements[i] = e;
    }
    intro.scene = make_launcher_scene();

    SDL_AddEventWatch(skip_event_watch, nullptr);
    intro.watching = true;
}

void update_launcher(mavlenui::LauncherMenu* launcher) {
    if (!intro.container)
        return;
    mavlenui::Element* background = launcher->background;
    const float ratio = background->get_dp_ratio();
    // Pixels to dp: 1920 at a ratio of 1.5 is 1280. A ratio of 0 gives an empty area instead of a
    // division by zero.
    const float w = ratio > 0 ? background->get_client_width() / ratio : 0.0f;
    const float h = ratio > 0 ? background->get_client_height() / ratio : 0.0f;
    const SceneFrame frame = step_launcher_scene(intro.scene, now_ns(), intro.watch.take(), w, h);

    for (std::size_t i = 0; i < scene_element_count; ++i) {
        const ElementPose& pose = frame.poses[i];
        mavlenui::Element* e = intro.elements[i];
        e->set_translate_2D(pose.translate_x, pose.translate_y, Unit::Dp);
        e->set_scale_2D(pose.scale_x, pose.scale_y);
        e->set_rotation(pose.rotation);
    }

    mavlenui::GameOptionsMenu* menu = launcher->game_options_menu;
    if (frame.apply_transition) {
        const Transition& t = frame.transition;
        intro.container->set_translate_2D(t.container_x, 0, Unit::Dp);
        intro.container->set_top(t.container_top, Unit::Dp);
        intro.container->set_scale_2D(t.container_scale, t.container_scale);
        for (mavlenui::GameOption* option : menu->options)
            option->set_opacity(t.option_opacity);
        menu->set_right(t.menu_right, Unit::Dp);
    }
    if (frame.finish) {
        stop_watching();
        for (mavlenui::GameOption* option : menu->options) {
            option->set_enabled(true);
            option->set_opacity(1);
        }
    }
}

int skip_event_watch(void*, SDL_Event* event) {
    // SDL may call this from another thread, so it just leaves a request for update_launcher to
    // take. SDL ignores a watch's result, and the event still goes on to the queue.
    intro.watch.offer(*event);
    return 0;
}

const LauncherScene& get_launcher_scene() { return intro.scene; }

void reset_launcher_intro() { reset_intro(); }

} // namespace port
