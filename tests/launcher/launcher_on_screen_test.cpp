// The launcher on screen: under Xvfb on lavapipe the UI starts with the
// launcher installed as the program installs it (the port's init and update
// callbacks, the UI start-up and frame services), and the keyboard, the
// file-dialog script and xdotool play the user. The UI clock is fixed, so the
// intro moves only when the test moves the clock; screenshots are compared
// with golden images by ImageMagick.
//
// MAVLEN_UPDATE_GOLDEN=1 writes the golden images instead of comparing.
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/launcher.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_frontend.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"
#include "port/game_registration.h"
#include "port/launcher.h"
#include "screen_test_support.h"
#include "window_test_fixture.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Element.h>
#include <SDL2/SDL.h>
#include <mavlen/config_path.h>
#include <mavlen/game.h>
#include <mavlen/mods/mods.h>
#include <mavlen/rom.h>
#include <mavlen/version.h>
#include <mavleninput/events.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace mavlenui;
namespace fs = std::filesystem;

namespace {

constexpr int W = 800, H = 450; // inside the private X server's 800 x 600 screen
const char* const program_name = "Duskhollows 64: Mavlenized";

using ui_test::shell;

// Presses Return in every error box titled with the program's name, as a user
// dismissing it would, until stopped.
class BoxDismisser {
public:
    BoxDismisser()
        : thread_([this] {
              while (!stop_) {
                  const std::string ids = shell(std::string("xdotool search --name '^") + program_name + "$' 2>/dev/null");
                  if (!ids.empty()) {
                      for (size_t at = 0; at < ids.size();) {
                          const size_t end = ids.find('\n', at);
                          const std::string id = ids.substr(at, end - at);
                          if (!id.empty())
                              shell("xdotool windowfocus --sync " + id + " key --window " + id + " Return 2>/dev/null");
                          at = end == std::string::npos ? ids.size() : end + 1;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~BoxDismisser() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LauncherOnScreen : public gfx_test::WindowTest {
protected:
    static void SetUpTestSuite() {
        // The pointer starts in the middle of the screen, over the window:
        // out of the way, the UI starts in keyboard mode whichever test runs first.
        shell("xdotool mousemove 799 599 2>&1");
        openWindow("Launcher test window", W, H, SDL_INIT_GAMECONTROLLER);
        mavlen::register_game(port::supported_games[0]);
        mavlen::mods::register_mod_game_id(port::supported_games[0].mod_game_id);
    }

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(swapChain->resize());
        root = fs::temp_directory_path() / ("launcher_on_screen_" + std::to_string(::getpid()));
        remove_root();
        fs::create_directories(root / "config" / "mods");
        mavlen::set_config_path(root / "config");
        mavlen::mods::set_mod_folders(root / "config");
        mavlen::set_project_version({0, 5, 0, ""});
        game_id = port::supported_games[0].game_id;
    }

    // The UI starts as the program starts it, after the test laid out its files.
    void start(bool port_launcher = true) {
        mavlen::check_all_stored_roms();
        mavlen::mods::scan_mods();
        programconfig::set_program_name(program_name);
        register_primary_font("InterVariable.ttf", "Inter");
        register_extra_font("Suplexmentary Comic NC.ttf");
        set_frame_clock([this] { return clock_ticks; });
        set_ui_window(window);
        if (port_launcher) {
            set_launcher_init_callback(port::setup_launcher);
            set_launcher_update_callback(port::update_launcher);
        }
        StartupServices startup;
        startup.init_launcher_menu = init_launcher_menu;
        set_startup_services(startup);
        FrameServices frame_services;
        frame_services.get_launcher_context_id = get_launcher_context_id;
        frame_services.update_launcher_menu = update_launcher_menu;
        // The window may never get the keyboard focus under a bare X server.
        frame_services.get_background_input_enabled = [] { return true; };
        frame_services.is_game_started = [this] { return !started.empty(); };
        set_frame_services(frame_services);
        LauncherServices launcher_services;
        launcher_services.start_game = [this](const std::string& id, const std::string& mode) {
            started.push_back(id + "/" + mode);
        };
        launcher_services.quit = [this] { ++quits; };
        set_launcher_services(launcher_services);
        CoreFlowServices flows;
        flows.set_modal_tab = [this](const std::string& tab) { modal.push_back("tab " + tab); };
        flows.open_modal = [this] { modal.push_back("open"); };
        set_core_flow_services(flows);

        init_ui(renderInterface.get(), device.get());
        ASSERT_TRUE(is_ui_running());
        ui_test::install_single_player_input();
    }

    void TearDown() override {
        waitForPresents();
        mavleninput::handle_sdl_events();
        mavleninput::set_frontend(nullptr);
        deinit_ui();
        port::reset_launcher_intro();
        reset_launcher_state();
        set_launcher_init_callback({});
        set_launcher_update_callback({});
        set_launcher_services({});
        set_core_flow_services({});
        set_frame_services({});
        set_startup_services({});
        set_frame_clock({});
        mavlen::mods::close_mods();
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
        WindowTest::TearDown();
        remove_root();
    }

    // The mod list's writer may still be saving "mods.json" meanwhile.
    void remove_root() {
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::error_code ec;
            fs::remove_all(root, ec);
            if (!ec && !fs::exists(root))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "could not remove " << root;
    }

    void frame() {
        mavleninput::handle_sdl_events();
        presentFrame([](tavel::RenderCommandList& list, tavel::RenderFramebuffer* framebuffer) {
            list.clearColor(0, tavel::RenderColor{0, 0, 0, 1});
            draw_ui(&list, framebuffer);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; i++)
            frame();
    }
    void advance_ms(int64_t ms) { clock_ticks += ms * 10'000; }

    void push_key(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0) {
        ui_test::push_key(window, scancode, sym, mod);
    }
    void press(SDL_Scancode scancode, SDL_Keycode sym) {
        push_key(scancode, sym);
        frame();
    }

    // The engine id of the element with keyboard focus, or "".
    std::string focused() {
        std::lock_guard lock(ui_mutex());
        Rml::Element* e = get_ui_state()->context->GetFocusElement();
        return e ? e->GetId() : "";
    }
    static std::string id_of(Element* e) { return e->get_rml_element()->GetId(); }
    // Gives an option keyboard focus, as the arrow keys would.
    void focus(Element* e) {
        std::lock_guard lock(ui_mutex());
        ContextId launcher = get_launcher_context_id();
        const bool opened = launcher.open_if_not_already();
        e->focus();
        if (opened)
            launcher.close();
    }
    GameOptionsMenu* column() { return get_launcher_menu()->game_options_menu; }
    GameOption* option(size_t i) { return column()->options.at(i); }

    void store_rom() {
        fs::copy_file(SYNTHGAME_ROM, mavlen::get_stored_rom_path(game_id), fs::copy_options::overwrite_existing);
    }
    void add_game_mode_mod(const std::string& id, const std::string& name) {
        fs::create_directories(root / "config" / "mods" / id);
        std::ofstream(root / "config" / "mods" / id / "mod.json")
            << "{\"game_id\": \"dhvl\", \"id\": \"" << id << "\", \"display_name\": \"" << name
            << "\", \"version\": \"1.0.0\", \"authors\": [\"Tester\"], \"minimum_mavlen_version\": \"0.5.0\","
               " \"custom_gamemode\": true}";
    }
    void skip_intro() {
        frames(2);
        push_key(SDL_SCANCODE_SPACE, SDLK_SPACE);
        frames(2);
    }

    void expect_screenshot(const std::string& name) {
        const std::string golden = std::string(LAUNCHER_GOLDEN_DIR) + "/" + name + ".png";
        const std::string shot = ::testing::TempDir() + "launcher_" + name + ".png";
        const long differing = ui_test::compare_with_golden(windowId(), golden, shot, [this] { frame(); }, 60);
        EXPECT_TRUE(differing >= 0 && differing <= 60)
            << name << ": " << differing << " pixels differ from " << golden << " (see " << shot << ")";
    }

    fs::path root;
    std::string game_id;
    int64_t clock_ticks = 1'000'000'000; // 100 s, in 100 ns ticks
    std::vector<std::string> started;
    std::vector<std::string> modal;
    int quits = 0;
};

// Until 2 s of intro time the options can be neither focused nor pressed;
// Space skips to the end at the next frame, which enables them.
TEST_F(LauncherOnScreen, SpaceSkipsTheIntro) {
    start();
    frames(2);
    ASSERT_EQ(column()->options.size(), 5u);
    const char* titles[] = {"Load ROM", "Controls", "Settings", "Mods", "Exit"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(option(i)->get_title(), titles[i]);
        EXPECT_FALSE(option(i)->is_enabled());
    }
    advance_ms(500);
    frame();
    EXPECT_FLOAT_EQ(port::get_launcher_scene().elapsed, 0.5f);
    // Alt+Return is no skip.
    push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    frame();
    EXPECT_FLOAT_EQ(port::get_launcher_scene().elapsed, 0.5f);
    EXPECT_FALSE(option(0)->is_enabled());

    push_key(SDL_SCANCODE_SPACE, SDLK_SPACE);
    frame();
    EXPECT_FLOAT_EQ(port::get_launcher_scene().elapsed, 10.0f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(option(i)->is_enabled());
    EXPECT_TRUE(started.empty());
    expect_screenshot("launcher");
}

// A controller's button skips too, through the same event watch.
TEST_F(LauncherOnScreen, AControllerButtonSkipsTheIntro) {
    start();
    frames(2);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    frames(2); // the input library opens it as a controller
    advance_ms(100);
    frame();
    EXPECT_FLOAT_EQ(port::get_launcher_scene().elapsed, 0.1f);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    frame();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, SDL_RELEASED);
    frame();
    EXPECT_FLOAT_EQ(port::get_launcher_scene().elapsed, 10.0f);
    EXPECT_TRUE(option(0)->is_enabled());
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    mavleninput::handle_sdl_events();
}

// Without input the options stay invisible until 1.25 s, fade in with
// smootherstep by 2 s and become usable at the first frame past 2 s.
TEST_F(LauncherOnScreen, TheOptionsComeInAtTwoSeconds) {
    start();
    frame();
    const struct {
        int ms;
        float opacity;
        bool enabled;
    } steps[] = {{500, 0.0f, false}, {1250, 0.0f, false}, {1500, 0.2099f, false}, {1750, 0.7901f, false},
                 {1999, 0.99999f, false}, {2000, 1.0f, true}, {2500, 1.0f, true}};
    int now = 0;
    for (const auto& step : steps) {
        advance_ms(step.ms - now);
        now = step.ms;
        frames(2); // the second frame lays out what the first set
        SCOPED_TRACE(step.ms);
        EXPECT_EQ(option(0)->is_enabled(), step.enabled);
        std::lock_guard lock(ui_mutex());
        for (GameOption* o : column()->options)
            EXPECT_NEAR(o->get_rml_element()->GetComputedValues().opacity(), step.opacity, 1e-3);
    }
}

// Load ROM: a cancelled dialog changes nothing; a wrong file shows its
// message in a box that the user dismisses; the game's ROM turns the option
// into "Start Game" without starting; the next press starts the game.
TEST_F(LauncherOnScreen, LoadRomThenStartGame) {
    std::ofstream(root / "notes.txt") << "not a cartridge\n";
    // The dialogs read a script again only under a new name.
    static int run = 0;
    const fs::path script = root / ("dialog" + std::to_string(++run) + ".txt");
    std::ofstream(script) << "!cancel\n" << (root / "notes.txt").string() << "\n" << SYNTHGAME_ROM << "\n";
    setenv("MAVLEN_FILE_DIALOG_SCRIPT", script.c_str(), 1);
    start();
    skip_intro();
    focus(option(0));
    frame();
    EXPECT_EQ(focused(), id_of(option(0)));

    testing::internal::CaptureStdout();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(option(0)->get_title(), "Load ROM");

    {
        // A bare X server may have no way to show SDL's box; where it opens,
        // the dismisser closes it as the user would.
        BoxDismisser dismisser;
        testing::internal::CaptureStdout();
        press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] This is not a valid ROM file.\n");
    }
    frame();
    EXPECT_EQ(option(0)->get_title(), "Load ROM");
    EXPECT_FALSE(fs::exists(mavlen::get_stored_rom_path(game_id)));

    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frames(2);
    EXPECT_EQ(option(0)->get_title(), "Start Game");
    EXPECT_TRUE(fs::exists(mavlen::get_stored_rom_path(game_id)));
    EXPECT_TRUE(started.empty());

    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(started, std::vector<std::string>{game_id + "/"});
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
    frame();
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
}

// With a ROM stored and an enabled manifest-only mod that declares a custom
// game mode, "Start Game" opens the game-mode page; Escape goes back to the
// column with Start focused; the mod's entry starts its mode.
TEST_F(LauncherOnScreen, GameModePage) {
    store_rom();
    add_game_mode_mod("arena_mode", "Arena Mode");
    start();
    ASSERT_EQ(mavlen::mods::count_mods("dhvl", false), 1u);
    skip_intro();
    EXPECT_EQ(option(0)->get_title(), "Start Game");
    focus(option(0));
    frame();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frames(4);
    EXPECT_TRUE(started.empty());
    GameModeMenu* page = get_launcher_menu()->game_mode_menu;
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->options.size(), 2u);
    EXPECT_EQ(page->options[0]->mode_id, "");
    EXPECT_EQ(page->options[1]->mode_id, "arena_mode");
    EXPECT_EQ(focused(), id_of(page->options[0]));
    EXPECT_EQ(page->textures.size(), 1u); // the game's picture; the mod has none
    expect_screenshot("game_mode");

    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_EQ(focused(), id_of(option(0)));
    EXPECT_TRUE(page->textures.empty());
    EXPECT_TRUE(started.empty());

    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frames(4);
    ASSERT_EQ(page->options.size(), 2u);
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(focused(), id_of(page->options[1]));
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(started, std::vector<std::string>{game_id + "/arena_mode"});
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
}

// The mode last started is the one selected when the page opens.
TEST_F(LauncherOnScreen, TheLatestGameModeIsSelected) {
    store_rom();
    add_game_mode_mod("arena_mode", "Arena Mode");
    add_game_mode_mod("tower_mode", "Tower Mode");
    start();
    mavlen::mods::set_latest_game_mode("tower_mode");
    skip_intro();
    focus(option(0));
    frame();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frames(4);
    GameModeMenu* page = get_launcher_menu()->game_mode_menu;
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->options.size(), 3u);
    EXPECT_EQ(page->selected_mode, "tower_mode");
    EXPECT_EQ(focused(), id_of(page->options[2]));
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(started, std::vector<std::string>{game_id + "/tower_mode"});
}

// A disabled game-mode mod neither opens the page nor is listed.
TEST_F(LauncherOnScreen, ADisabledGameModeModStartsAtOnce) {
    store_rom();
    add_game_mode_mod("arena_mode", "Arena Mode");
    start();
    mavlen::mods::enable_mod("arena_mode", false);
    skip_intro();
    focus(option(0));
    frame();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(started, std::vector<std::string>{game_id + "/"});
    EXPECT_EQ(get_launcher_menu()->game_mode_menu, nullptr);
}

// Without the port's callbacks: the title, the version and the five default
// options; Controls, Settings and Mods open the configuration modal on their
// tab and hide the launcher, which comes back while nothing else is shown;
// Exit quits.
TEST_F(LauncherOnScreen, TheDefaultLauncher) {
    store_rom();
    start(false);
    frames(2);
    LauncherMenu* launcher = get_launcher_menu();
    EXPECT_EQ(focused(), id_of(option(0)));
    ASSERT_NE(launcher->title_block, nullptr);
    EXPECT_EQ(launcher->title_block->get_rml_element()->GetInnerRML().find(program_name) != std::string::npos, true);
    EXPECT_EQ(launcher->version_label->get_rml_element()->GetInnerRML(), "v0.5.0");
    EXPECT_EQ(get_game_mod_id(), "dhvl");
    const char* titles[] = {"Start Game", "Controls", "Settings", "Mods", "Exit"};
    ASSERT_EQ(column()->options.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(option(i)->get_title(), titles[i]);
    expect_screenshot("default_launcher");

    const struct {
        size_t option;
        const char* tab;
    } config_options[] = {{1, "controls"}, {2, "general"}, {3, "mods"}};
    for (const auto& c : config_options) {
        SCOPED_TRACE(c.tab);
        modal.clear();
        update_game_mod_id("");
        focus(option(c.option));
        frame();
        press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        EXPECT_EQ(modal, (std::vector<std::string>{std::string("tab ") + c.tab, "open"}));
        EXPECT_EQ(get_game_mod_id(), "dhvl");
        EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
        frame();
        EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
    }

    focus(option(4));
    frame();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(started.empty());

    // remove_default_title takes the name away and is safe a second time; a
    // second column replaces the first in the document too.
    {
        std::lock_guard lock(ui_mutex());
        get_launcher_context_id().open();
        launcher->remove_default_title();
        launcher->remove_default_title();
        GameOptionsMenu* second = launcher->init_game_options_menu("other.game", "other", "Other", {},
                                                                   GameOptionsMenuLayout::Left);
        second->add_exit_option("Leave");
        get_launcher_context_id().close();
        EXPECT_EQ(column(), second);
        EXPECT_EQ(get_game_mod_id(), "other");
        EXPECT_EQ(launcher->options_area->get_children().size(), 1u);
        EXPECT_EQ(launcher->options_area->get_rml_element()->GetNumChildren(), 1);
    }
    EXPECT_EQ(launcher->title_block, nullptr);
    frames(2);
    EXPECT_EQ(launcher->get_rml_element()->GetInnerRML().find(program_name), std::string::npos);
}

} // namespace
