#pragma once
// Switches of the renderer that are never saved: ways of emulating console behaviour
// and corrections beyond the console's own output.
#include <cstdint>

namespace Lumra {

struct EmulatorConfiguration {
    struct Dither {
        bool postBlendNoise = true;
        bool postBlendNoiseNegative = false;
    } dither;
    struct Framebuffer {
        bool renderToRAM = true;
        bool copyWithGPU = true;
    } framebuffer;
};

struct EnhancementConfiguration {
    enum class PresentationMode : std::uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };
    static const char* presentationModeName(PresentationMode mode);

    struct Framebuffer {
        bool reinterpretationFixULS = true;
    } framebuffer;
    struct Presentation {
        PresentationMode mode = PresentationMode::SkipBuffering;
        bool removeBlackBorders = true;
    } presentation;
    struct Rect {
        bool fixRectLR = true;
    } rect;
    struct F3DEX {
        bool forceBranch = false;
    } f3dex;
    struct S2DEX {
        bool fixBilerpMismatch = true;
        bool framebufferFastPath = true;
    } s2dex;
    struct Textures {
        bool scaleLOD = false;
    } textures;
};

} // namespace Lumra
