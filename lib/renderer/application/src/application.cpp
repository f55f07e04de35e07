#include "application/application.h"

#include "application/ram_image.h"
#include "frames/device_workarounds.h"
#include "gpu/render_target.h"
#include "gpu/render_to_ram.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/core/workload.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "raster_pipeline.h"
#include "shader_library.h"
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

VI Application::CoreBindings::snapshotVI() const {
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

// The flush of the draw state: the render-to-RAM path draws the workload and writes it
// back, the workload is emptied for the next one, and in Present Early mode the image
// just drawn goes to the screen at once.
// The workload queue's processor while workloads are drawn at the flush: the queue
// sees no workloads, and its idle thread has nothing to keep busy.
class FlushDrawnProcessor : public WorkloadProcessor {
public:
    bool prepareFrames(Workload&, std::uint32_t, std::uint32_t) override { return false; }
    void processFrame(Workload&, const OutputParameters&, const OutputFrame&) override {}
};

class Application::Services : public StateServices {
public:
    explicit Services(Application& app) : app(app) {}
    FlushDrawnProcessor processor;
    void flush(State& state) override {
        app.renderToRAM->flush(state);
        // The displayed image: the colour image the VI's field starts at.
        bool drewScreen = false;
        const std::uint32_t origin = app.lastVI.originForField() & 0xFFFFFF;
        for (std::uint32_t i = 0; i < state.workload->framebufferPairCount; ++i)
            if ((state.workload->framebufferPairs[i].colorAddress & 0xFFFFFF) == origin) drewScreen = true;
        state.workload->reset();
        if (drewScreen &&
            app.enhancementConfig.presentation.mode == EnhancementConfiguration::PresentationMode::PresentEarly)
            app.screenUpdate->present(app.lastVI, true);
    }
    void checkFramebufferRAM(State& state) override { app.renderToRAM->checkFramebufferRAM(state); }
    void endFramebufferPairImages(State& state, FramebufferPair& pair) override {
        app.renderToRAM->endFramebufferPairImages(state, pair);
    }

private:
    Application& app;
};

Application::Application(const CoreBindings& c, const ApplicationConfiguration& config) : core(c), appConfig(config) {
    threadCount = std::max(1u, std::thread::hardware_concurrency());
}

Application::~Application() {
    if (!shutDown) shutdown();
}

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

Application::SetupResult Application::setup(std::uint32_t windowThreadId) {
    (void)windowThreadId;
    using API = UserConfiguration::GraphicsAPI;
    // The shader compilers are linked in: there are no libraries to load. The
    // configuration comes from the creator unless a file was asked for.

    interpreter = std::make_unique<DisplayListInterpreter>();
    state = std::make_unique<State>(core.rdram, core.rdramSize, core.miInterruptRegister, core.checkInterrupts);
    rsp = std::make_unique<RSP>(state.get());
    rdp = std::make_unique<RDP>(state.get());
    rsp->setRasterLink(rdp.get());
    state->attach(rsp.get(), rdp.get());
    interpreter->setState(state.get());
    workload = std::make_unique<Workload>();
    state->setWorkload(workload.get());
    state->emulatorConfig = &emulatorConfig;
    state->enhancementConfig = &enhancementConfig;

    if (core.window != nullptr) {
        window.setup(core.window, this);
    } else {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPIInitFailed;
        }
        if (!window.createWindow("Lumra", this)) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPIInitFailed;
        }
    }
    window.detectRefreshRate();

    const API configured = userConfig.graphicsAPI;
    graphicsAPI = UserConfiguration::resolveGraphicsAPI(configured);
    if (SetupResult r = createInterfaceAndDevice(graphicsAPI); r != SetupResult::Success) return r;
    if (configured == API::Automatic && device == nullptr) {
        if (graphicsAPI == API::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            graphicsAPI = API::Vulkan;
        } else {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            graphicsAPI = API::D3D12;
        }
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
    if (rendererInitHook) rendererInitHook(renderInterface.get(), device.get());

    framebufferWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);

    RenderSwapChainDesc chain;
    chain.renderWindow.window = window.sdlWindow();
    chain.format = RenderFormat::B8G8R8A8_UNORM;
    chain.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
    if (device->getCapabilities().presentWait) {
        chain.presentWaitEnabled = true;
        chain.maxFrameLatency = graphicsAPI == API::Vulkan ? 2 : 1;
    }
    swapChain = presentWorker->commandQueue->createSwapChain(chain);
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPIInitFailed;
    }

    const RenderSampleCounts counts = device->getSampleCountsSupported(renderTargetColorFormat(usesHDR)) &
                                      device->getSampleCountsSupported(renderTargetDepthFormat());
    if ((counts & userConfig.msaaSampleCount()) == 0) userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    const Multisampling multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolveAllowed);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling.multisampling);

    textureCache = makeTextureCache(textureDirectWorker.get(), textureCopyWorker.get(), std::max(1u, threadCount / 4),
                                    shaderLibrary.get(), device->getDescription().dedicatedVideoMemory);

    renderToRAM = std::make_unique<RenderToRAM>(framebufferWorker.get(), shaderLibrary.get());
    ramImage = std::make_unique<RAMImageSource>(device.get());
    shared = std::make_unique<SharedResources>();
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    {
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

    presenter = std::make_unique<SwapChainPresenter>(SwapChainPresenter::External{
        device.get(), swapChain.get(), presentWorker.get(), shaderLibrary.get(), shared.get(), &window});
    presenter->choose = [this](Present& slot, const InterpolationRecord&, std::unique_lock<std::mutex>&) {
        // The render-to-RAM path leaves every image in RDRAM; a present without one
        // (a hidden VI) only clears the screen.
        return PresentTarget::Choice{ramImage->upload(slot), 1};
    };
    presenter->source = [this](Present&, std::uint32_t) { return ramImage->source(); };
    presenter->drawUI = [this](RenderCommandList* list, RenderFramebuffer* framebuffer) {
        if (rendererDrawHook) rendererDrawHook(list, framebuffer);
    };
    // Workloads are drawn at the flush; none are published to the workload queue, which
    // the present queue still follows for its handshake.
    services = std::make_unique<Services>(*this);
    workloadQueue->setup({presentQueue.get(), shared.get(), &services->processor});
    presentQueue->setup({workloadQueue.get(), shared.get(), presenter.get(), false});

    state->setServices(services.get());
    screenUpdate = std::make_unique<ScreenUpdate>(ScreenUpdate::External{
        workloadQueue.get(), presentQueue.get(), core.rdram, core.rdramSize, &enhancementConfig, {}});
    return SetupResult::Success;
}

void Application::processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE) {
    if (state == nullptr || rdram == nullptr) return;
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
        interpreter->runRDPCommands(start, rdram + start, end == 0 ? nullptr : rdram + end);
    }
}

void Application::updateScreen() {
    if (screenUpdate == nullptr) return;
    window.installEventFilter();
    lastVI = core.snapshotVI();
    screenUpdate->present(lastVI, false);
}

void Application::updateConfigs(bool discardFramebuffers) {
    if (shared == nullptr) return;
    std::lock_guard lock(shared->configMutex);
    shared->userConfig = userConfig;
    shared->configChanged = true;
    shared->configNeedsReset = discardFramebuffers;
    shared->configApplied = false;
}

void Application::updatePresentState() {
    if (shared == nullptr) return;
    std::lock_guard lock(shared->configMutex);
    shared->enhancementConfig = enhancementConfig;
}

void Application::updateMultisampling() {
    // The render-to-RAM path draws at native resolution with one sample: nothing
    // depends on the configured count yet beyond the shader library.
    if (device == nullptr || !device->getCapabilities().sampleLocations) return;
    if (screenUpdate != nullptr) {
        workloadQueue->waitForWorkloadId(screenUpdate->workloadCounter);
        presentQueue->waitForPresentId(screenUpdate->presentCounter);
    }
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    const Multisampling multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling.multisampling);
    std::lock_guard lock(shared->interpolationMutex);
    for (InterpolationRecord& record : shared->interpolationRecords) record.final = true;
}

bool Application::handleSdlEvent(SDL_Event* event) {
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
        if (!userConfig.developerMode)
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
        else
            std::printf("Inspector is not available in this build.\n");
        break;
    case 2:
        if (presentQueue != nullptr) {
            bool shown = presentQueue->showRAMFramebuffer.load();
            while (!presentQueue->showRAMFramebuffer.compare_exchange_weak(shown, !shown)) {
            }
        }
        break;
    default:
        break;
    }
}

void Application::releaseGPU() {
    if (state != nullptr) state->setServices(nullptr);
    screenUpdate.reset();
    workloadQueue.reset();
    presentQueue.reset();
    services.reset();
    if (rendererDeinitHook && device != nullptr) rendererDeinitHook();
    presenter.reset();
    ramImage.reset();
    renderToRAM.reset();
    shared.reset();
    textureCache.reset();
    framebufferWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadWorker.reset();
    presentWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
}

void Application::shutdown() {
    if (shutDown) return;
    shutDown = true;
    releaseGPU();
}

} // namespace Lumra
