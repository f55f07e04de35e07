// The context's interface over the renderer application. The application knows
// nothing of the UI: its hooks are the UI's renderer hooks, set here.
#include "mavlenui/lumra_application.h"

#include "application/application_facade.h"
#include "mavlenui/renderer_context.h"
#include "mavlenui/renderer_hooks.h"
#include "mavlenui/texture_pack_actions.h"

namespace mavlenui::renderer {

namespace {

// Owns the facade and forwards most calls to it unchanged. What it adds is the translation of the
// two records into the facade's own types, the hand-over of the UI hooks, and a texture pack sink
// over the facade's cache.
class LumraApplicationAdapter : public RendererApplication {
public:
    LumraApplicationAdapter(const CoreRecord& record, const ApplicationConfiguration& config)
        : app(bindings(record), configuration(config)) {}

    // Returns the facade's code as it came, with 0 for success; the context turns it into the
    // runtime's own result type.
    int32_t setup(uint32_t window_thread) override {
        Lumra::ApplicationFacade::Hooks hooks;
        // The hooks are read once, at this call, so one registered later does not reach the facade
        // through here. An unset hook leaves that member of Hooks at its default.
        if (auto init = get_renderer_init_hook()) hooks.init = init;
        if (auto draw = get_renderer_draw_hook()) hooks.draw = draw;
        if (auto deinit = get_renderer_deinit_hook()) hooks.deinit = deinit;
        const int32_t result = app.setup(window_thread, hooks);
        // The texture cache is dereferenced here, so the sink is made only once setup has
        // succeeded. After any other result it stays null.
        if (result == 0) sink = std::make_unique<TextureCacheSink>(*app.textureCache());
        return result;
    }
    Lumra::UserConfiguration& userConfig() override { return app.userConfig(); }
    Lumra::EnhancementConfiguration& enhancementConfig() override { return app.enhancementConfig(); }
    Lumra::UserConfiguration::GraphicsAPI chosenGraphicsAPI() override { return app.graphicsAPI(); }
    void setFullScreen(bool full_screen) override { app.setFullScreen(full_screen); }
    void updateConfigs(bool size_changed) override { app.updateConfigs(size_changed); }
    void updateMultisampling() override { app.updateMultisampling(); }
    void updatePresentState() override { app.updatePresentState(); }
    void updateScreen() override { app.updateScreen(); }
    void shutdown() override { app.shutdown(); }
    void resetRSP() override { app.resetRSP(); }
    void loadMicrocode(uint32_t text_address, uint32_t data_address, bool from_task) override {
        app.loadMicrocode(text_address, data_address, from_task);
    }
    void processDisplayLists(uint8_t* rdram, uint32_t start, uint32_t end, bool is_hle) override {
        app.processDisplayLists(rdram, start, end, is_hle);
    }
    void beginTimer() override { app.beginTimer(); }
    void endTimer() override { app.endTimer(); }
    void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) override {
        app.setColorImage(format, size, width, address);
    }
    void setOtherMode(uint32_t high, uint32_t low) override { app.setOtherMode(high, low); }
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) override { app.fillRect(ulx, uly, lrx, lry); }
    void flush() override { app.flush(); }
    int32_t presentRefreshRate() override { return app.presentRefreshRate(); }
    uint32_t swapChainHeight() override { return app.swapChainHeight(); }
    const tavel::RenderDeviceCapabilities& deviceCapabilities() override { return app.deviceCapabilities(); }
    tavel::RenderSampleCounts sampleCountsSupported(tavel::RenderFormat format) override {
        return app.sampleCountsSupported(format);
    }
    bool highPrecisionColor() override { return app.highPrecisionColor(); }
    // Valid only after setup() has returned 0, because sink is null until then.
    TexturePackSink& texturePackSink() override { return *sink; }
    Lumra::ApplicationFacade& facade() { return app; }

private:
    // Static, like configuration() below, because both run in the initializer list before app
    // exists. The memory blocks and registers are handed over as addresses, so what the record
    // points at must outlive app.
    static Lumra::ApplicationFacade::Bindings bindings(const CoreRecord& record) {
        Lumra::ApplicationFacade::Bindings core;
        core.window = static_cast<SDL_Window*>(record.window.window);
        core.header = record.rom_header;
        core.rdram = record.rdram;
        // Lists reach every address of the 24-bit range the microcode masks to:
        // the game's patch image and variables lie above 8 MiB, and the runtime
        // maps far more than 16 MiB.
        core.rdramSize = 0x1000000;
        core.dmem = record.dmem;
        core.imem = record.imem;
        // Entry 0 is the interrupt register and the DP registers follow it, hence the shift by one
        // below: dpRegisters[0] comes from registers[1]. The VI registers have their own array and
        // need no shift.
        core.miInterruptRegister = record.registers[0];
        for (std::size_t i = 0; i < core.dpRegisters.size(); ++i) core.dpRegisters[i] = record.registers[i + 1];
        for (std::size_t i = 0; i < core.viRegisters.size(); ++i) core.viRegisters[i] = record.vi_registers[i];
        core.checkInterrupts = record.check_interrupts;
        return core;
    }
    static Lumra::ApplicationFacade::Configuration configuration(const ApplicationConfiguration& config) {
        Lumra::ApplicationFacade::Configuration c;
        c.appId = config.app_id;
        c.appDataPath = config.data_path;
        c.detectDataPath = config.use_local_app_data;
        c.useConfigurationFile = config.use_configuration_file;
        return c;
    }

    // Declared before sink so that it is destroyed after it: members go in reverse order, and the
    // sink works on this object's texture cache.
    Lumra::ApplicationFacade app;
    std::unique_ptr<TextureCacheSink> sink;
};

} // namespace

// Must run before a LumraContext is constructed, since its constructor gives up when no factory is
// set. The factory only constructs the adapter; the context calls setup() later, once the
// configuration is filled in.
void install_lumra_application() {
    set_application_factory([](const CoreRecord& record, const ApplicationConfiguration& config) {
        return std::unique_ptr<RendererApplication>(new LumraApplicationAdapter(record, config));
    });
}

Lumra::ApplicationFacade* lumra_application_facade(RendererApplication* app) {
    // The cast yields null both for a null app and for another kind of RendererApplication. The
    // facade is a member of the adapter, so the returned pointer is good only as long as app
    // lives.
    auto* adapter = dynamic_cast<LumraApplicationAdapter*>(app);
    return adapter != nullptr ? &adapter->facade() : nullptr;
}

} // namespace mavlenui::renderer
