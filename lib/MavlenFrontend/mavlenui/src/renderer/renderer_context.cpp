/*
 * Connects the runtime's renderer interface to a RendererApplication made by an installed factory.
 * Constructing a context gathers memory and register addresses, creates the application, writes
 * the graphics settings into it, sets it up and then records what the device supports. After that,
 * display lists, screen updates and settings changes pass through the context to the application.
 * The factory, the service callbacks and the recorded device support are file-wide state, so the
 * factory must be installed before a context is constructed, and the getters are meaningful once
 * one has been set up.
 */
#include "mavlenui/renderer_context.h"

#include "mavlenui/ui_startup.h"

#include <osmantle/vi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace mavlenui::renderer {

namespace {

ApplicationFactory factory;
// Both callbacks used in this file are tested before the call, so either may be left empty.
RendererContextServices context_services;

// What the renderer's core record points at; nothing else touches them.
uint8_t rom_header_block[64];
uint8_t dmem_block[4096];
uint8_t imem_block[4096];
// Each word backs one entry of the core record's registers, in the same order.
uint32_t register_words[9];

// These three are written at the end of a successful LumraContext construction. Before that they
// read 0 and false, and a later set-up that fails leaves them as they were.
int32_t max_msaa = 0;
bool sample_positions = false;
bool hdr = false;

// Keeps the low 26 bits, which drops the segment part of a virtual address: 0x80123456 becomes
// 0x00123456.
constexpr uint32_t physical(uint32_t address) { return address & 0x3FFFFFFu; }

} // namespace

void set_application_factory(ApplicationFactory next) { factory = std::move(next); }
void set_renderer_context_services(RendererContextServices next) { context_services = std::move(next); }

void dummy_check_interrupts() {}

int32_t get_max_msaa() { return max_msaa; }
bool sample_positions_supported() { return sample_positions; }
bool hdr_enabled() { return hdr; }

// Bits 2, 4 and 8 of the mask stand for that many samples. The result is the highest option
// reachable without a gap: mask 0x7 gives 2, while 0xB gives 1 because the 4-sample bit is
// missing, even though the 8-sample bit is set.
int32_t msaa_option_from_sample_counts(uint32_t mask) {
    if (!(mask & 2u))
        return 0;
    if (!(mask & 4u))
        return 1;
    if (!(mask & 8u))
        return 2;
    return 3;
}

// The cast relies on both enums numbering their results alike. A code outside 0 to 4 ends the
// process instead of becoming a value the runtime has no name for.
osmantle::renderer::SetupResult check_setup_result(int32_t result) {
    if (result < 0 || result > 4) {
        std::fprintf(stderr, "Unhandled `Lumra::Application::SetupResult` ?\n");
        std::exit(1);
    }
    return osmantle::renderer::SetupResult(result);
}

osmantle::renderer::GraphicsApi to_graphics_api(Lumra::UserConfiguration::GraphicsAPI api) {
    using A = Lumra::UserConfiguration::GraphicsAPI;
    using G = osmantle::renderer::GraphicsApi;
    // Each case returns, so the message and the exit below are reached only by a value that is
    // none of the four.
    switch (api) {
    case A::D3D12: return G::d3d12;
    case A::Vulkan: return G::vulkan;
    case A::Metal: return G::metal;
    case A::Automatic: return G::api_auto;
    }
    std::fprintf(stderr, "Unhandled `Lumra::UserConfiguration::GraphicsAPI` ?\n");
    std::exit(1);
}

// Writes into the configuration object only; the values take effect through the setup() or
// updateConfigs() call that follows. The developer mode and graphics API are not written here, the
// constructor sets those.
void apply_graphics_config(Lumra::UserConfiguration& config, const osmantle::renderer::GraphicsConfig& graphics) {
    using U = Lumra::UserConfiguration;
    // Options 0 and 1, and negative ones, all mean no downsampling, so the factor is never below
    // 1.
    const int32_t d = graphics.ds_option < 2 ? 1 : graphics.ds_option;
    switch (graphics.res_option) {
    case 0:
        config.resolution = U::Resolution::Manual;
        // The picture is rendered larger by the factor it is later reduced by. With ds_option 2,
        // this case gives a multiplier of 2.0 and a downsample of 2, and the next case gives 4.0
        // and 2, twice the original size after the reduction.
        config.resolutionMultiplier = double(d);
        config.downsampleMultiplier = d;
        break;
    case 1:
        config.resolution = U::Resolution::Manual;
        config.resolutionMultiplier = 2.0 * double(d);
        config.downsampleMultiplier = d;
        break;
    default:
        // The downsampling option has no effect in this mode. resolutionMultiplier keeps its
        // former value, which resolution_scale() does not read here.
        config.resolution = U::Resolution::WindowIntegerScale;
        config.downsampleMultiplier = 1;
        break;
    }
    switch (graphics.hr_option) {
    case 1:
        config.extAspectRatio = U::AspectRatio::Manual;
        config.extAspectTarget = 16.0 / 9.0;
        break;
    case 2: config.extAspectRatio = U::AspectRatio::Expand; break;
    default: config.extAspectRatio = U::AspectRatio::Original; break;
    }
    // Plain casts: the option numbers must match the order of Lumra's enumerators, as nothing here
    // checks them.
    config.aspectRatio = U::AspectRatio(graphics.ar_option);
    config.antialiasing = U::Antialiasing(graphics.msaa_option);
    config.refreshRate = U::RefreshRate(graphics.rr_option);
    config.refreshRateTarget = graphics.rr_manual_value;
    switch (graphics.hpfb_option) {
    case 0: config.internalColorFormat = U::InternalColorFormat::Automatic; break;
    case 1: config.internalColorFormat = U::InternalColorFormat::High; break;
    case 2: config.internalColorFormat = U::InternalColorFormat::Standard; break;
    default: config.internalColorFormat = U::InternalColorFormat(graphics.hpfb_option); break;
    }
    config.displayBuffering = 1;
}

// On failure setup_result_ holds the reason and app is null. shutdown() allows for that, but the
// other methods use app untested, so the result must be checked before they are called.
LumraContext::LumraContext(uint8_t* rdram, mavlen::WindowHandle window, int32_t presentation_mode,
                           bool developer_mode)
    : rdram_(rdram) {
    // Comes before app->setup(), because the adapter reads the renderer hooks during that call.
    mavlenui::register_renderer_hooks();

    CoreRecord core;
    core.window = window;
    core.rom_header = rom_header_block;
    core.rdram = rdram;
    core.dmem = dmem_block;
    core.imem = imem_block;
    for (size_t i = 0; i < std::size(register_words); i++)
        core.registers[i] = &register_words[i];
    // The VI registers are read live from the snapshot the Gfx thread keeps.
    auto* vi = reinterpret_cast<uint32_t*>(osmantle::get_vi_regs());
    // The loop below treats the structure as a plain array of words, so a field added to it or a
    // change in its size has to stop the build.
    static_assert(sizeof(osmantle::ViRegisters) == 14 * sizeof(uint32_t));
    for (size_t i = 0; i < core.vi_registers.size(); i++)
        core.vi_registers[i] = vi + i;
    core.check_interrupts = &dummy_check_interrupts;

    ApplicationConfiguration app_config;
    app_config.app_id = "lumra";
    app_config.use_local_app_data = true;
    // The settings come from the runtime's graphics configuration, applied below, and not from a
    // file of the renderer's own.
    app_config.use_configuration_file = false;

    if (!factory) {
        std::fprintf(stderr, "[Error] No renderer application is part of this build\n");
        setup_result_ = osmantle::renderer::SetupResult::api_init_failed;
        return;
    }
    app = factory(core, app_config);
    if (!app) {
        setup_result_ = osmantle::renderer::SetupResult::api_init_failed;
        return;
    }

    // All settings, the graphics API included, have to be in place between the creation of the
    // application and setup().
    const osmantle::renderer::GraphicsConfig graphics = osmantle::renderer::get_graphics_config();
    apply_graphics_config(app->userConfig(), graphics);
    app->userConfig().developerMode = developer_mode;
    Lumra::EnhancementConfiguration& enhancements = app->enhancementConfig();
    enhancements.f3dex.forceBranch = true;
    enhancements.textures.scaleLOD = true;
    enhancements.presentation.mode = Lumra::EnhancementConfiguration::PresentationMode(presentation_mode);
    using A = Lumra::UserConfiguration::GraphicsAPI;
    switch (graphics.api_option) {
    case 1: app->userConfig().graphicsAPI = A::D3D12; break;
    case 2: app->userConfig().graphicsAPI = A::Vulkan; break;
    case 3: app->userConfig().graphicsAPI = A::Metal; break;
    default: app->userConfig().graphicsAPI = A::Automatic; break;
    }

    setup_result_ = check_setup_result(app->setup(window.thread_id));
    // Read before the failure branch, which destroys app, so the chosen API is recorded even when
    // set-up fails.
    chosen_api_ = to_graphics_api(app->chosenGraphicsAPI());
    if (setup_result_ != osmantle::renderer::SetupResult::success) {
        app.reset();
        return;
    }

    app->setFullScreen(graphics.wm_option == 1);
    const bool positions = app->deviceCapabilities().sampleLocations;
    // A sample count is usable only if the colour and the depth format both support it, hence the
    // AND of the two masks: 0xF and 0x7 leave 0x7, which is option 2. Without programmable sample
    // positions the maximum stays 0.
    int32_t msaa = 0;
    if (positions)
        msaa = msaa_option_from_sample_counts(app->sampleCountsSupported(tavel::RenderFormat::R8G8B8A8_UNORM) &
                                              app->sampleCountsSupported(tavel::RenderFormat::D32_FLOAT));
    max_msaa = msaa;
    sample_positions = positions;
    // max_msaa and sample_positions are already stored, so the callback may read their getters;
    // hdr is not updated until after it.
    if (context_services.update_msaa_support)
        context_services.update_msaa_support(positions);
    hdr = app->highPrecisionColor();
}

LumraContext::~LumraContext() = default;

// Returns false, with the application untouched, when no compared field differs.
bool LumraContext::update_config(const osmantle::renderer::GraphicsConfig& old_config,
                                 const osmantle::renderer::GraphicsConfig& new_config) {
    // Fields by name: the record's own equality would also see its virtual table.
    const auto& o = old_config;
    const auto& n = new_config;
    if (o.developer_mode == n.developer_mode && o.res_option == n.res_option && o.wm_option == n.wm_option &&
        o.hr_option == n.hr_option && o.api_option == n.api_option && o.ar_option == n.ar_option &&
        o.msaa_option == n.msaa_option && o.rr_option == n.rr_option && o.hpfb_option == n.hpfb_option &&
        o.rr_manual_value == n.rr_manual_value && o.ds_option == n.ds_option)
        return false;
    if (o.wm_option != n.wm_option)
        app->setFullScreen(n.wm_option == 1);
    apply_graphics_config(app->userConfig(), n);
    // The flag tells the renderer that sizes changed. A new refresh rate alone, for example,
    // passes false.
    app->updateConfigs(o.res_option != n.res_option || o.ar_option != n.ar_option || o.ds_option != n.ds_option ||
                       o.msaa_option != n.msaa_option);
    // Follows the lines above because the new antialiasing value must already be in the
    // configuration.
    if (o.msaa_option != n.msaa_option)
        app->updateMultisampling();
    return true;
}

// Replaces the mode given to the constructor. update_config() rewrites the user configuration and
// not this one, so the override survives later settings changes.
void LumraContext::apply_present_override() {
    app->enhancementConfig().presentation.mode = Lumra::EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updatePresentState();
}

void LumraContext::apply_texture_pack_actions() {
    texture_packs.apply_texture_pack_actions(app->texturePackSink(), mod_runtime_lookups());
}

// Texture pack changes are applied first, so they already hold for this task. The task's addresses
// are reduced to physical ones, and the microcode is loaded before the list that needs it is
// processed.
void LumraContext::send_display_list(const OSTask& task) {
    apply_texture_pack_actions();
    app->resetRSP();
    app->loadMicrocode(physical(task.t.ucode), physical(task.t.ucode_data), true);
    app->processDisplayLists(rdram_, physical(task.t.data_ptr), 0, true);
}

void LumraContext::send_dummy_workload(uint32_t framebuffer) {
    app->beginTimer();
    app->setColorImage(0, 2, 320, framebuffer);
    app->setOtherMode(0x382C30, 0);
    app->fillRect(0, 0, 1280, 960);
    app->flush();
    app->endTimer();
}

void LumraContext::check_display_framerate() {
    // A rate of 0 is not reported but is still remembered, so a run of 60, 0, 60 reports 60 twice.
    const int32_t rate = int32_t(display_framerate());
    if (rate != last_display_framerate && rate != 0 && context_services.update_refresh_rate_descriptions)
        context_services.update_refresh_rate_descriptions(rate);
    last_display_framerate = rate;
}

void LumraContext::update_screen() {
    check_display_framerate();
    app->updateScreen();
}

void LumraContext::shutdown() {
    if (app)
        app->shutdown();
}

uint32_t LumraContext::display_framerate() { return uint32_t(app->presentRefreshRate()); }

float LumraContext::resolution_scale() {
    const Lumra::UserConfiguration& config = app->userConfig();
    switch (config.resolution) {
    case Lumra::UserConfiguration::Resolution::Manual: return float(config.resolutionMultiplier);
    case Lumra::UserConfiguration::Resolution::WindowIntegerScale: {
        const uint32_t h = app->swapChainHeight();
        if (h == 0)
            return 1.0f;
        // Rounds the window height up to whole multiples of 240 lines: 720 gives 959 / 240 = 3,
        // and 721 gives 960 / 240 = 4.
        return std::max(1.0f, float((h + 239u) / 240u));
    }
    default: return 1.0f;
    }
}

std::unique_ptr<osmantle::renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                            mavlen::WindowHandle window,
                                                                            int32_t presentation_mode,
                                                                            bool developer_mode) {
    return std::make_unique<LumraContext>(rdram, window, presentation_mode, developer_mode);
}

osmantle::renderer::RendererCallbacks renderer_callbacks() {
    osmantle::renderer::RendererCallbacks callbacks;
    // The runtime supplies no presentation mode, so contexts made this way start with mode 2,
    // until apply_present_override() changes it.
    callbacks.create_render_context = [](uint8_t* rdram, mavlen::WindowHandle window, bool developer_mode) {
        return create_render_context(rdram, window, 2, developer_mode);
    };
    callbacks.graphics_api_name = [](osmantle::renderer::GraphicsApi api) -> std::string {
        switch (api) {
        case osmantle::renderer::GraphicsApi::d3d12: return "D3D12";
        case osmantle::renderer::GraphicsApi::vulkan: return "Vulkan";
        case osmantle::renderer::GraphicsApi::metal: return "Metal";
        default: return "Auto";
        }
    };
    return callbacks;
}

} // namespace mavlenui::renderer
