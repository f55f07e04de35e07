#pragma once
// The configuration modal: the registry of its tabs and their Configs, the
// general, sound, controls and mods tabs with the getters input, audio and
// the UI core read, and the graphics tab with its bridge to the renderer.
#include "mavlen_config/config.h"
#include "mavlenui/elements/tabbed_modal.h"

#include <functional>
#include <string>

namespace osmantle::renderer {
struct GraphicsConfig;
}

namespace mavlenui {
struct StartupServices;
struct CoreFlowServices;
struct FrameServices;
} // namespace mavlenui

namespace mavlenui::config {

struct TabRecord {
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> create_callback;
    std::function<bool(TabCloseContext)> can_close_callback;
    std::function<void(TabCloseContext)> close_callback;
    bool disabled = false;
};

// Registry. Misuse throws std::runtime_error and changes nothing.
void register_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create,
                  std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> close);
mavlen::config::Config& create_config_tab(const std::string& name, const std::string& id,
                                          bool requires_confirmation);
mavlen::config::Config& get_config(const std::string& id);
mavlen::config::Config& get_tab_config(const std::string& id);
// Loads every Config and "controls.json"; once.
void finalize();
bool is_finalized();
// Builds the modal in a context of its own; once, after finalize.
void init_modal();
ContextId get_modal_context_id();
TabbedModal* get_modal();
void open_modal();
bool close_modal();
void set_modal_tab(const std::string& id);
void set_tab_enabled(const std::string& id, bool enabled);
const std::vector<TabRecord>& get_tab_records();

// Writes a Config or the controls, reporting a failed write on stderr and in
// the info prompt (when one is installed). True when written.
bool save_config_reporting(mavlen::config::Config& config);
bool save_controls_reporting();
// With the modal open: writes the Configs that apply at once and the
// controls, as leaving the tab would. Quitting runs it first.
void save_before_quit();

// General, sound, controls and mods tabs.
struct GeneralTabOptions {
    bool has_rumble_strength = false;
    bool has_gyro_sensitivity = false;
    bool has_mouse_sensitivity = false;
};
mavlen::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name);
mavlen::config::Config& create_sound_tab(const std::string& name);
void create_controls_tab(const std::string& name);
void create_mods_tab(const std::string& name);

extern const char* const gyro_sensitivity_id;
extern const char* const mouse_sensitivity_id;
extern const char* const joystick_deadzone_id;
extern const char* const background_input_mode_id;

mavlen::config::Config& get_general_config();
bool get_general_bool_option(const std::string& id);
double get_general_number_option(const std::string& id);
uint32_t get_general_enum_option(const std::string& id);
double get_sound_number_option(const std::string& id);
bool get_debug_mode_enabled();
bool has_rumble_strength_option();
double get_rumble_strength();
bool has_gyro_sensitivity_option();
// 0 (off) when the general tab has no such option.
double get_gyro_sensitivity();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_enabled();
mavlen::config::Config& get_sound_config();
double get_main_volume();

// Graphics tab.
mavlen::config::Config& create_graphics_tab(const std::string& name);
mavlen::config::Config& get_graphics_config();
// The GraphicsConfig of the saved values (the pending ones with `pending`).
osmantle::renderer::GraphicsConfig build_graphics_config(bool pending);
void sync_graphics_config();
void update_downsampling_note(uint32_t resolution, uint32_t downsampling);
// From the renderer context (Gfx thread) and the event pump (main thread):
// each hands its change to the next UI frame, where the Config is only ever
// changed. The *_now forms are that frame's work, under the UI mutex.
// `max_msaa`: the device's highest level (0 none, 1 2X, 2 4X, 3 8X).
void update_msaa_support(bool sample_positions, int32_t max_msaa);
void update_refresh_rate_descriptions(int32_t refresh_rate);
void toggle_fullscreen();
void update_msaa_support_now(bool sample_positions, int32_t max_msaa);
void update_refresh_rate_descriptions_now(int32_t refresh_rate);
void toggle_fullscreen_now();
std::string refresh_rate_description(int32_t refresh_rate);

// The screens' services for the UI start-up, the core flows and the frame,
// the renderer context's reports and the input library's frontend.
void install_config_screens(StartupServices& startup, CoreFlowServices& flows, FrameServices& frame);
// The UI's frontend for the input library, with the screens' parts.
void install_screens_frontend();

// Tests: forgets every tab, Config and the modal (its context is destroyed by
// the caller), and the created flags.
void reset_registry_for_test();

} // namespace mavlenui::config
