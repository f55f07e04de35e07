/*
 * Brings up the Vulkan loader and instance, lists the GPU names and creates devices. The order is
 * fixed: volk must be initialised before the first Vulkan call, and instance functions must be
 * loaded before GPUs are queried. A failure on the way leaves the instance null, which
 * createVulkanInterface turns into a null result. Whether windows can be presented is settled
 * during construction from the state of SDL video, so SDL video must be running by then.
 */
#include "vulkan_interface.h"
#include "vulkan_device.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace tavel {

namespace {

const VulkanExtensionSet x11InstanceExtensions = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
const VulkanExtensionSet headlessInstanceExtensions = {};
const VulkanExtensionSet optionalInstanceExtensionSet = {};
const VulkanExtensionSet presentationDeviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
const VulkanExtensionSet headlessDeviceExtensions = {};
// The last name is a special case: Vulkan requires that extension to be enabled on a device that
// offers it.
const VulkanExtensionSet optionalDeviceExtensionSet = {
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,
    VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
    VK_EXT_ROBUSTNESS_2_EXTENSION_NAME,
    VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME,
    VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME,
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
    VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME,
    VK_KHR_PRESENT_ID_EXTENSION_NAME,
    VK_KHR_PRESENT_WAIT_EXTENSION_NAME,
    VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME,
    "VK_KHR_portability_subset",
};

// Gives false when SDL video is not initialised or names no driver, so both cases are handled as
// headless.
bool sdlVideoOnX11() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

} // namespace

// Looks at SDL at the moment of the call, so the answer can change once SDL video starts or stops.
const VulkanExtensionSet& requiredInstanceExtensions() {
    return sdlVideoOnX11() ? x11InstanceExtensions : headlessInstanceExtensions;
}
const VulkanExtensionSet& optionalInstanceExtensions() {
    return optionalInstanceExtensionSet;
}
const VulkanExtensionSet& requiredDeviceExtensions(bool presentation) {
    return presentation ? presentationDeviceExtensions : headlessDeviceExtensions;
}
const VulkanExtensionSet& optionalDeviceExtensions() {
    return optionalDeviceExtensionSet;
}

VulkanInterface::VulkanInterface() {
    // Until this succeeds the Vulkan function pointers are not loaded, so nothing else here may
    // run.
    VkResult res = volkInitialize();
    if (res != VK_SUCCESS) {
        printVulkanError("volkInitialize", res);
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "tavel";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "tavel";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, availableExtensions.data());
    // The second call may write fewer entries than the first one announced; the resize drops the
    // unused tail.
    availableExtensions.resize(extensionCount);

    // SDL video on another driver (Wayland, KMS, offscreen) has windows this layer
    // cannot present to: say so instead of running without presentation unnoticed.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && !sdlVideoOnX11()) {
        const char* driver = SDL_GetCurrentVideoDriver();
        std::fprintf(stderr,
                     "SDL video runs on the \"%s\" driver, but windows are presented only through X11: "
                     "no swap chain can be created. Set SDL_VIDEODRIVER=x11.\n",
                     driver != nullptr ? driver : "(none)");
    }
    const VulkanExtensionSet& required = requiredInstanceExtensions();
    // Starts as a copy of the required names, and each available extension is struck off. What
    // remains is absent. In the headless case the set starts empty, so this check cannot fail.
    VulkanExtensionSet missing = required;
    VulkanExtensionSet supportedOptional;
    for (const VkExtensionProperties& extension : availableExtensions) {
        missing.erase(extension.extensionName);
        if (optionalInstanceExtensions().count(extension.extensionName) != 0) {
            supportedOptional.insert(extension.extensionName);
        }
    }
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    std::vector<const char*> enabledExtensions;
    // The pointers refer to strings inside the two sets, which must stay unchanged until the
    // instance is created.
    for (const std::string& name : required) enabledExtensions.push_back(name.c_str());
    for (const std::string& name : supportedOptional) enabledExtensions.push_back(name.c_str());

    VkInstanceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.empty() ? nullptr : enabledExtensions.data();
    res = vkCreateInstance(&createInfo, nullptr, &instance);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateInstance", res);
        // isValid tests this handle alone, so it must be null after a failure.
        instance = VK_NULL_HANDLE;
        return;
    }

    volkLoadInstance(instance);
    // Derived from the set that was actually enabled rather than by asking SDL again, so it
    // matches the instance.
    presentation = required.count(VK_KHR_SURFACE_EXTENSION_NAME) != 0;
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    physicalDevices.resize(deviceCount);
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        // Keeps the device types from OTHER (0) to CPU (4) and leaves out values beyond them.
        // Identical GPUs can put the same name in the list twice.
        if (uint32_t(properties.deviceType) <= VK_PHYSICAL_DEVICE_TYPE_CPU) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

// Vulkan requires devices created from the instance to be destroyed before it.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// The device gets a raw pointer to this interface, so the interface must outlive it. A device that
// fails to initialise is destroyed here and reported as null.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (!device->isValid()) return nullptr;
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const {
    return deviceNames;
}

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const {
    return capabilities;
}

bool VulkanInterface::isValid() const {
    return instance != VK_NULL_HANDLE;
}

std::unique_ptr<RenderInterface> createVulkanInterface() {
    auto renderInterface = std::make_unique<VulkanInterface>();
    if (!renderInterface->isValid()) return nullptr;
    return renderInterface;
}

} // namespace tavel
