/*
 * Brings up the renderer, feeds it display lists and VI snapshots, and takes it down again. Setup
 * runs in stages, each using what the one before made: draw state, window, device, workers and
 * swap chain, shaders and textures, queues, presentation. Display lists fill a workload through
 * the interpreter; the state's flush then passes it to the workload queue, and screen updates pass
 * VI snapshots towards the present queue. The queues' threads share the configuration, guarded by
 * its mutex, with the caller's thread. Teardown first detaches the draw state, then destroys the
 * queues before the objects their threads reach.
 */
#include "application/application.h"

#include "application/game_editor.h"
#include "application/ram_image.h"
#include "frames/device_workarounds.h"
#include "frames/game_frame.h"
#include "frames/preparation_jobs.h"
#include "gpu/gpu_processor.h"
#include "gpu/render_target.h"
#include "gpu/render_to_ram.h"
#include "gpu/workload_processing.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/core/workload.h"
#include "lumra/rdp/gbi_extended_models.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "lumra/tools/file_dialog.h"
#include "lumra/tools/imgui_host.h"
#include "raster_pipeline.h"
#include "raster_shader_cache.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "textures/texture_cache.h"
#include "vulkan/vulkan_interface.h"
#include "workers/render_worker.h"
#ifdef _WIN32
#include "d3d12/d3d12_interface.h"
#endif

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace tavel;

namespace Lumra {

namespace {

// Slots for texture-pack replacements: the cache's table grows to this many.
constexpr std::uint32_t textureSlotLimit = 0x10000;

} // namespace

// A null result means the API cannot be had here: D3D12 outside Windows, or a value with no case
// of its own. Automatic also lands in the default branch, so it has to be resolved to a concrete
// API before the call.
std::unique_ptr<RenderInterface> createGraphicsInterface(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::Vulkan:
        return createVulkanInterface();
    case UserConfiguration::GraphicsAPI::D3D12:
#ifdef _WIN32
        return createD3D12Interface();
#else
        return nullptr;
#endif
    default:
        return nullptr;
    }
}

// Copies the registers once, so that later code compares a fixed set of values while the game goes
// on writing. A register the creator did not bind reads as 0. The masks keep the low bits of a
// field: an origin written as 0x80200000 becomes 0x200000.
VI CoreBindings::snapshotVI() const {
    auto read = [&](int i) { return viRegisters[std::size_t(i)] != nullptr ? *viRegisters[std::size_t(i)] : 0u; };
    VI vi;
    vi.status = read(0);
    vi.origin = read(1) & 0xFFFFFF;
    vi.width = read(2) & 0xFFF;
    vi.intr = read(3) & 0x3FF;
    vi.current = read(4) & 0x3FF;
    vi.burst = read(5);
    vi.vSync = read(6) & 0x3FF;
    vi.hSync = read(7);
    vi.leap = read(8);
    vi.hStart = read(9);
    vi.vStart = read(10);
    vi.vBurst = read(11);
    vi.xScaleRegister = read(12);
    vi.yScaleRegister = read(13);
    return vi;
}

// The flush of the draw state: the workload is prepared (and with render to RAM drawn
// and written back), handed to the workload queue, and the next slot begun. In Present
// Early mode the image just drawn goes to the screen at once.
class Application::Services : public StateServices {
public:
    explicit Services(Application& app) : app(app) {}
    void flush(State& state) override {
        if (state.workload == nullptr) return;
        // The flush's GPU buffers and tile textures are one set: the workload published
        // last must be finished with them before they are written again.
        app.workloadQueue->waitForWorkloadId(app.screenUpdate->workloadCounter);
        app.workloadQueue->waitForIdle();
        Workload& w = *state.workload;
        // The previous workload is done with its textures: evicted ones may go, and
        // the loaded set forgets their hashes so that they are queued again when seen.
        if (app.textureCache != nullptr) {
            // The lock taken by the previous flush is given back first, so eviction runs without
            // this class holding one; the first flush has none to give back. A new lock then
            // covers the textures of the workload about to be queued.
            if (textureLockHeld) app.textureCache->decrementLock();
            evictedHashes.clear();
            if (app.textureCache->evictTextures(state.evictionFrame, evictedHashes) &&
                app.renderToRAM->cachedTextures() != nullptr)
                app.renderToRAM->cachedTextures()->evicted(evictedHashes);
            app.textureCache->incrementLock();
            textureLockHeld = true;
        }
        // Set before the flush, which has to see the frame that the eviction above was judged by.
        app.renderToRAM->textureFrame = state.evictionFrame;
        app.renderToRAM->flush(state);
        // The cursor still names the slot of this workload. Its side data must be filled in before
        // advanceCursor() below, since from then on the workload thread may take the slot.
        const std::uint32_t index = app.workloadQueue->writeCursor();
        GPUProcessor::SlotData& data = app.processor->slots[index];
        // Render to RAM is a second drawing at the console's size: the workload thread
        // still draws the workload at the output's.
        data.prepared = true;
        data.textures = app.renderToRAM->textures();
        data.tmemTextures = app.renderToRAM->tmemTextures();
        // Present Early: the newest pair that draws an image one of the last three VI
        // snapshots showed (same origin, width and pixel size). A double-buffered game
        // draws into the image the VI showed a swap ago, never into the one it shows.
        const bool presentEarly =
            app.enhancementConfig.presentation.mode == EnhancementConfiguration::PresentationMode::PresentEarly &&
            !app.presentQueue->showRAMFramebuffer;
        const VI* earlyVI = nullptr;
        const VIHistory& history = app.screenUpdate->viHistory;
        // Walks from the newest pair back: with 3 pairs it visits 2, 1, 0. Outside Present Early
        // the count starts at 0, the test fails at once and no pair is looked at.
        for (std::uint32_t i = presentEarly ? w.framebufferPairCount : 0; i-- > 0 && earlyVI == nullptr;) {
            const FramebufferPair& pair = w.framebufferPairs[i];
            if (!pair.rectangleBlendCheck()) continue;
            for (int k = 0; k < 3 && earlyVI == nullptr; ++k) {
                const VI& vi = history.entry(k);
                // Only the low 24 bits of the addresses are compared, so 0x80300000 and 0x300000
                // are the same image. Width and pixel size must match as well, or a buffer reused
                // at the same address for another purpose would be taken for the screen.
                if ((pair.colorAddress & 0xFFFFFF) == (vi.originForField() & 0xFFFFFF) &&
                    std::int32_t(pair.colorWidth) == vi.viewRectangle()[0] && pair.colorSize == vi.pixelSize())
                    earlyVI = &vi;
            }
        }
        // The view comes from the last screen update, not from this workload. With a hidden VI the
        // workload's rectangle stays as it was.
        if (app.lastVI.isVisible()) {
            const std::array<std::int32_t, 4> view = app.lastVI.viewRectangle();
            for (std::size_t k = 0; k < w.viViewRect.size() && k < view.size(); ++k) w.viViewRect[k] = view[k];
        }
        // The game's rate: the override the game set, else the VI interrupts between
        // its last image changes.
        w.gameFrameRate = state.frameRateOverride != 0xFFFF ? state.frameRateOverride
                                                            : app.screenUpdate->viHistory.estimateRefreshRate();
        // The inspector reads and tints the workload before it is submitted.
        if (app.gameEditor != nullptr) app.gameEditor->pass(w);
        // Comes after the inspector's pass, so that its changes are in the workload before it is
        // closed and submitted. Past advanceCursor() this code no longer touches w.
        app.screenUpdate->fillWorkloadEnd(w, false);
        app.workloadQueue->advanceCursor();
        // After the advance the write slot is the next one. It is cleared before the state gets
        // it, because it may still hold the pairs and calls of an older workload.
        Workload& next = app.workloadQueue->writeSlot();
        next.reset();
        state.setWorkload(&next);
        // The present follows the submission, so the workload that draws the image is already
        // queued. The VI is copied because earlyVI points into the history kept by the same
        // ScreenUpdate that is called here.
        if (earlyVI != nullptr) {
            const VI shown = *earlyVI;
            app.screenUpdate->present(shown, true);
        }
    }
    void checkFramebufferRAM(State& state) override { app.renderToRAM->checkFramebufferRAM(state); }
    TMEMRegionAnswer findTMEMRegion(std::uint32_t begin, std::uint32_t end, std::uint32_t rowTexels, std::uint8_t siz,
                                    std::uint8_t fmt, std::uint16_t uls, bool usesTLUT, std::uint8_t palette) override {
        return app.renderToRAM->findTMEMRegion(begin, end, rowTexels, siz, fmt, uls, usesTLUT, palette);
    }
    // Without a texture cache no hash has a replacement, so callers need no check of their own.
    bool hasReplacement(std::uint64_t hash) override {
        return app.textureCache != nullptr && app.textureCache->hasReplacement(hash);
    }
    void endFramebufferPairImages(State& state, FramebufferPair& pair) override {
        app.renderToRAM->endFramebufferPairImages(state, pair);
    }

private:
    Application& app;
    // True once a flush has taken the cache lock. It keeps decrements paired with increments
    // across flushes.
    bool textureLockHeld = false;
    // Kept between flushes to reuse its memory; each use clears it first.
    std::vector<std::uint64_t> evictedHashes;
};

// Creates no window or GPU object; that is left to setup(). hardware_concurrency() may return 0
// when the count is unknown, hence the minimum of one thread.
Application::Application(const CoreBindings& c, const ApplicationConfiguration& config) : core(c), appConfig(config) {
    threadCount = std::max(1u, std::thread::hardware_concurrency());
    paths.setup(appConfig.detectDataPath ? UserPaths::getAppDataPath(appConfig.appId)
                                         : std::filesystem::path(appConfig.appDataPath));
}

Application::~Application() {
    if (!shutDown) shutdown();
}

// Success here means only that the API is one of the two accepted. The interface or device may
// still be null, and setupDevice() checks both itself so that it can try the other API first.
Application::SetupResult Application::createInterfaceAndDevice(UserConfiguration::GraphicsAPI api) {
    if (api == UserConfiguration::GraphicsAPI::Metal) {
        std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
        return SetupResult::UnsupportedGraphicsAPI;
    }
    if (api != UserConfiguration::GraphicsAPI::D3D12 && api != UserConfiguration::GraphicsAPI::Vulkan) {
        std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
        return SetupResult::UnsupportedGraphicsAPI;
    }
    renderInterface = interfaceFactory(api);
    if (renderInterface != nullptr) device = renderInterface->createDevice("");
    return SetupResult::Success;
}

// The draw state: interpreter, state, RSP, RDP and the first workload.
void Application::setupDrawState() {
    // The extended commands that drive the RSP and RDP models (matrix groups,
    // alignment, stacks, tile fractions, ...): without them each would be
    // skipped as one 8-byte command and its later words run as commands.
    installExtendedModelCommands();
    // The objects are tied by raw pointers: RSP and RDP are built on the state, which then gets
    // them back through attach(). The state therefore has to exist first, and all of them must
    // outlive any display list.
    interpreter = std::make_unique<DisplayListInterpreter>();
    state = std::make_unique<State>(core.rdram, core.rdramSize, core.miInterruptRegister, core.checkInterrupts);
    rsp = std::make_unique<RSP>(state.get());
    rdp = std::make_unique<RDP>(state.get());
    rsp->setRasterLink(rdp.get());
    state->attach(rsp.get(), rdp.get());
    interpreter->setState(state.get());
    // A workload of our own gives the state somewhere to write before the queue exists.
    // setupPresentation() replaces it with a queue slot, and releaseGPU() puts it back.
    workload = std::make_unique<Workload>();
    state->setWorkload(workload.get());
    // These are pointers to the application's own members, not copies, so the state sees later
    // edits to them without updateConfigs().
    state->emulatorConfig = &emulatorConfig;
    state->enhancementConfig = &enhancementConfig;
    state->presets = presets.get();
}

// The creator's window, else one of our own.
Application::SetupResult Application::setupWindow() {
    if (core.window != nullptr) {
        window.setup(core.window, this);
    } else {
        // Video is started only if the host has not done so already. SDL_InitSubSystem returns 0
        // on success, so a nonzero value is the failure.
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPIInitFailed;
        }
        if (!window.createWindow("Lumra", this)) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPIInitFailed;
        }
    }
    // Needs a window, so it runs after either branch. setupQueues() later copies the rate into the
    // shared configuration.
    window.detectRefreshRate();
    return SetupResult::Success;
}

// The graphics interface and device, with the automatic fallback and the device
// workarounds, then the colour format and the creator's init hook.
Application::SetupResult Application::setupDevice() {
    using API = UserConfiguration::GraphicsAPI;
    const API configured = userConfig.graphicsAPI;
    graphicsAPI = UserConfiguration::resolveGraphicsAPI(configured);
    if (SetupResult r = createInterfaceAndDevice(graphicsAPI); r != SetupResult::Success) return r;
    // Only an Automatic choice may switch to the other API. A user who picked one explicitly gets
    // the errors below instead of a silent change.
    if (configured == API::Automatic && device == nullptr) {
        if (graphicsAPI == API::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            graphicsAPI = API::Vulkan;
        } else {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            graphicsAPI = API::D3D12;
        }
        // The device goes before the interface that created it. Both are cleared, so a failed
        // second attempt leaves null pointers for the checks below and not remains of the first.
        device.reset();
        renderInterface.reset();
        if (SetupResult r = createInterfaceAndDevice(graphicsAPI); r != SetupResult::Success) return r;
    }
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPIInitFailed;
    }
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::NoCompatibleDevice;
    }
    // A lambda because it is needed twice: once to print the device and gather the facts the
    // workarounds are judged by, and again to print the device that replaces it after a fallback.
    auto describe = [&] {
        const RenderDeviceDescription& d = device->getDescription();
        std::printf("Device Name: %s\n", d.name.c_str());
        std::printf("Device Vendor: 0x%X\n", d.vendor);
        std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(d.driverVersion));
        return DeviceFacts{d.name, d.vendor, d.driverVersion, device->getCapabilities().preferHDR};
    };
    const DeviceWorkarounds workarounds = deviceWorkarounds(graphicsAPI, userConfig, describe());
    hardwareResolveAllowed = workarounds.hardwareResolveAllowed;
    if (workarounds.fallBackToVulkan) {
        std::printf("Falling back to Vulkan due to device workaround.\n");
        // Assigning the new interface destroys the old one, so the device made from it has to be
        // released first.
        device.reset();
        renderInterface = interfaceFactory(API::Vulkan);
        if (renderInterface == nullptr) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPIInitFailed;
        }
        graphicsAPI = API::Vulkan;
        device = renderInterface->createDevice("");
        if (device == nullptr) {
            std::fprintf(stderr, "Unable to find compatible graphics device.\n");
            return SetupResult::NoCompatibleDevice;
        }
        describe();
    }
    // Decided after the fallbacks, because Automatic follows the preference of the device finally
    // in use. The result selects the colour format of the render targets, the shader library and
    // the GPU processor.
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        usesHDR = device->getCapabilities().preferHDR;
        break;
    default:
        usesHDR = false;
        break;
    }
    // Called once the device is final. Any earlier and the hook could build resources on a device
    // that a fallback then throws away.
    if (rendererInitHook) rendererInitHook(renderInterface.get(), device.get());
    return SetupResult::Success;
}

// The render workers and the swap chain.
Application::SetupResult Application::setupWorkersAndSwapChain() {
    using API = UserConfiguration::GraphicsAPI;
    // Each kind of work gets its own worker, so the flush, texture uploads, workload drawing and
    // presenting do not share one. The texture copy worker is the one that uses a COPY list; the
    // rest are DIRECT.
    framebufferWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);

    RenderSwapChainDesc chain;
    chain.renderWindow.window = window.sdlWindow();
    chain.format = RenderFormat::B8G8R8A8_UNORM;
    // A displayBuffering of 1 means three images; any other value gives two.
    chain.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
    // Present wait bounds how many frames may be queued ahead of the display: two on Vulkan, one
    // on D3D12. Without the capability the description's defaults stay in force.
    if (device->getCapabilities().presentWait) {
        chain.presentWaitEnabled = true;
        chain.maxFrameLatency = graphicsAPI == API::Vulkan ? 2 : 1;
    }
    // The swap chain belongs to the present worker's command queue, so releaseGPU() drops it
    // before that worker.
    swapChain = presentWorker->commandQueue->createSwapChain(chain);
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPIInitFailed;
    }
    return SetupResult::Success;
}

// Multisampling as the device offers it, the shader library and the texture cache.
void Application::setupShadersAndTextures() {
    // A count must work for colour and depth together, so the two masks are intersected. If colour
    // offers 1, 2, 4 and 8 but depth only 1, 2 and 4, a request for 8 turns antialiasing off; it
    // is not lowered to 4.
    const RenderSampleCounts counts = device->getSampleCountsSupported(renderTargetColorFormat(usesHDR)) &
                                      device->getSampleCountsSupported(renderTargetDepthFormat());
    if ((counts & userConfig.msaaSampleCount()) == 0) userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    multisampling = Multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations).multisampling;

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolveAllowed);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    // Splits the available threads between the workers that compile specialised shaders and those
    // that build ubershaders.
    const auto [compilers, ubershaderBuilders] = RasterShaderCache::threadCountsFor(threadCount);
    rasterShaderCache = std::make_unique<RasterShaderCache>(compilers, ubershaderBuilders);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                             multisampling);

    // A quarter of the threads stream textures, but at least one: 16 threads give 4, while 2
    // threads give 0 and are raised to 1.
    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  std::max(1u, threadCount / 4), shaderLibrary.get(), textureSlotLimit);
    textureCache->setTexturePoolLimit(TextureCache::texturePoolLimitFor(device->getDescription().dedicatedVideoMemory));
}

// The render-to-RAM flush, the RAM image, the shared resources and both queues.
void Application::setupQueues() {
    renderToRAM = std::make_unique<RenderToRAM>(framebufferWorker.get(), shaderLibrary.get());
    renderToRAM->setTextureCache(textureCache.get());
    renderToRAM->setShaderCache(rasterShaderCache.get());
    // The tracker is a member of renderToRAM, so the state's pointer has to be cleared before
    // renderToRAM is destroyed; releaseGPU() does this first.
    if (state != nullptr) state->setFramebufferTracker(&renderToRAM->loadTracker);
    ramImage = std::make_unique<RAMImageSource>(device.get());
    shared = std::make_unique<SharedResources>();
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    {
        // Seeds the copy of the configuration that the queue threads read. The size is marked
        // changed only when it differs from what is stored, and the refresh rate is the one found
        // by setupWindow().
        std::lock_guard lock(shared->configMutex);
        shared->setupConfigurations(userConfig, enhancementConfig, emulatorConfig);
        shared->configChanged = true;
        shared->configNeedsReset = false;
        shared->configApplied = false;
        if (shared->swapChainWidth != swapChain->getWidth() || shared->swapChainHeight != swapChain->getHeight()) {
            shared->swapChainWidth = swapChain->getWidth();
            shared->swapChainHeight = swapChain->getHeight();
            shared->sizeChanged = true;
        }
        shared->displayRefreshRate = window.getRefreshRate();
    }
}

// The presenter and the workload thread's GPU side, the draw state's services, and
// the queues started.
void Application::setupPresentation() {
    presenter = std::make_unique<SwapChainPresenter>(SwapChainPresenter::External{
        device.get(), swapChain.get(), presentWorker.get(), shaderLibrary.get(), shared.get(), &window});
    processor = std::make_unique<GPUProcessor>(
        GPUProcessor::External{device.get(), renderToRAM.get(), shaderLibrary.get(), shared.get(), workloadQueue.get(),
                               workloadWorker.get(), usesHDR, multisampling, rasterShaderCache.get()});
    // The present thread may still run while presentQueue is being reset: it is reached
    // through its own pointer.
    PresentQueue* presents = presentQueue.get();
    // Leaves its result in shownSource for the source callback, so it must run before source for
    // the same present. Clearing shownSource first keeps the texture of an earlier present from
    // being shown when this one falls back to RDRAM.
    presenter->choose = [this, presents](Present& slot, const InterpolationRecord& record,
                                         std::unique_lock<std::mutex>& frameResources) {
        // The render target the workloads drew the shown image into; else the image from
        // RDRAM (render to RAM, CPU-made images, the RAM view); a hidden VI only clears.
        shownSource = {};
        if (!slot.vi.isVisible()) return PresentTarget::Choice{false, 1};
        if (!presents->showRAMFramebuffer) {
            const PresentTarget::Choice choice = processor->chooseShown(slot, record, frameResources, shownSource);
            if (choice.hasSource) return choice;
        }
        // With the RAM view on, the render targets are skipped and this is the sole source. An
        // upload without an image gives a choice with no source.
        return PresentTarget::Choice{ramImage->upload(slot), 1};
    };
    // Index 0 is the image picked by choose; higher indices are interpolated images held by the
    // processor.
    presenter->source = [this](Present&, std::uint32_t k) {
        if (k > 0) return processor->interpolatedSource(k);
        return shownSource.texture != nullptr ? shownSource : ramImage->source();
    };
    presenter->samples = [this] { return processor->sampleCount(); };
    presenter->operations = [this](Present& slot, RenderWorker* worker) {
        processor->performPresentOperations(slot, worker);
    };
    presenter->releaseOperationsOf = [this](Present& slot) { processor->releasePresentOperations(slot); };
    // The hook is looked up at each draw, so one set after setup still takes effect.
    presenter->drawUI = [this](RenderCommandList* list, RenderFramebuffer* framebuffer) {
        if (rendererDrawHook) rendererDrawHook(list, framebuffer);
    };
    // Called under the inspector mutex, after the UI.
    presenter->inspectorMutex = &presents->inspectorMutex;
    presenter->drawInspector = [presents](RenderCommandList* list) {
        if (presents->inspectorHost != nullptr) presents->inspectorHost->drawOnCommandList(list);
    };
    // From here the state writes straight into a queue slot, which spares a copy at submission.
    services = std::make_unique<Services>(*this);
    state->setWorkload(&workloadQueue->writeSlot());
    state->workload->reset();
    // The queues get raw pointers to each other and to the processor and presenter, so all of
    // these must be complete by now, callbacks included.
    workloadQueue->setup({presentQueue.get(), shared.get(), processor.get()});
    presentQueue->setup({workloadQueue.get(), shared.get(), presenter.get(), false});

    // From here a flush reaches the queues. It also reads screenUpdate, which is made last, so no
    // display list may run until this method has returned.
    state->setServices(services.get());
    gameEditor = std::make_unique<GameEditor>(*this);
    // While paused, the inspector runs over the last workload before it is submitted again.
    WorkloadQueue* workloads = workloadQueue.get();
    GameEditor* editor = gameEditor.get();
    // The callbacks hold the processor, queue and editor by address. That is sound because
    // releaseGPU() destroys screenUpdate before any of them.
    screenUpdate = std::make_unique<ScreenUpdate>(ScreenUpdate::External{
        workloadQueue.get(), presentQueue.get(), core.rdram, core.rdramSize, &enhancementConfig,
        [this](Present& slot, std::uint32_t origin, std::uint32_t width, std::uint32_t pixelSize) {
            return processor->shownChanges(slot, core.rdram, core.rdramSize, origin, width, pixelSize);
        },
        [workloads, editor] { editor->pass(workloads->slot(workloads->previousCursor())); }});
}

// The first failing stage ends the setup and its result is returned. What was already made stays
// in place until shutdown(), which copes with members that are still null.
Application::SetupResult Application::setup(std::uint32_t windowThreadId) {
    (void)windowThreadId;
    // The shader compilers are linked in: there are no libraries to load. The
    // configuration comes from the creator unless a file was asked for.
    setupDrawState();
    if (SetupResult r = setupWindow(); r != SetupResult::Success) return r;
    if (SetupResult r = setupDevice(); r != SetupResult::Success) return r;
    if (SetupResult r = setupWorkersAndSwapChain(); r != SetupResult::Success) return r;
    setupShadersAndTextures();
    setupQueues();
    setupPresentation();
    return SetupResult::Success;
}

// Times the run around runDisplayLists(). The state's own timer is only reset and logged here; it
// is not started or ended in this method.
void Application::processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE) {
    if (state == nullptr || rdram == nullptr) return;
    displayListTimer.reset();
    displayListTimer.start();
    state->displayListTimer.reset();
    runDisplayLists(rdram, start, end, isHLE);
    displayListTimer.end();
    displayListTimer.log();
    state->displayListTimer.log();
}

// For HLE, start is the address of a display list for the interpreter. Otherwise start and end
// bound raw RDP commands, and an end of 0 means that no end is given and is passed on as null.
void Application::runDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE) {
    if (state == nullptr || rdram == nullptr) return;
    // While the debugger holds the picture the list is dropped, but its interrupts are still
    // raised, so a game waiting for them goes on.
    if (screenUpdate != nullptr && screenUpdate->debugger.paused) {
        state->signalDPInterrupt();
        if (isHLE) state->signalSPInterrupt();
        return;
    }
    if (isHLE) {
        if (start >= core.rdramSize) {
            state->signalSPInterrupt();
            return;
        }
        interpreter->runDisplayList(start, reinterpret_cast<DisplayList*>(rdram + start));
        state->signalSPInterrupt();
    } else {
        // A raw list outside RDRAM is not run.
        if (start >= core.rdramSize || end > core.rdramSize || (end != 0 && end < start)) return;
        // Here start lies inside RDRAM and end is 0 or between start and the RDRAM size. A list
        // from 0x1000 to 0x800 was refused above; one with equal bounds is let through and is
        // empty.
        interpreter->runRDPCommands(start, rdram + start, end == 0 ? nullptr : rdram + end);
    }
}

// Does nothing until setup has finished or after the GPU objects are released. The snapshot is
// stored in lastVI before presenting, because the next flush takes the workload's view rectangle
// from it.
void Application::updateScreen() {
    if (screenUpdate == nullptr) return;
    updateScreenTimer.reset();
    updateScreenTimer.start();
    window.installEventFilter();
    lastVI = core.snapshotVI();
    state->updateScreenTimer.reset();
    state->updateScreenTimer.start();
    const bool published = screenUpdate->present(lastVI, false);
    state->updateScreenTimer.end();
    state->updateScreenTimer.log();
    // Updates that published a present: the VI or its image changed.
    if (published) state->viChangeTimer.log(state->updateScreenTimer.accumulated());
    updateScreenTimer.end();
    updateScreenTimer.log();
}

// Hands the user configuration to the threads, which read the shared copy and not the member. The
// flags tell them that a new one waits, whether framebuffers must be dropped, and that it has not
// been applied yet. Enhancement settings go through updatePresentState() instead.
void Application::updateConfigs(bool discardFramebuffers) {
    if (shared == nullptr) return;
    std::lock_guard lock(shared->configMutex);
    shared->userConfig = userConfig;
    shared->configChanged = true;
    shared->configNeedsReset = discardFramebuffers;
    shared->configApplied = false;
}

// A rate of 0 returns to the game's own rate and keeps the old target. The target is a signed
// 32-bit value, so 0xFFFFFFFF is capped to 2147483647, where a plain cast would make it negative.
void Application::setInterpolationRate(std::uint32_t rate) {
    userConfig.refreshRate =
        rate != 0 ? UserConfiguration::RefreshRate::Manual : UserConfiguration::RefreshRate::Original;
    if (rate != 0) userConfig.refreshRateTarget = std::int32_t(std::min<std::uint32_t>(rate, 0x7FFFFFFF));
    updateConfigs(false);
}

// Copies the enhancement settings under the same mutex but raises no change flag, so it does not
// ask for the user configuration to be applied again.
void Application::updatePresentState() {
    if (shared == nullptr) return;
    std::lock_guard lock(shared->configMutex);
    shared->enhancementConfig = enhancementConfig;
}

void Application::updateMultisampling() {
    // The render-to-RAM path draws at native resolution with one sample; the
    // workload path's targets and pipelines follow the configured count.
    if (device == nullptr || !device->getCapabilities().sampleLocations) return;
    // Shaders, pipelines and targets are about to be replaced, so everything submitted so far must
    // be finished. The waits cover the last published workload and present, then both threads
    // going idle.
    if (screenUpdate != nullptr) {
        workloadQueue->waitForWorkloadId(screenUpdate->workloadCounter);
        presentQueue->waitForPresentId(screenUpdate->presentCounter);
    }
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    multisampling = Multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations).multisampling;
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    if (rasterShaderCache != nullptr) {
        // Queued compilations were meant for the old sample count. They are dropped and running
        // ones waited for before the cache is set up again with the new multisampling.
        rasterShaderCache->discardQueueAndWait();
        rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                                 multisampling);
    }
    {
        std::lock_guard lock(shared->interpolationMutex);
        for (InterpolationRecord& record : shared->interpolationRecords) record.final = true;
    }
    if (processor != nullptr) processor->updateMultisampling(multisampling);
}

// Returns true when the event was used here, so the caller should not handle it further. Key
// events count only when pressed, not when released.
bool Application::handleSdlEvent(SDL_Event* event) {
    // ImGui sees the event first while the inspector is open; a file dialog on screen
    // keeps its input to itself.
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !FileDialog::isOpen) {
        // The lock keeps the host alive while it handles the event, since F1 can delete it and the
        // presenter draws with it under the same mutex.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspectorHost != nullptr && presentQueue->inspectorHost->processSDLEvent(event)) return true;
    }
    if (event->type != SDL_KEYDOWN) return false;
    switch (event->key.keysym.scancode) {
    case SDL_SCANCODE_F1:
        handleDebugKey(0);
        return true;
    case SDL_SCANCODE_F2:
        handleDebugKey(1);
        return true;
    case SDL_SCANCODE_F3:
        handleDebugKey(2);
        return true;
    case SDL_SCANCODE_F4:
        handleDebugKey(3);
        return true;
    default:
        return false;
    }
}

void Application::handleDebugKey(int key) {
    switch (key) {
    case 0:
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            break;
        }
        if (presentQueue == nullptr || device == nullptr || swapChain == nullptr) break;
        {
            // The key toggles: no host means create one, an existing host is deleted. The mutex
            // keeps the presenter from drawing with a host that is half made or already gone.
            std::lock_guard lock(presentQueue->inspectorMutex);
            if (presentQueue->inspectorHost == nullptr) {
                presentQueue->inspectorHost = InspectorHostPointer(
                    new ImGuiHost(device.get(), swapChain.get(), graphicsAPI, window.sdlWindow()),
                    InspectorHostDeleter{[](ImGuiHost* host) { delete host; }});
                if (!paths.isEmpty()) {
                    // The folder is made when the settings file is first needed; without
                    // it ImGui only fails to save its window places.
                    std::error_code error;
                    std::filesystem::create_directories(paths.dataPath, error);
                    presentQueue->inspectorHost->setIniPath(paths.imguiPath);
                }
                inspectorOpened = true;
            } else {
                presentQueue->inspectorHost.reset();
            }
        }
        break;
    case 2:
        if (presentQueue != nullptr) {
            // An atomic toggle, as other threads read the flag. When the exchange fails, shown is
            // reloaded with the current value and the flip is tried again from there, so a change
            // made in between is not lost.
            bool shown = presentQueue->showRAMFramebuffer.load();
            while (!presentQueue->showRAMFramebuffer.compare_exchange_weak(shown, !shown)) {
            }
        }
        break;
    default:
        break;
    }
}

// Both this and workloadTargets() may be called before setup or after release, and then answer 0
// and null.
std::uint64_t Application::idleSubmissions() const {
    return processor != nullptr ? processor->idleSubmissions.load() : 0;
}

WorkloadTargets* Application::workloadTargets() {
    return processor != nullptr ? &processor->targets : nullptr;
}

// Also serves a setup that stopped halfway: resetting a null pointer does nothing, and the state
// and the hook are checked first.
void Application::releaseGPU() {
    if (state != nullptr) {
        // The state outlives these objects, so its pointers to the services, the tracker and the
        // queue slot are taken away before their owners go.
        state->setServices(nullptr);
        state->setFramebufferTracker(nullptr);
        // The queue's slots go with it.
        state->setWorkload(workload.get());
    }
    // What submits work goes first, then the queues with their threads, and only then the
    // processor, presenter and RAM image that those threads call into.
    screenUpdate.reset();
    workloadQueue.reset();
    presentQueue.reset();
    gameEditor.reset();
    services.reset();
    processor.reset();
    // Runs while the device still exists, so the hook can free what it made in the init hook.
    if (rendererDeinitHook && device != nullptr) rendererDeinitHook();
    presenter.reset();
    ramImage.reset();
    renderToRAM.reset();
    shared.reset();
    // Both caches were given the shader library, and the texture cache also the two texture
    // workers, so they go before those.
    textureCache.reset();
    rasterShaderCache.reset();
    framebufferWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadWorker.reset();
    presentWorker.reset();
    shaderLibrary.reset();
    // The device is released after everything created from it, and the interface after the device.
    device.reset();
    renderInterface.reset();
}

// May be called by the creator and again by the destructor; the flag makes the second call do
// nothing. It is set before the release starts.
void Application::shutdown() {
    if (shutDown) return;
    shutDown = true;
    releaseGPU();
}

} // namespace Lumra
