#pragma once
// Entry point of the Vulkan back end: loader, instance, and the GPU names.
#include "vulkan_common.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace tavel {

using VulkanExtensionSet = std::unordered_set<std::string>;

// Instance extensions the window system needs: the X11 surface when SDL video
// runs on X11, none when the program is headless.
const VulkanExtensionSet& requiredInstanceExtensions();
const VulkanExtensionSet& optionalInstanceExtensions();
// The swap-chain extension is required only where there is a window system
// to present to.
const VulkanExtensionSet& requiredDeviceExtensions(bool presentation);
const VulkanExtensionSet& optionalDeviceExtensions();

class VulkanInterface : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    // The instance has surface extensions, so devices can present.
    bool presentation = false;

    VulkanInterface();
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
    bool isValid() const;
};

std::unique_ptr<RenderInterface> createVulkanInterface();

} // namespace tavel
