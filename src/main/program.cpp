#include "port/program.h"

#include "port/audio_output.h"
#include "port/callbacks.h"
#include "port/config_pages.h"
#include "port/game_registration.h"
#include "port/launcher.h"
#include "port/game_microcode.h"
#include "port/preload.h"
#include "port/theme.h"

#include "game/mavlen_api.h"
#include "game/mavlen_data_api.h"
#include "game/mavlen_extension_api.h"
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/mods/mods.h"
#include "mavlen/start.h"
#include "mavlen/version.h"
#include "mavleninput/controls_file.h"
#include "mavleninput/players.h"
#include "mavlenui/app_paths.h"
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/launcher.h"
#include "mavlenui/screens/mod_installer.h"
#include "mavlenui/screens/mod_menu.h"
#include "mavlenui/lumra_application.h"
#include "mavlenui/renderer_context.h"
#include "mavlenui/screens/config_modal.h"
#include "mavlenui/texture_pack_actions.h"
#include "mavlenui/ui_api.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_frontend.h"
#include "mavlenui/ui_startup.h"
#include "mavlen_core/error_handling.h"
#include "platform/clock.h"
#include "platform/file_dialog.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace port {
namespace {

constexpr const char* project_version_string = "0.5.0";
constexpr const char* program_id = "DHVLMavlenized";

// The option is accepted and changes nothing: output already reaches the
// terminal the program was started from. Scanning stops at the first match.
bool show_console_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--show-console") == 0) return true;
    return false;
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

void load_controller_database() {
    const std::filesystem::path path = mavlenui::get_program_path() / "mavlencontrollerdb.txt";
    SDL_RWops* file = SDL_RWFromFile(utf8(path).c_str(), "rb");
    if (file == nullptr || SDL_GameControllerAddMappingsFromRW(file, 1) < 0)
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
}

// The folder everything the user's run writes goes to must exist before the
// runtime and the configuration pages write there; one that cannot be made
// ends the start-up with a message naming it, not with an exception.
bool prepare_app_folder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        osmantle::error_handling::message_box(
            "No folder for the program's files could be found: neither HOME nor XDG_DATA_HOME is set.");
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        osmantle::error_handling::message_box("The program's folder " + utf8(folder) +
                                              " could not be created: " + error.message());
        return false;
    }
    return true;
}

void query_window_size(std::uint32_t* width, std::uint32_t* height) {
    int w = 0, h = 0;
    mavlenui::get_window_size(&w, &h);
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
}

// What start-up set up before the runtime's start, undone in reverse.
struct StartupState {
    PreloadedExecutable preload;
    bool preloaded = false;
    bool dialogs = false;

    ~StartupState() {
        if (dialogs) platform::file_dialog_quit();
        if (preloaded) release_preloaded_executable(preload);
        platform::end_timer_resolution(1);
    }
};

// The screens the UI builds when it starts and the services its frame and
// flows use: the launcher with the port's callbacks, the prompt, the
// configuration modal and the assign-players modal; the renderer context's
// reports to the graphics tab; audio's main volume.
void install_screens() {
    mavlenui::set_launcher_init_callback(setup_launcher);
    mavlenui::set_launcher_update_callback(update_launcher);
    mavlenui::StartupServices startup;
    startup.init_launcher_menu = mavlenui::init_launcher_menu;
    mavlenui::CoreFlowServices flows;
    mavlenui::install_prompt(startup, flows);
    flows.start_mod_installation = [](const std::list<std::filesystem::path>& paths, mavlenui::ModInstallPlan& plan) {
        mavlenui::start_mod_installation(paths, plan);
    };
    flows.finish_mod_installation = [](const mavlenui::ModInstallPlan& plan, std::vector<std::string>& errors) {
        mavlenui::finish_mod_installation(plan, errors);
    };
    flows.cancel_mod_installation = mavlenui::cancel_mod_installation;
    flows.update_mod_list = mavlenui::update_mod_list;
    flows.queue_mod_menu_update = mavlenui::queue_mod_menu_update;
    mavlenui::FrameServices frame;
    frame.get_launcher_context_id = mavlenui::get_launcher_context_id;
    frame.update_launcher_menu = mavlenui::update_launcher_menu;
    mavlenui::config::install_config_screens(startup, flows, frame);
    mavlenui::set_startup_services(startup);
    mavlenui::set_core_flow_services(flows);
    mavlenui::set_frame_services(frame);
    mavlenui::renderer::RendererContextServices context;
    context.update_msaa_support = [](bool positions) {
        mavlenui::config::update_msaa_support(positions, mavlenui::renderer::get_max_msaa());
    };
    context.update_refresh_rate_descriptions = mavlenui::config::update_refresh_rate_descriptions;
    mavlenui::renderer::set_renderer_context_services(context);
    audio::install_main_volume_query(mavlenui::config::get_main_volume);
}

void register_texture_pack_content() {
    const mavlen::mods::ModContentTypeId id =
        mavlen::mods::register_mod_content_type(mavlenui::renderer::texture_pack_content_type());
    mavlen::mods::register_mod_container_type("tpz", {id}, false);
}

} // namespace

int run_program(int argc, char** argv) {
    mavlen::Version project_version;
    if (!mavlen::Version::from_string(project_version_string, project_version)) {
        osmantle::error_handling::message_box(std::string("Invalid version string: ") + project_version_string);
        return 1;
    }

    StartupState state;
    state.preloaded = preload_executable(state.preload);
    if (!state.preloaded) std::fprintf(stderr, "Failed to preload executable!\n");

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    platform::begin_timer_resolution(1);
    (void)show_console_requested(argc, argv);

    // SDL_AUDIODRIVER stays as the user set it; without it SDL chooses.
    state.dialogs = platform::file_dialog_init();

    mavlenui::programconfig::set_program_name(program_name);
    mavlenui::programconfig::set_program_id(program_id);

    SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!audio::init_audio(48000)) return 1;

    load_controller_database();

    // The staged primary file is Debian's static Inter, whose family is "Inter";
    // its Medium and Bold faces give the 500 and 700 weights.
    mavlenui::register_primary_font("InterVariable.ttf", "Inter");
    mavlenui::register_extra_font("Suplexmentary Comic NC.ttf");
    mavlenui::register_extra_font("Inter-Medium.otf");
    mavlenui::register_extra_font("Inter-Bold.otf");

    const std::filesystem::path app_folder = mavlenui::get_app_folder_path();
    if (!prepare_app_folder(app_folder)) return 1;
    mavlen::set_config_path(app_folder);

    for (const mavlen::GameEntry& game : supported_games) mavlen::register_game(game);
    mavlen::mods::register_mod_compatibility_issue("tq_mavlen_mod_fov_slider",
                                                   mavlen::mods::CompatibilityIssueKind::VersionCausesIssues,
                                                   mavlen::Version{1, 1, 0, ""});
    mavlen::game::register_game_api_exports();
    mavlenui::register_ui_exports();
    mavlen::data_api::register_data_api_exports();
    apply_theme();
    register_game_overlays();
    register_game_patches();
    register_game_microcode();
    mavlen::game::mavlen_reset_object_extensions(2);
    mavleninput::set_single_player(true);
    try {
        create_config_pages();
    } catch (const std::exception& e) {
        osmantle::error_handling::message_box(std::string("The configuration could not be prepared: ") + e.what());
        return 1;
    }
    mavlen::game::install_window_size_query(query_window_size);

    install_screens();

    // The renderer application behind the UI's renderer context, the UI's hooks
    // into it and the UI's side of input.
    mavlenui::renderer::install_lumra_application();
    mavlenui::register_renderer_hooks();
    mavlenui::config::install_screens_frontend();
    const CallbackSets sets = build_callback_sets();

    register_texture_pack_content();

    mavlen::start(project_version, mavlen::empty_window_handle, sets.rsp, sets.renderer, sets.audio, sets.input,
                  sets.window, sets.events, sets.error_handling, sets.threads);
    // The process ends without static destructors (see main): what the mod
    // runtime still has to write is written now.
    mavlen::mods::finish_mod_config_writes();
    return 0;
}

} // namespace port
