#pragma once
// Driver and vendor workarounds of the renderer's set-up: which Direct3D 12 devices are
// moved to Vulkan, and whether hardware resolve may be used.
#include "lumra/core/user_configuration.h"

#include <cstdint>
#include <string>

namespace Lumra {

struct DeviceFacts {
    std::string name;
    std::uint32_t vendorId = 0;
    std::uint64_t driverVersion = 0;  // four 16-bit parts, compared as one number
    bool preferHDR = false;
};

struct DeviceWorkarounds {
    bool fallBackToVulkan = false;
    bool hardwareResolveAllowed = true;
};

// graphicsAPI is the API the device was created on (after the automatic choice);
// configured is the user's choice. The checks apply to Direct3D 12 devices only.
DeviceWorkarounds deviceWorkarounds(UserConfiguration::GraphicsAPI graphicsAPI, const UserConfiguration& configured,
                                    const DeviceFacts& device);

} // namespace Lumra
