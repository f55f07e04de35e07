#pragma once
// The launcher: the first screen, in a UI context of its own, with the
// program's name, its version and a column of game options (Load ROM or
// Start Game, Controls, Settings, Mods, Exit); and the game-mode page that
// "Start Game" opens when enabled mods offer custom game modes. The port
// shapes the launcher through an init and an update callback.
#include "mavlenui/element.h"
#include "mavlenui/ui_context.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace mavlenui {

class Label;
class GameOption;
class Image;
class GameOptionsMenu;
class GameModeMenu;
enum class GameOptionsMenuLayout : int32_t;

using Thumbnail = std::span<const std::uint8_t>;

class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Element* parent, ContextId context);
    ~LauncherMenu() override;
    std::string_view get_type_name() override { return "LauncherMenu"; }

    // Replaces the options column (the old one leaves the tree and is
    // destroyed) with a new one for the game; the caller adds the options.
    GameOptionsMenu* init_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                            const std::string& display_name, Thumbnail thumbnail,
                                            GameOptionsMenuLayout layout);
    void remove_default_title();
    Element* set_background_svg(const std::string& path);

    void show_game_mode_menu(const std::string& game_id, const std::string& display_name, Thumbnail thumbnail);
    void hide_game_mode_menu();

    Element* background = nullptr;
    Element* background_svg = nullptr;
    Element* options_area = nullptr;
    Label* version_label = nullptr;
    Element* title_block = nullptr;
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;

private:
    ContextId context;
};

class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id,
                    std::string display_name, Thumbnail thumbnail, GameOptionsMenuLayout layout);
    ~GameOptionsMenu() override;
    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    GameOption* add_option(const std::string& title, std::function<void()> callback);
    GameOption* add_start_game_or_load_rom_option(const std::string& load_rom_title,
                                                  const std::string& start_game_title);
    GameOption* add_setup_controls_option(const std::string& title);
    GameOption* add_settings_option(const std::string& title);
    GameOption* add_mods_option(const std::string& title);
    GameOption* add_exit_option(const std::string& title);

    std::vector<GameOption*> options;
    GameOption* primary_option = nullptr;
    std::string game_id, mod_game_id, display_name;
    Thumbnail thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;

private:
    void select_rom(std::function<void(bool)> handler);
    GameOption* add_config_option(const std::string& title, const char* tab);
};

class GameModeOption;

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeMenu"; }

    void set_game(const std::string& game_id, const std::string& display_name, Thumbnail thumbnail);
    void make_options();
    // The textures the page handed to the UI go back.
    void release_textures();

    Element* page = nullptr;
    Element* options_list = nullptr;
    std::vector<GameModeOption*> options;
    bool rebuild_pending = false;
    int32_t scroll_countdown = 0;
    std::string game_id, display_name;
    Thumbnail thumbnail;
    std::string selected_mode;
    std::unordered_set<std::string> textures;

private:
    void select(const std::string& mode_id);
};

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> callback,
                   const std::string& mode_id, const std::string& name, const std::string& thumbnail_source);
    ~GameModeOption() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeOption"; }

    std::string mode_id;
    std::function<void(const std::string&)> callback;
    Image* thumbnail_image = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Style hover_style{ResourceId(0xFFFFFFFFu)};
    Style focus_style{ResourceId(0xFFFFFFFFu)};
    bool scroll_instantly = false;
};

// The launcher's callbacks; set before the UI starts.
using LauncherCallback = std::function<void(LauncherMenu*)>;
void set_launcher_init_callback(LauncherCallback callback);
void set_launcher_update_callback(LauncherCallback callback);

// UI start-up (StartupServices::init_launcher_menu) and the UI frame
// (FrameServices::update_launcher_menu and get_launcher_context_id).
void init_launcher_menu();
void update_launcher_menu();
ContextId get_launcher_context_id();
LauncherMenu* get_launcher_menu();
// Without an init callback: a centred column with the default options for
// the first game registered with the runtime (the port registers its one).
void default_launcher_init(LauncherMenu* launcher);

// The five default options: start or load, Controls, Settings, Mods, Exit.
void add_default_options(GameOptionsMenu* menu);

// The program-wide mod game id, for the game-mode page and the mod menu.
void update_game_mod_id(const std::string& mod_game_id);
const std::string& get_game_mod_id();

// What the launcher needs of the runtime. Empty entries are the runtime's own.
struct LauncherServices {
    std::function<void(const std::string& game_id, const std::string& game_mode)> start_game;
    std::function<void()> quit;
};
void set_launcher_services(LauncherServices services);

// Launcher state is process-wide; tests that build it more than once reset it.
void reset_launcher_state();

} // namespace mavlenui
