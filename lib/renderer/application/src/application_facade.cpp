/*
 * Forwards the renderer's outside calls to one Application that the constructor builds from the
 * bindings and configuration and that the facade then owns. Display list work, configuration
 * updates and presentation pass straight through. Calls aimed at the RSP, RDP, interpreter or
 * state first test that the part exists and do nothing when it is null. The two display queries
 * read shared data under its configuration mutex.
 */
#include "application/application_facade.h"

#include "application/application.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "shader_library.h"

namespace Lumra {

ApplicationFacade::ApplicationFacade(const Bindings& bindings, const Configuration& c)
    : app(std::make_unique<Application>(
          bindings,
          Application::ApplicationConfiguration{c.appId, c.appDataPath, c.detectDataPath, c.useConfigurationFile})) {}

// Defaulted in this file, where application.h makes Application a complete type, as deleting it
// through a std::unique_ptr requires.
ApplicationFacade::~ApplicationFacade() = default;

// The three hooks are stored before app->setup runs, so they are already in place for anything
// setup does. Its result is returned as a plain integer.
std::int32_t ApplicationFacade::setup(std::uint32_t windowThread, const Hooks& hooks) {
    app->rendererInitHook = hooks.init;
    app->rendererDrawHook = hooks.draw;
    app->rendererDeinitHook = hooks.deinit;
    return std::int32_t(app->setup(windowThread));
}

// Hands out the live object: a write through the reference changes app->userConfig at once, but
// does not call updateConfigs.
UserConfiguration& ApplicationFacade::userConfig() {
    return app->userConfig;
}
EnhancementConfiguration& ApplicationFacade::enhancementConfig() {
    return app->enhancementConfig;
}

EmulatorConfiguration& ApplicationFacade::emulatorConfig() {
    return app->emulatorConfig;
}

void ApplicationFacade::setInterpolationRate(std::uint32_t rate) {
    app->setInterpolationRate(rate);
}
UserConfiguration::GraphicsAPI ApplicationFacade::graphicsAPI() const {
    return app->graphicsAPI;
}
void ApplicationFacade::setFullScreen(bool on) {
    app->setFullScreen(on);
}
void ApplicationFacade::updateConfigs(bool discard) {
    app->updateConfigs(discard);
}
void ApplicationFacade::updateMultisampling() {
    app->updateMultisampling();
}
void ApplicationFacade::updatePresentState() {
    app->updatePresentState();
}
void ApplicationFacade::updateScreen() {
    app->updateScreen();
}
void ApplicationFacade::shutdown() {
    app->shutdown();
}

void ApplicationFacade::resetRSP() {
    if (app->rsp) app->rsp->reset();
}

void ApplicationFacade::loadMicrocode(std::uint32_t text, std::uint32_t data, bool fromTask) {
    if (app->interpreter) app->interpreter->loadMicrocode(text, data, fromTask);
}

void ApplicationFacade::processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE) {
    app->processDisplayLists(rdram, start, end, isHLE);
}

void ApplicationFacade::beginTimer() {
    if (app->state) app->state->beginTimer();
}
void ApplicationFacade::endTimer() {
    if (app->state) app->state->endTimer();
}
void ApplicationFacade::setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width,
                                      std::uint32_t address) {
    if (app->rdp) app->rdp->setColorImage(format, size, width, address);
}
void ApplicationFacade::setOtherMode(std::uint32_t high, std::uint32_t low) {
    if (app->rdp) app->rdp->setOtherMode(high, low);
}
void ApplicationFacade::fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) {
    if (app->rdp) app->rdp->fillRect(ulx, uly, lrx, lry);
}
void ApplicationFacade::flush() {
    if (app->state) app->state->flush();
}

// Returns 0 while no shared data exists. The value is copied out before the lock is released.
std::int32_t ApplicationFacade::presentRefreshRate() {
    if (!app->shared) return 0;
    std::lock_guard lock(app->shared->configMutex);
    return std::int32_t(app->shared->displayRefreshRate);
}

std::uint32_t ApplicationFacade::swapChainHeight() {
    if (!app->shared) return 0;
    std::lock_guard lock(app->shared->configMutex);
    return app->shared->swapChainHeight;
}

// There is no fallback value here, so app->device must exist before the call.
const tavel::RenderDeviceCapabilities& ApplicationFacade::deviceCapabilities() const {
    return app->device->getCapabilities();
}

tavel::RenderSampleCounts ApplicationFacade::sampleCountsSupported(tavel::RenderFormat format) const {
    return app->device->getSampleCountsSupported(format);
}

// False means either that no shader library exists or that the one present does not use HDR.
bool ApplicationFacade::highPrecisionColor() const {
    return app->shaderLibrary != nullptr && app->shaderLibrary->usesHDR;
}
TextureCache* ApplicationFacade::textureCache() {
    return app->textureCache.get();
}

} // namespace Lumra
