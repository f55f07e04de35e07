/*
 * Owns one Application and exposes it through calls whose signatures need only settings, bindings
 * and render interface types. Application and TextureCache are just declared here, so code that
 * includes this header does not depend on their definitions. A caller constructs it, runs setup
 * with its hooks, makes the drawing and update calls, and ends with shutdown.
 */
#pragma once
// The renderer application as its creator (the UI's renderer context) drives it: the
// calls it makes, in a header that includes none of the draw state's records.
#include "application/core_bindings.h"
#include "lumra/core/settings.h"
#include "lumra/core/user_configuration.h"
#include "render_interface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SDL_Window;

namespace Lumra {

class Application;
struct TextureCache;

class ApplicationFacade {
public:
    using Bindings = CoreBindings;
    // Has the same fields and defaults as Application::ApplicationConfiguration, which cannot be
    // named from here; change the two together.
    struct Configuration {
        std::string appId = "lumra";
        std::string appDataPath;
        bool detectDataPath = true;
        bool useConfigurationFile = false;
    };
    // The signatures match the three renderer hooks that Application holds.
    struct Hooks {
        std::function<void(tavel::RenderInterface*, tavel::RenderDevice*)> init;
        std::function<void(tavel::RenderCommandList*, tavel::RenderFramebuffer*)> draw;
        std::function<void()> deinit;
    };

    ApplicationFacade(const Bindings& bindings, const Configuration& configuration);
    // Must be defined where Application is complete, since unique_ptr cannot delete an incomplete
    // type.
    ~ApplicationFacade();

    // A plain integer, as a nested enum cannot be reached through a forward declaration;
    // Application::SetupResult has the same underlying type, with 0 for Success.
    std::int32_t setup(std::uint32_t windowThread, const Hooks& hooks);
    // These three accessors return mutable references, so settings are edited in place.
    UserConfiguration& userConfig();
    EnhancementConfiguration& enhancementConfig();
    EmulatorConfiguration& emulatorConfig();
    // Application::setInterpolationRate.
    void setInterpolationRate(std::uint32_t rate);
    UserConfiguration::GraphicsAPI graphicsAPI() const;
    void setFullScreen(bool on);
    void updateConfigs(bool discardFramebuffers);
    void updateMultisampling();
    void updatePresentState();
    void updateScreen();
    void shutdown();
    void resetRSP();
    void loadMicrocode(std::uint32_t textAddress, std::uint32_t dataAddress, bool fromTask);
    void processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE);
    void beginTimer();
    void endTimer();
    void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address);
    void setOtherMode(std::uint32_t high, std::uint32_t low);
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry);
    void flush();
    std::int32_t presentRefreshRate();
    std::uint32_t swapChainHeight();
    const tavel::RenderDeviceCapabilities& deviceCapabilities() const;
    tavel::RenderSampleCounts sampleCountsSupported(tavel::RenderFormat format) const;
    bool highPrecisionColor() const;
    // Callers can pass this pointer on, but need the full definition of TextureCache to use what
    // it points at.
    TextureCache* textureCache();
    // The application itself (tests, the inspector).
    Application& application() { return *app; }

private:
    std::unique_ptr<Application> app;
};

} // namespace Lumra
