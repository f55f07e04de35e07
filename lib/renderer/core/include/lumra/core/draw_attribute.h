#pragma once
// Bit numbers of the draw state's changed-attribute set.
#include <cstdint>

namespace Lumra {

namespace DrawAttribute {
enum : std::uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    RDPExtendedFlags = 27,
};
} // namespace DrawAttribute

const char* drawAttributeName(std::uint32_t attribute);

// Whether texel 0 or 1 reaches the output of a draw with this combiner (w0 low, w1
// high) and other mode (low word in the low half).
bool usesTexel(std::uint64_t combine, std::uint64_t otherMode, int texel, bool exact);

} // namespace Lumra
