/*
 * Turns the user's settings, the game's view size and the window and display facts into aspect,
 * resolution and refresh values for output. The native aspect and reference height come first,
 * since the later steps build on them. Sizes and rates of 0 mean unknown and fall back or drop the
 * limit. in.user must not be null, while in.emulator may be.
 */
#include "frames/output_parameters.h"

#include <algorithm>
#include <cmath>

namespace Lumra {

OutputParameters computeOutputParameters(const OutputInputs& in) {
    const UserConfiguration& user = *in.user;
    OutputParameters out;
    float nativeAspect;
    std::uint32_t referenceHeight;
    if (in.viewHeight == 0) {
        nativeAspect = 4.0f / 3.0f;
        referenceHeight = 240;
    } else {
        nativeAspect = float(in.viewWidth) / float(in.viewHeight);
        // The floor of 60 keeps a tiny view from producing a huge integer scale below.
        referenceHeight = std::uint32_t(std::max<std::int32_t>(in.viewHeight, 60));
    }
    const bool windowKnown = in.swapChainWidth != 0 && in.swapChainHeight != 0;

    float targetAspect = nativeAspect;
    switch (user.aspectRatio) {
    case UserConfiguration::AspectRatio::Manual:
        targetAspect = float(user.aspectTarget);
        break;
    case UserConfiguration::AspectRatio::Expand:
        if (windowKnown) {
            const float window = float(in.swapChainWidth) / float(in.swapChainHeight);
            // Expand only widens: a window narrower than the native aspect keeps the native one.
            if (!(window < nativeAspect)) targetAspect = window;
        }
        break;
    case UserConfiguration::AspectRatio::Original:
        break;
    }

    float ext = 0.0f;
    switch (user.extAspectRatio) {
    case UserConfiguration::AspectRatio::Expand:
        ext = 1.0f;
        break;
    case UserConfiguration::AspectRatio::Manual: {
        const float wanted = float(user.extAspectTarget) - nativeAspect;
        const float room = targetAspect - nativeAspect;
        // Gives the share of the added width to use: native 1.333, target 1.778 and a wanted 1.556
        // give 0.222 / 0.444 = 0.5. Requiring positive room also avoids dividing by zero.
        if (windowKnown && wanted > 0.0f && room > 0.0f) ext = std::min(1.0f, wanted / room);
        break;
    }
    case UserConfiguration::AspectRatio::Original:
        break;
    }

    float m = 1.0f;
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual:
        m = float(user.resolutionMultiplier);
        break;
    case UserConfiguration::Resolution::WindowIntegerScale:
        // Rounds up so the image covers the window height: 1080 over 240 gives 1319 / 240 = 5, not
        // 4.
        if (in.swapChainHeight != 0)
            m = float(std::max<std::uint32_t>(1, (in.swapChainHeight + referenceHeight - 1) / referenceHeight));
        break;
    case UserConfiguration::Resolution::Original:
        break;
    }

    out.nativeAspect = nativeAspect;
    out.targetAspect = targetAspect;
    out.aspectRatioScale = targetAspect / nativeAspect;
    out.extAspectPercentage = ext;
    out.resolutionScale[0] = out.aspectRatioScale * m;
    out.resolutionScale[1] = m;
    out.downsampleMultiplier = std::uint32_t(std::max(1, user.downsampleMultiplier));

    switch (user.refreshRate) {
    case UserConfiguration::RefreshRate::Manual: {
        std::uint32_t rate = std::uint32_t(std::max(0, user.refreshRateTarget));
        // The display caps the manual rate only when its own rate is known: 144 on a 60 Hz display
        // becomes 60.
        if (in.displayRefreshRate != 0 && in.displayRefreshRate < rate) rate = in.displayRefreshRate;
        out.targetRate = rate;
        break;
    }
    case UserConfiguration::RefreshRate::Display:
        out.targetRate = in.displayRefreshRate;
        break;
    case UserConfiguration::RefreshRate::Original:
        out.targetRate = 0;
        break;
    }
    if (in.emulator != nullptr) {
        out.postBlendNoise = in.emulator->dither.postBlendNoise;
        out.postBlendNoiseNegative = in.emulator->dither.postBlendNoiseNegative;
    }
    return out;
}

} // namespace Lumra
