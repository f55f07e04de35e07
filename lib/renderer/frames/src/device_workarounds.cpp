/*
 * Decides from the graphics API, the user's settings and the device's vendor, name and driver
 * version whether to fall back to Vulkan and whether hardware resolve is allowed. APIs other than
 * D3D12 get only the user's resolve setting.
 */
#include "frames/device_workarounds.h"

namespace Lumra {

DeviceWorkarounds deviceWorkarounds(UserConfiguration::GraphicsAPI graphicsAPI, const UserConfiguration& configured,
                                    const DeviceFacts& device) {
    using API = UserConfiguration::GraphicsAPI;
    using Resolve = UserConfiguration::HardwareResolve;
    DeviceWorkarounds w;
    w.hardwareResolveAllowed = configured.hardwareResolve != Resolve::Disabled;
    if (graphicsAPI != API::D3D12) return w;
    const bool automatic = configured.graphicsAPI == API::Automatic;
    const std::uint64_t v = device.driverVersion;
    switch (device.vendorId) {
    case 0x1002:
        // An older driver falls back even when the user chose D3D12 explicitly; the check by
        // device name below applies only while both API and colour format are automatic.
        if (v < 0x1800142B080005ull) {
            w.fallBackToVulkan = true;
        } else if (automatic && configured.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic &&
                   (device.name.find("AMD Radeon RX 7") != std::string::npos ||
                    device.name.find("AMD Radeon(TM) RX 7") != std::string::npos) &&
                   device.preferHDR) {
            w.fallBackToVulkan = true;
        }
        break;
    case 0x8086:
        if (v < 0x1F000000650844ull) w.fallBackToVulkan = true;
        break;
    case 0x10DE:
        // An explicit setting wins here; only Automatic looks at the driver version.
        switch (configured.hardwareResolve) {
        case Resolve::Disabled: w.hardwareResolveAllowed = false; break;
        case Resolve::Enabled: w.hardwareResolveAllowed = true; break;
        case Resolve::Automatic: w.hardwareResolveAllowed = v + 1 < 0x200000000F19BFull; break;
        }
        if (automatic && v <= 0x1E0000000E1D5Aull) w.fallBackToVulkan = true;
        break;
    default:
        break;
    }
    return w;
}

} // namespace Lumra
