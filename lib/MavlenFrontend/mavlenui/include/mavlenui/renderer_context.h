#pragma once
// The operating-system layer's renderer interface over the renderer
// application: graphics settings become the renderer's user configuration,
// graphics tasks and screen updates go to the application, and the device's
// MSAA, sample-position and HDR facts are published for the settings page.
//
// The application is reached through RendererApplication, the part of the
// renderer application's interface this context uses; the renderer installs
// its factory. Without one, creation reports that the graphics API failed to
// initialise.
#include "mavlenui/texture_pack_actions.h"

#include <lumra/core/settings.h>
#include <lumra/core/user_configuration.h>
#include <mavlen_core/window.h>
#include <osmantle/renderer.h>
#include <render_interface_types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mavlenui::renderer {

// What the renderer application is built from.
struct CoreRecord {
    mavlen::WindowHandle window{};
    uint8_t* rom_header = nullptr; // 64 bytes
    uint8_t* rdram = nullptr;
    uint8_t* dmem = nullptr; // 4096 bytes
    uint8_t* imem = nullptr; // 4096 bytes
    std::array<uint32_t*, 9> registers{}; // the first is the interrupt register
    std::array<uint32_t*, 14> vi_registers{};
    void (*check_interrupts)() = nullptr;
};

struct ApplicationConfiguration {
    std::string app_id;
    std::string data_path;
    bool use_local_app_data = false; // the data folder is local application data / app_id
    bool use_configuration_file = false;
};

class RendererApplication {
public:
    virtual ~RendererApplication() = default;
    // A set-up result value (0 success, 1 to 4 the failures).
    virtual int32_t setup(uint32_t window_thread) = 0;
    virtual Lumra::UserConfiguration& userConfig() = 0;
    virtual Lumra::EnhancementConfiguration& enhancementConfig() = 0;
    virtual Lumra::UserConfiguration::GraphicsAPI chosenGraphicsAPI() = 0;
    virtual void setFullScreen(bool full_screen) = 0;
    virtual void updateConfigs(bool size_changed) = 0;
    virtual void updateMultisampling() = 0;
    virtual void updatePresentState() = 0;
    virtual void updateScreen() = 0;
    virtual void shutdown() = 0;
    // Graphics tasks.
    virtual void resetRSP() = 0;
    virtual void loadMicrocode(uint32_t text_address, uint32_t data_address, bool from_task) = 0;
    virtual void processDisplayLists(uint8_t* rdram, uint32_t start, uint32_t end, bool is_hle) = 0;
    // The State and RDP steps of an empty frame.
    virtual void beginTimer() = 0;
    virtual void endTimer() = 0;
    virtual void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) = 0;
    virtual void setOtherMode(uint32_t high, uint32_t low) = 0;
    virtual void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) = 0;
    virtual void flush() = 0;
    // The present thread's shared present state.
    virtual int32_t presentRefreshRate() = 0;
    virtual uint32_t swapChainHeight() = 0;
    // The device, valid after a successful set-up.
    virtual const tavel::RenderDeviceCapabilities& deviceCapabilities() = 0;
    virtual tavel::RenderSampleCounts sampleCountsSupported(tavel::RenderFormat format) = 0;
    virtual bool highPrecisionColor() = 0;
    // Where texture packs go.
    virtual TexturePackSink& texturePackSink() = 0;
};

using ApplicationFactory =
    std::function<std::unique_ptr<RendererApplication>(const CoreRecord&, const ApplicationConfiguration&)>;
void set_application_factory(ApplicationFactory factory);

// What the context tells the graphics settings page; installed by the screens.
struct RendererContextServices {
    std::function<void(int32_t refresh_rate)> update_refresh_rate_descriptions;
    std::function<void(bool sample_positions)> update_msaa_support;
};
void set_renderer_context_services(RendererContextServices services);

class LumraContext : public osmantle::renderer::RendererContext {
public:
    LumraContext(uint8_t* rdram, mavlen::WindowHandle window, int32_t presentation_mode, bool developer_mode);
    ~LumraContext() override;

    bool valid() override { return app != nullptr; }
    bool update_config(const osmantle::renderer::GraphicsConfig& old_config,
                       const osmantle::renderer::GraphicsConfig& new_config) override;
    void apply_present_override() override;
    void send_display_list(const OSTask& task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t display_framerate() override;
    float resolution_scale() override;

    void apply_texture_pack_actions();
    void check_display_framerate();
    RendererApplication* application() { return app.get(); }

private:
    uint8_t* rdram_;
    std::unique_ptr<RendererApplication> app;
    TexturePackState texture_packs;
    int32_t last_display_framerate = 0;
};

std::unique_ptr<osmantle::renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                            mavlen::WindowHandle window,
                                                                            int32_t presentation_mode,
                                                                            bool developer_mode);

// The runtime's renderer callbacks: the context with presentation mode 2
// (present early), and the API names for messages.
osmantle::renderer::RendererCallbacks renderer_callbacks();

void apply_graphics_config(Lumra::UserConfiguration& config, const osmantle::renderer::GraphicsConfig& graphics);
int32_t msaa_option_from_sample_counts(uint32_t mask);
// Values outside the known ones end the process with status 1.
osmantle::renderer::SetupResult check_setup_result(int32_t result);
osmantle::renderer::GraphicsApi to_graphics_api(Lumra::UserConfiguration::GraphicsAPI api);
void dummy_check_interrupts();

int32_t get_max_msaa();
bool sample_positions_supported();
bool hdr_enabled();

} // namespace mavlenui::renderer
