#pragma once
// The renderer's root object. Its creator (the UI's renderer context) builds it on the
// Gfx thread over pointers into the emulated console, calls setup once, hands it every
// graphics task, screen update and settings change, and calls shutdown at the end.
//
// Every flush publishes its workload into the workload queue, whose thread draws it into
// shared render targets at the output scale; the present thread shows the target of the
// image the VI points at. With render to RAM the flush draws the workload itself at
// native resolution and writes it back into RDRAM, and the present thread shows the VI
// framebuffer copied from there (as it does for images no workload drew).
#include "application/core_bindings.h"
#include "frames/application_window.h"
#include "frames/present_queue.h"
#include "frames/screen_update.h"
#include "frames/swap_chain_presenter.h"
#include "frames/workload_queue.h"
#include "lumra/common/timing.h"
#include "lumra/core/settings.h"
#include "lumra/core/shared_resources.h"
#include "lumra/core/user_configuration.h"
#include "lumra/core/user_paths.h"
#include "lumra/presets/preset_libraries.h"
#include "render_interface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Lumra {

class DisplayListInterpreter;
class GameEditor;
class GPUProcessor;
class State;
class RSP;
class RDP;
class RAMImageSource;
class RasterShaderCache;
class RenderToRAM;
class ShaderLibrary;
struct RenderWorker;
struct TextureCache;
struct Workload;
struct WorkloadTargets;

// Null where the interface is not built (Direct3D 12 outside Windows).
std::unique_ptr<tavel::RenderInterface> createGraphicsInterface(UserConfiguration::GraphicsAPI api);

class Application : public ApplicationWindow::Listener {
public:
    using CoreBindings = Lumra::CoreBindings;
    struct ApplicationConfiguration {
        std::string appId = "lumra";
        std::string appDataPath;
        bool detectDataPath = true;
        bool useConfigurationFile = false;
    };
    enum class SetupResult : std::int32_t {
        Success = 0,
        DynamicLibraryLoadFailed = 1,
        UnsupportedGraphicsAPI = 2,
        GraphicsAPIInitFailed = 3,
        NoCompatibleDevice = 4,
    };
    using InterfaceFactory = std::function<std::unique_ptr<tavel::RenderInterface>(UserConfiguration::GraphicsAPI)>;

    Application(const CoreBindings& core, const ApplicationConfiguration& config);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(std::uint32_t windowThreadId);
    void processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE);
    void updateScreen();
    void updateConfigs(bool discardFramebuffers);
    void updatePresentState();
    void updateMultisampling();
    void setFullScreen(bool on) { window.setFullScreen(on); }
    // Shows `rate` frames per second, interpolating between the game's frames when the
    // game runs slower; 0 shows the game's own frames. Works before and after setup
    // (it sets userConfig's refresh rate to Manual at `rate`, or to Original).
    void setInterpolationRate(std::uint32_t rate);
    void shutdown();

    // The render targets the workload thread draws into (null before set-up); read them
    // only while no workload is processed.
    WorkloadTargets* workloadTargets();
    // Empty dispatches the idle thread submitted on the workload worker.
    std::uint64_t idleSubmissions() const;

    // The VI of the last screen update.
    const VI& lastScreenVI() const { return lastVI; }

    bool wantsEventHooks() override { return userConfig.developerMode; }
    bool handleSdlEvent(SDL_Event* event) override;
    void handleDebugKey(int key);

    CoreBindings core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    // The renderer's data folder; the inspector keeps its window settings there.
    UserPaths paths;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    bool inspectorOpened = false;
    // Whole graphics tasks and screen updates as the creator sees them, in ms (Gfx thread).
    ProfilingTimer displayListTimer{120};
    ProfilingTimer updateScreenTimer{120};
    std::uint32_t threadCount = 1;
    bool usesHDR = false;
    bool hardwareResolveAllowed = true;
    // The samples of the workload path's targets and pipelines (one without the
    // device's sample locations).
    tavel::RenderMultisampling multisampling;

    // Set before setup: makes the render interface of an API (tests stand in a failing one).
    InterfaceFactory interfaceFactory = createGraphicsInterface;
    // The UI's hooks: started on the device at set-up, drawn over every present, ended
    // at shutdown.
    std::function<void(tavel::RenderInterface*, tavel::RenderDevice*)> rendererInitHook;
    std::function<void(tavel::RenderCommandList*, tavel::RenderFramebuffer*)> rendererDrawHook;
    std::function<void()> rendererDeinitHook;

    std::unique_ptr<DisplayListInterpreter> interpreter;
    // Before the state, which points at them, so that they outlive it.
    std::unique_ptr<PresetLibraries> presets = std::make_unique<PresetLibraries>();
    std::unique_ptr<State> state;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    std::unique_ptr<Workload> workload;
    ApplicationWindow window;
    std::unique_ptr<tavel::RenderInterface> renderInterface;
    std::unique_ptr<tavel::RenderDevice> device;
    std::unique_ptr<RenderWorker> framebufferWorker, textureDirectWorker, textureCopyWorker, workloadWorker,
        presentWorker;
    std::unique_ptr<tavel::RenderSwapChain> swapChain;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    // Specialised raster shaders of the descriptions the flushes meet, built on its
    // compiler threads; the workload path draws with them once built.
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<RenderToRAM> renderToRAM;
    std::unique_ptr<RAMImageSource> ramImage;
    std::unique_ptr<SwapChainPresenter> presenter;
    std::unique_ptr<SharedResources> shared;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<ScreenUpdate> screenUpdate;
    // The inspector's window, built while its host exists (developer mode, after F1).
    std::unique_ptr<GameEditor> gameEditor;

private:
    class Services;
    std::unique_ptr<Services> services;
    std::unique_ptr<GPUProcessor> processor;
    // The present thread's source of the present being drawn (none: the RAM image).
    PresentSource shownSource;
    SetupResult createInterfaceAndDevice(UserConfiguration::GraphicsAPI api);
    // The phases of setup, in order.
    void setupDrawState();
    SetupResult setupWindow();
    SetupResult setupDevice();
    SetupResult setupWorkersAndSwapChain();
    void setupShadersAndTextures();
    void setupQueues();
    void setupPresentation();
    void releaseGPU();
    void runDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE);
    VI lastVI;
    bool shutDown = false;
};

} // namespace Lumra
