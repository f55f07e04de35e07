#pragma once
// The output settings of one workload, derived from the user configuration, the window
// and the VI view size of the workload.
#include "lumra/core/settings.h"
#include "lumra/core/user_configuration.h"

#include <cstdint>

namespace Lumra {

struct OutputParameters {
    float resolutionScale[2] = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    float nativeAspect = 1.0f;
    float targetAspect = 1.0f;
    float aspectRatioScale = 1.0f;
    float extAspectPercentage = 1.0f;
    std::uint32_t targetRate = 0;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

struct OutputInputs {
    const UserConfiguration* user = nullptr;
    const EmulatorConfiguration* emulator = nullptr;
    std::uint32_t swapChainWidth = 0;
    std::uint32_t swapChainHeight = 0;
    std::uint32_t displayRefreshRate = 0;
    std::int32_t viewWidth = 0;
    std::int32_t viewHeight = 0;
};

OutputParameters computeOutputParameters(const OutputInputs& in);

} // namespace Lumra
