#pragma once
// The inspector's ImGui context with its SDL2 platform back end and its Vulkan
// renderer back end, drawn over the presented picture. Frames are built on the Gfx
// thread and drawn on the present thread; hostMutex keeps the two apart.
#include "lumra/core/user_configuration.h"
#include "lumra/tools/free_camera.h"

#include <filesystem>
#include <memory>
#include <mutex>

union SDL_Event;
struct SDL_Window;

namespace tavel {
class RenderCommandList;
class RenderDevice;
class RenderSwapChain;
} // namespace tavel

namespace Lumra {

class ImGuiHost {
public:
    struct VulkanObjects;

    // Only the Vulkan back end and an SDL window are supported on this platform.
    ImGuiHost(tavel::RenderDevice* device, tavel::RenderSwapChain* swapChain,
              UserConfiguration::GraphicsAPI graphicsApi, SDL_Window* sdlWindow);
    ~ImGuiHost();
    ImGuiHost(const ImGuiHost&) = delete;
    ImGuiHost& operator=(const ImGuiHost&) = delete;

    void setIniPath(const std::filesystem::path& path);
    void frameBegin();
    void frameEnd();
    // The list records into the swap chain's framebuffer; nothing is recorded
    // before the first frame has ended.
    void drawOnCommandList(tavel::RenderCommandList* commandList);
    // True when ImGui takes the event and the application should not act on it.
    bool processSDLEvent(const SDL_Event* event);

    static bool checkVersion();

private:
    tavel::RenderDevice* device = nullptr;
    tavel::RenderSwapChain* swapChain = nullptr;
    UserConfiguration::GraphicsAPI graphicsApi = UserConfiguration::GraphicsAPI::Vulkan;
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<VulkanObjects> vulkanObjects;
    std::mutex hostMutex;
    bool fontUploaded = false;
};

// What the free camera reads of the current ImGui frame: the middle button, and the
// left Alt and Ctrl keys by SDL scancode (the right-hand ones do not count).
FreeCameraInput readFreeCameraInput();

} // namespace Lumra
