#pragma once
// DDS headers (legacy pixel formats and the DX10 extension) and the DXGI
// format facts the texture loader needs.
#include "render_interface_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumra {

// DXGI format numbers as files carry them.
namespace DXGI {
enum : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_FLOAT = 2,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_SNORM = 13,
    R32G32_FLOAT = 16,
    R10G10B10A2_UNORM = 24,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_SNORM = 31,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_SNORM = 37,
    R32_FLOAT = 41,
    R8G8_UNORM = 49,
    R8G8_SNORM = 51,
    R16_FLOAT = 54,
    R16_UNORM = 56,
    R8_UNORM = 61,
    A8_UNORM = 65,
    R8G8_B8G8_UNORM = 68,
    G8R8_G8B8_UNORM = 69,
    BC1_UNORM = 71,
    BC2_UNORM = 74,
    BC3_UNORM = 77,
    BC4_UNORM = 80,
    BC4_SNORM = 81,
    BC5_UNORM = 83,
    BC5_SNORM = 84,
    B5G6R5_UNORM = 85,
    B5G5R5A1_UNORM = 86,
    B8G8R8A8_UNORM = 87,
    B8G8R8X8_UNORM = 88,
    BC7_UNORM = 98,
    YUY2 = 107,
    B4G4R4A4_UNORM = 115,
};
}

enum class DDSType : uint32_t { Texture1D, Texture2D, Texture3D, Cube };

struct DDSInfo {
    uint32_t format = DXGI::UNKNOWN;
    DDSType type = DDSType::Texture2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerPixelOrBlock = 32;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 128;
};

// Largest width or height accepted; larger headers are refused as absurd.
inline constexpr uint32_t kMaxDDSDimension = 16384;

// Returns true when the header is REFUSED. Besides the header's own rules,
// refuses files shorter than their header, dimensions above kMaxDDSDimension,
// more mip levels than the largest dimension allows, and files shorter than the
// data of the first face's mip chain that the loader reads.
bool parseDDSHeader(const uint8_t* data, size_t size, DDSInfo& info);

// Bytes of level `mip` in the file and its offset from the start of the data.
struct DDSLevel {
    uint64_t sourceOffset;
    uint64_t rowBytes;
    uint64_t rows;
};
DDSLevel ddsSourceLevel(const DDSInfo& info, uint32_t mip);

// One level of the staging buffer of a DDS upload: at `offset` (512-byte
// aligned), `source.rows` rows at `pitch` (256-byte aligned).
struct DDSUploadLevel {
    uint64_t offset;
    uint64_t pitch;
    DDSLevel source;
};
// The levels of an accepted header; returns the staging size.
uint64_t layoutDDSUpload(const DDSInfo& info, std::vector<DDSUploadLevel>& levels);

tavel::RenderFormat toRenderFormat(uint32_t dxgiFormat);
tavel::RenderTextureDimension toRenderTextureDimension(DDSType type);
void ddsBlockSize(uint32_t dxgiFormat, uint32_t& blockWidth, uint32_t& blockHeight);
uint32_t ddsBitsPerPixel(uint32_t dxgiFormat);

} // namespace Lumra
