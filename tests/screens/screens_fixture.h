#pragma once
// The configuration screens headless: the widgets' engine fixture with a
// private configuration folder, fresh tab registry and input tables, and SDL
// for virtual controllers and key events through the input library's pump.
#include "mavlen/config_path.h"
#include "mavleninput/events.h"
#include "mavleninput/players.h"
#include "mavleninput/profiles.h"
#include "mavleninput/state.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/screens/config_modal.h"
#include "mavlenui/ui_frame_tasks.h"
#include "widget_fixture.h"

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace screens_test {

inline void reset_input() {
    mavleninput::reset_events_for_test();
    mavleninput::reset_players_for_test();
    mavleninput::reset_state_for_test();
    mavleninput::reset_profiles_for_test();
}

// A virtual game controller the input library opens through its pump.
struct Pad {
    explicit Pad(Uint16 product) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        index = SDL_JoystickAttachVirtualEx(&desc);
        instance = SDL_JoystickGetDeviceInstanceID(index);
        joystick = SDL_JoystickOpen(index);
        mavleninput::handle_sdl_events();
    }
    ~Pad() {
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance)
                SDL_JoystickDetachVirtual(i);
        mavleninput::handle_sdl_events();
    }
    void press(SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_A) {
        SDL_JoystickSetVirtualButton(joystick, button, 1);
        mavleninput::handle_sdl_events();
        SDL_JoystickSetVirtualButton(joystick, button, 0);
        mavleninput::handle_sdl_events();
    }
    void axis(SDL_GameControllerAxis a, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick, a, value);
        mavleninput::handle_sdl_events();
    }
    int index = -1;
    SDL_JoystickID instance = -1;
    SDL_Joystick* joystick = nullptr;
};

inline void push_key(SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    SDL_PushEvent(&e);
    mavleninput::handle_sdl_events();
}

// A file read back through Python's json module, printed with sorted keys:
// the oracle for what the program wrote.
inline nlohmann::json python_json(const std::filesystem::path& file) {
    const std::string command = "/usr/bin/python3 -c \"import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))\" '" +
                                file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    if (status != 0 || out.empty())
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(out);
}

inline void write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

class ScreensTest : public widget_test::WidgetTest {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        WidgetTest::SetUp();
        // The engine starts afresh for every test, without faces.
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        root->set_font_family("Inter");
        folder = std::filesystem::temp_directory_path() /
                 ("mavlen_screens_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        mavlen::set_config_path(folder);
        mavlenui::config::reset_registry_for_test();
        reset_input();
        mavleninput::create_sp_profiles();
        mavleninput::set_single_player(true);
    }
    void TearDown() override {
        mavlenui::run_deferred_ui_tasks();
        mavlenui::config::reset_registry_for_test();
        WidgetTest::TearDown();
        reset_input();
        std::filesystem::remove_all(folder);
    }

    // The port's tabs in their order, without the port's own options.
    void create_tabs() {
        mavlenui::config::create_general_tab({true, false, false}, "General");
        mavlenui::config::create_graphics_tab("Graphics");
        mavlenui::config::create_controls_tab("Controls");
        mavlenui::config::create_sound_tab("Sound");
        mavlenui::config::create_mods_tab("Mods");
    }
    // Tabs, files loaded, the prompt and the modal built as the UI start-up does.
    void start_modal() {
        create_tabs();
        mavlenui::config::finalize();
        mavlenui::try_close_current_context();
        mavlenui::init_prompt();
        mavlenui::config::init_modal();
        for (mavlenui::ContextId id : {mavlenui::config::get_modal_context_id(), mavlenui::get_prompt_context().context}) {
            id.open();
            id.get_root_element()->set_font_family("Inter");
            id.close();
        }
        c.open();
    }
    // The engine updates what is hovered only when the pointer moves: a
    // rebuilt page under a resting pointer needs a move first.
    void click(mavlenui::Element* e) {
        move_away();
        WidgetTest::click(e);
    }
    // One UI frame: deferred work first, as the UI frame runs it.
    void ui_frame() {
        mavlenui::run_deferred_ui_tasks();
        frame();
    }
    // The element's inner markup after the queued texts were applied.
    std::string text_of(mavlenui::Element* e) {
        frame();
        return e->get_rml_element()->GetInnerRML();
    }

    std::filesystem::path folder;
};

} // namespace screens_test
