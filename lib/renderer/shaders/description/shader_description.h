#pragma once
// The key of one specialised raster shader: the colour-combiner and other-mode
// words of the RDP and the renderer's flags for a draw call. The five words, in
// this order, are also the hashed bytes.
#include <cstdint>

namespace Lumra {

struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64, seed 0, over the five words as 20 little-endian bytes.
    uint64_t hash() const;

    bool operator==(const ShaderDescription&) const = default;
};

static_assert(sizeof(ShaderDescription) == 20, "the description is five packed words");

// Fields of the other-mode words and the flags that the host reads.
namespace ShaderDescriptionBits {
constexpr uint32_t CycleTypeShift = 20; // omH, 2 bits
constexpr uint32_t CycleTypeOne = 0;
constexpr uint32_t CycleTypeTwo = 1;
constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t DepthCompare = 1u << 4;  // omL
constexpr uint32_t DepthUpdate = 1u << 5;   // omL
constexpr uint32_t CoverageDestLow = 1u << 8; // omL
constexpr uint32_t DepthModeShift = 10;     // omL, 2 bits
constexpr uint32_t DepthModeDecal = 3;
constexpr uint32_t ForceBlend = 1u << 14;   // omL
constexpr uint32_t FlagNoDepthClip = 1u << 1;
constexpr uint32_t FlagCulling = 1u << 2;
constexpr uint32_t FlagSmoothColorOnly = 1u << 3;
constexpr uint32_t FlagHDR = 1u << 29;
} // namespace ShaderDescriptionBits

// Flags of a GPU tile that the raster programs read.
namespace GPUTileBits {
constexpr uint32_t Replaced = 1u << 1;    // a replacement texture or a framebuffer copy
constexpr uint32_t ExceedsTMEM = 1u << 3; // the load is larger than TMEM: sample the decoded texture
constexpr uint32_t RawTMEM = 1u << 6;     // decode the tile's texels from the raw TMEM copy in the pixel stage
} // namespace GPUTileBits

// The raster programs' push constants carry the fill colour in their padding:
// the RDP's fill word in the first word, the colour image's pixel size in the
// second (in every mode: a 32-bit image takes coverage in its alpha's top bits).
namespace RasterPushBits {
constexpr uint32_t FillWordIndex = 0;
constexpr uint32_t FillSizeIndex = 1;
// The field scissor in the third: 0 every line, 2 the even lines, 3 the odd ones.
constexpr uint32_t FieldLinesIndex = 2;
// Its bit 2: raw RDP triangles count the samples their edges cover.
constexpr uint32_t EdgeCoverage = 1u << 2;
} // namespace RasterPushBits

} // namespace Lumra
