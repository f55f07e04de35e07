#pragma once
// The renderer interface that the Gfx Thread drives, the graphics settings it
// passes on, and what the renderer reports back.
#include "mavlen_core/window.h"
#include "osmantle/task.h"

#include <cstdint>
#include <memory>
#include <string>

namespace osmantle {

struct ViRegisters;

namespace renderer {

enum class SetupResult : std::int32_t {
    success = 0,
    dynamic_libraries_not_found = 1,
    api_not_supported = 2,
    api_init_failed = 3,
    no_compatible_device = 4,
};

enum class GraphicsApi : std::int32_t { api_auto = 0, d3d12 = 1, vulkan = 2, metal = 3 };

// The graphics settings, each field holding the option of the same id. The
// layer only stores them, hands them to the renderer and reads the refresh rate.
class GraphicsConfig {
public:
    GraphicsConfig() = default;
    GraphicsConfig(const GraphicsConfig&) = default;
    GraphicsConfig& operator=(const GraphicsConfig&) = default;
    virtual ~GraphicsConfig() = default;
    bool operator==(const GraphicsConfig&) const = default;

    bool developer_mode = false;
    std::int32_t res_option = 0;
    std::int32_t wm_option = 0;
    std::int32_t hr_option = 0;
    std::int32_t api_option = 0;  // a GraphicsApi value
    std::int32_t ar_option = 0;
    std::int32_t msaa_option = 0;
    std::int32_t rr_option = 0;  // 1 follow the display, 2 the manual value, else the game's rate
    std::int32_t hpfb_option = 0;
    std::int32_t rr_manual_value = 0;
    std::int32_t ds_option = 0;
};

namespace refresh_rate_mode {
constexpr std::int32_t display = 1;
constexpr std::int32_t manual = 2;
} // namespace refresh_rate_mode

// Used only on the Gfx Thread, which creates it, drives it and destroys it.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    virtual bool valid() = 0;
    virtual SetupResult setup_result() const { return setup_result_; }
    virtual GraphicsApi chosen_api() const { return chosen_api_; }
    // True when the change was taken.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void apply_present_override() = 0;
    virtual void send_display_list(const OSTask& task) = 0;
    virtual void send_dummy_workload(std::uint32_t framebuffer) = 0;
    // Presents the frame that the registers at osmantle::get_vi_regs describe.
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual std::uint32_t display_framerate() = 0;
    virtual float resolution_scale() = 0;

protected:
    // Set by the implementation's constructor.
    SetupResult setup_result_ = SetupResult::success;
    GraphicsApi chosen_api_ = GraphicsApi::api_auto;
};

struct RendererCallbacks {
    // Mandatory.
    std::unique_ptr<RendererContext> (*create_render_context)(std::uint8_t* rdram, mavlen::WindowHandle window,
                                                              bool developer_mode) = nullptr;
    std::string (*graphics_api_name)(GraphicsApi api) = nullptr;
};

// Through the installed renderer callbacks; a missing create_render_context ends the program.
std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, mavlen::WindowHandle window,
                                                       bool developer_mode);
std::string graphics_api_name(GraphicsApi api);

// Stores the settings and has the Gfx Thread hand the change to the renderer.
void set_graphics_config(const GraphicsConfig& config);
// A copy: the stored settings may change as soon as the lock is released.
GraphicsConfig get_graphics_config();

} // namespace renderer

// The VI registers the Gfx Thread received last; read by the renderer during update_screen.
ViRegisters* get_vi_regs();

// The rate to present at: the display's, the manual one or the game's, by the settings.
std::uint32_t get_target_framerate(std::uint32_t game_rate);
// What the renderer reported at the last screen update.
std::uint32_t get_display_refresh_rate();
float get_resolution_scale();

} // namespace osmantle
