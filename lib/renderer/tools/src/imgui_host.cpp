/*
 * Runs Dear ImGui on an SDL window and records its output into the renderer's own Vulkan command
 * lists. The constructor sets up the context, then the SDL and Vulkan back ends; the destructor
 * unwinds them. A frame is built between frameBegin and frameEnd, which hold hostMutex throughout,
 * and drawOnCommandList takes the same mutex to record the last finished frame. SDL events go in
 * through processSDLEvent, and readFreeCameraInput reads the resulting input state back out of
 * ImGui.
 */
#include "lumra/tools/imgui_host.h"

#include "lumra/tools/gizmo.h"

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_swap_chain.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Lumra {

namespace {

// ImGui keeps only a pointer to the settings file name, so it lives as long as the process.
std::string& iniFilename() {
    static std::string name;
    return name;
}

// Only reports; the back end carries on after a failure. Negative codes print in two's complement,
// so -1 appears as 0xFFFFFFFF.
void checkVulkanResult(VkResult result) {
    if (result != VK_SUCCESS)
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<unsigned>(result));
}

// The packaged back end calls global vk* names, which volk defines as pointers; ours
// is built without prototypes and loads each name through the layer's instance.
PFN_vkVoidFunction loadVulkanFunction(const char* name, void* userData) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(userData), name);
}

} // namespace

// Handles that ImGui's back end borrows but does not own, so they must outlive its shutdown.
struct ImGuiHost::VulkanObjects {
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;

    ~VulkanObjects() {
        // The null checks let a partly filled object be destroyed; the device itself is not owned
        // here.
        if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device, renderPass, nullptr);
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    }
};

// Compares the structure sizes compiled here with those inside the ImGui library, which catches a
// different ImDrawIdx or ImVec2 configuration.
bool ImGuiHost::checkVersion() {
    return ImGui::DebugCheckVersionAndDataLayout("1.86", sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                                 sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx));
}

ImGuiHost::ImGuiHost(tavel::RenderDevice* device, tavel::RenderSwapChain* swapChain,
                     UserConfiguration::GraphicsAPI graphicsApi, SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsApi(graphicsApi), sdlWindow(sdlWindow) {
    // The static casts below are unchecked and rely on this test. It throws before any ImGui state
    // exists, so there is nothing to undo.
    if (graphicsApi != UserConfiguration::GraphicsAPI::Vulkan || sdlWindow == nullptr)
        throw std::invalid_argument("the inspector needs the Vulkan back end and an SDL window");
    checkVersion();
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    // The atlas is built here; its texture is uploaded by the first draw.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // ImGui::NewFrame asserts that the atlas is built, and the first frame begins before the first
    // draw can upload it.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui_ImplSDL2_InitForVulkan(sdlWindow);

    auto* vulkanDevice = static_cast<tavel::VulkanDevice*>(device);
    auto* vulkanSwapChain = static_cast<tavel::VulkanSwapChain*>(swapChain);
    VkInstance instance = vulkanDevice->renderInterface->instance;
    // Must precede ImGui_ImplVulkan_Init, which already calls Vulkan through the loaded pointers.
    ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, instance);

    vulkanObjects = std::make_unique<VulkanObjects>();
    vulkanObjects->device = vulkanDevice->vk;
    const VkFormat format = vulkanSwapChain->pickedSurfaceFormat.format;
    // The back end builds its pipeline against this pass but draws inside the command list's own.
    // Vulkan requires the two to be compatible, hence the swap chain's format and one sample.
    vulkanObjects->renderPass =
        tavel::VulkanGraphicsPipeline::createRenderPass(vulkanDevice, &format, 1, VK_FORMAT_UNDEFINED,
                                                        VK_SAMPLE_COUNT_1_BIT);
    // One descriptor is enough for the font atlas; further textures would need a larger pool.
    vulkanObjects->descriptorPool = tavel::VulkanDescriptorSet::createDescriptorPool(
        vulkanDevice, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}},
        false);

    tavel::VulkanCommandQueue* queue = vulkanSwapChain->commandQueue;
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->vk;
    info.QueueFamily = queue->familyIndex;
    info.Queue = queue->queue->vk;
    info.DescriptorPool = vulkanObjects->descriptorPool;
    // The back end rejects fewer than two. ImageCount also sets how many vertex and index buffer
    // sets it cycles through, one per draw call.
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = checkVulkanResult;
    ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass);
}

ImGuiHost::~ImGuiHost() {
    // The back end releases its objects while the pool still exists, and the context goes last
    // because both back ends keep their state in it.
    ImGui_ImplVulkan_Shutdown();
    vulkanObjects.reset();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void ImGuiHost::setIniPath(const std::filesystem::path& path) {
    // Linux paths are bytes already; ImGui opens the name as given.
    iniFilename() = path.string();
    // Taken again after each assignment, since the string may have moved its buffer. ImGui reads
    // the file at the first NewFrame, so a later path is only written to.
    ImGui::GetIO().IniFilename = iniFilename().c_str();
}

void ImGuiHost::frameBegin() {
    // Held until frameEnd, which must therefore run on the same thread.
    hostMutex.lock();
    ImGui_ImplSDL2_NewFrame();
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    Gizmo::context().newFrame();
}

void ImGuiHost::frameEnd() {
    // The gizmos end first, so that their output is in the frame's draw data.
    Gizmo::context().endFrame(ImGui::GetBackgroundDrawList());
    ImGui::Render();
    hostMutex.unlock();
}

void ImGuiHost::drawOnCommandList(tavel::RenderCommandList* commandList) {
    std::lock_guard lock(hostMutex);
    ImDrawData* drawData = ImGui::GetDrawData();
    // ImGui gives null until a first frame has been rendered.
    if (drawData == nullptr) return;
    auto* list = static_cast<tavel::VulkanCommandList*>(commandList);
    if (!fontUploaded) {
        // The upload copies outside a render pass; its staging buffer goes with the back end.
        list->endActiveRenderPass();
        ImGui_ImplVulkan_CreateFontsTexture(list->vk);
        fontUploaded = true;
    }
    // Draw commands are only valid inside a render pass, and the upload above has ended the active
    // one.
    list->checkActiveRenderPass();
    ImGui_ImplVulkan_RenderDrawData(drawData, list->vk, VK_NULL_HANDLE);
}

bool ImGuiHost::processSDLEvent(const SDL_Event* event) {
    // ImGui sees each event first. True tells the caller that the interface claims it, such as a
    // key press while a text field has focus; other event types reach ImGui but still return
    // false.
    if (!ImGui_ImplSDL2_ProcessEvent(event)) return false;
    switch (event->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return ImGui::GetIO().WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return ImGui::GetIO().WantCaptureKeyboard;
    default:
        return false;
    }
}

FreeCameraInput readFreeCameraInput() {
    const ImGuiIO& io = ImGui::GetIO();
    FreeCameraInput input;
    input.wantCaptureMouse = io.WantCaptureMouse;
    input.middleButtonDown = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    // The SDL back end indexes ImGui's key array by scancode, so scancodes are passed here rather
    // than ImGuiKey values.
    input.leftAltDown = ImGui::IsKeyDown(SDL_SCANCODE_LALT);
    input.leftCtrlDown = ImGui::IsKeyDown(SDL_SCANCODE_LCTRL);
    return input;
}

} // namespace Lumra
