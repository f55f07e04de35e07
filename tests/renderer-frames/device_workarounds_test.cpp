// The vendor and driver workarounds of the renderer's set-up.
#include "frames/device_workarounds.h"

#include <gtest/gtest.h>

using namespace Lumra;
using API = UserConfiguration::GraphicsAPI;
using Resolve = UserConfiguration::HardwareResolve;

// Runs deviceWorkarounds over rows that sit on both sides of a boundary. The first two differ only
// in the end of the long device number: ...04 expects the fallback to Vulkan and ...05 does not,
// with D3D12 configured in both.
TEST(DeviceWorkarounds, Table) {
    struct Case {
        const char* name;
        // api is passed as an argument, configured goes into the user's configuration. The two old
        // NVIDIA rows differ only in configured: Automatic falls back, a chosen D3D12 stays.
        API api, configured;
        // On Automatic the NVIDIA answer flips between ...19BD, allowed, and ...19BE, not allowed.
        // Enabled and Disabled win over the number, as the two rows after those show.
        Resolve resolve;
        DeviceFacts device;
        // The two results are independent: the old AMD row falls back and still allows hardware
        // resolve.
        bool fallBack, hardwareResolve;
    } cases[] = {
        {"old AMD driver even when chosen", API::D3D12, API::D3D12, Resolve::Automatic, {"AMD", 0x1002, 0x1800142B080004, false}, true, true},
        {"current AMD driver chosen", API::D3D12, API::D3D12, Resolve::Automatic, {"AMD", 0x1002, 0x1800142B080005, false}, false, true},
        {"RX 7 with HDR on automatic", API::D3D12, API::Automatic, Resolve::Automatic, {"AMD Radeon RX 7900", 0x1002, 0x1800142B080005, true}, true, true},
        {"RX 7 without HDR", API::D3D12, API::Automatic, Resolve::Automatic, {"AMD Radeon(TM) RX 7600", 0x1002, 0x1800142B080005, false}, false, true},
        {"old Intel driver", API::D3D12, API::D3D12, Resolve::Automatic, {"Intel", 0x8086, 0x1F000000650843, false}, true, true},
        {"NVIDIA two below the resolve limit", API::D3D12, API::D3D12, Resolve::Automatic, {"NV", 0x10DE, 0x200000000F19BD, false}, false, true},
        {"NVIDIA one below the resolve limit", API::D3D12, API::D3D12, Resolve::Automatic, {"NV", 0x10DE, 0x200000000F19BE, false}, false, false},
        {"NVIDIA resolve enabled", API::D3D12, API::D3D12, Resolve::Enabled, {"NV", 0x10DE, 0x300000000F19BE, false}, false, true},
        {"NVIDIA resolve disabled", API::D3D12, API::D3D12, Resolve::Disabled, {"NV", 0x10DE, 0x100000000F19BE, false}, false, false},
        {"old NVIDIA on automatic", API::D3D12, API::Automatic, Resolve::Automatic, {"NV", 0x10DE, 0x1E0000000E1D5A, false}, true, true},
        {"old NVIDIA chosen", API::D3D12, API::D3D12, Resolve::Automatic, {"NV", 0x10DE, 0x1E0000000E1D5A, false}, false, true},
        {"never on Vulkan", API::Vulkan, API::Automatic, Resolve::Automatic, {"AMD", 0x1002, 1, false}, false, true},
        {"Vulkan keeps disabled resolve", API::Vulkan, API::Vulkan, Resolve::Disabled, {"NV", 0x10DE, 1, false}, false, false},
    };
    for (const Case& c : cases) {
        // A new configuration for each row keeps settings from leaking into the next.
        UserConfiguration config;
        config.graphicsAPI = c.configured;
        config.hardwareResolve = c.resolve;
        const DeviceWorkarounds w = deviceWorkarounds(c.api, config, c.device);
        // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
        EXPECT_EQ(w.fallBackToVulkan, c.fallBack) << c.name;
        EXPECT_EQ(w.hardwareResolveAllowed, c.hardwareResolve) << c.name;
    }
}
