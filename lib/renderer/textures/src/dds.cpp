/*
 * Reads the header of a DDS texture, works out where each mip level lies in the file and how it is
 * laid out for upload, and maps its format and type to the renderer's. parseDDSHeader fills a
 * DDSInfo and takes bits and block size from the two format tables at the end, which
 * ddsSourceLevel needs for its arithmetic. layoutDDSUpload builds on the same level sizes, so it
 * expects an info that parsed without error. The functions share no state; what they pass on
 * travels in DDSInfo.
 */
#include "textures/dds.h"

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

// Copies bytes instead of casting the pointer, so the offset needs no alignment. There is no
// bounds check: the caller must know that offset + 4 lies within the data.
uint32_t readU32(const uint8_t* data, size_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value; // the files are little-endian, as is this platform
}

// Packs the first character into the lowest byte, which matches what readU32 gives for the same
// four bytes in the file: DXT1 becomes 0x31545844. Being constexpr, it can serve as a case label.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kPixelBump = 0x80000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFE00;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kFlagDepth = 0x800000;

struct Masks {
    uint32_t bits, r, g, b, a;
    // The alpha mask matters even when it is zero: it is what separates B8G8R8X8 from B8G8R8A8,
    // whose colour masks are equal.
    bool is(uint32_t bitCount, uint32_t rm, uint32_t gm, uint32_t bm, uint32_t am) const {
        return bits == bitCount && r == rm && g == gm && b == bm && a == am;
    }
};

// The first matching flag decides and its branch always returns, so a header with both the RGB and
// the alpha flag is matched by its colour masks and does not reach the alpha branch. A combination
// with no entry gives UNKNOWN, not the nearest format.
uint32_t legacyFormat(uint32_t pixelFlags, uint32_t code, const Masks& m) {
    if (pixelFlags & kPixelFourCC) {
        switch (code) {
        case fourCC('D', 'X', 'T', '1'): return DXGI::BC1_UNORM;
        // DXT2 and DXT3 differ only in whether colour is premultiplied by alpha, as do DXT4 and
        // DXT5. The block layout is the same, so each pair shares a format and that difference is
        // not kept.
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'): return DXGI::BC2_UNORM;
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'): return DXGI::BC3_UNORM;
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'): return DXGI::BC4_UNORM;
        case fourCC('B', 'C', '4', 'S'): return DXGI::BC4_SNORM;
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'): return DXGI::BC5_UNORM;
        case fourCC('B', 'C', '5', 'S'): return DXGI::BC5_SNORM;
        case fourCC('R', 'G', 'B', 'G'): return DXGI::R8G8_B8G8_UNORM;
        case fourCC('G', 'R', 'G', 'B'): return DXGI::G8R8_G8B8_UNORM;
        case fourCC('Y', 'U', 'Y', '2'): return DXGI::YUY2;
        // The code field can also hold a plain number in place of four letters. A value of 113 is
        // stored as the bytes 0x71, 0, 0, 0 and so cannot collide with a letter code.
        case 23: return DXGI::B5G6R5_UNORM;
        case 25: return DXGI::B5G5R5A1_UNORM;
        case 26: return DXGI::B4G4R4A4_UNORM;
        case 28: return DXGI::R8_UNORM;
        case 31: return DXGI::R10G10B10A2_UNORM;
        case 36: return DXGI::R16G16B16A16_UNORM;
        case 110: return DXGI::R16G16B16A16_SNORM;
        case 111: return DXGI::R16_FLOAT;
        case 112: return DXGI::R16G16_FLOAT;
        case 113: return DXGI::R16G16B16A16_FLOAT;
        case 114: return DXGI::R32_FLOAT;
        case 115: return DXGI::R32G32_FLOAT;
        case 116: return DXGI::R32G32B32A32_FLOAT;
        default: return DXGI::UNKNOWN;
        }
    }
    if (pixelFlags & kPixelRGB) {
        if (m.is(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return DXGI::R8G8B8A8_UNORM;
        if (m.is(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return DXGI::B8G8R8A8_UNORM;
        if (m.is(32, 0xFF0000, 0xFF00, 0xFF, 0)) return DXGI::B8G8R8X8_UNORM;
        if (m.is(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return DXGI::R10G10B10A2_UNORM;
        if (m.is(32, 0xFFFF, 0xFFFF0000, 0, 0)) return DXGI::R16G16_UNORM;
        if (m.is(32, 0xFFFFFFFF, 0, 0, 0)) return DXGI::R32_FLOAT;
        if (m.bits == 24 && m.r == 0xFF0000 && m.g == 0xFF00 && m.b == 0xFF) return DXGI::B8G8R8X8_UNORM;
        if (m.is(16, 0x7C00, 0x3E0, 0x1F, 0x8000)) return DXGI::B5G5R5A1_UNORM;
        if (m.is(16, 0xF800, 0x7E0, 0x1F, 0)) return DXGI::B5G6R5_UNORM;
        if (m.is(16, 0xF00, 0xF0, 0xF, 0xF000)) return DXGI::B4G4R4A4_UNORM;
        return DXGI::UNKNOWN;
    }
    if (pixelFlags & kPixelLuminance) {
        if (m.is(8, 0xFF, 0, 0, 0)) return DXGI::R8_UNORM;
        if (m.is(8, 0xFF, 0, 0, 0xFF00)) return DXGI::R8G8_UNORM;
        if (m.is(16, 0xFFFF, 0, 0, 0)) return DXGI::R16_UNORM;
        if (m.is(16, 0xFF, 0, 0, 0xFF00)) return DXGI::R8G8_UNORM;
        return DXGI::UNKNOWN;
    }
    if (pixelFlags & kPixelAlpha) {
        return m.bits == 8 ? DXGI::A8_UNORM : DXGI::UNKNOWN;
    }
    if (pixelFlags & kPixelBump) {
        if (m.is(16, 0xFF, 0xFF00, 0, 0)) return DXGI::R8G8_SNORM;
        if (m.is(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return DXGI::R8G8B8A8_SNORM;
        if (m.is(32, 0xFFFF, 0xFFFF0000, 0, 0)) return DXGI::R16G16_SNORM;
        return DXGI::UNKNOWN;
    }
    return DXGI::UNKNOWN;
}

// Rounds up, so a partly filled block counts as a whole one. The divisor must not be zero.
uint64_t ceilDiv(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

} // namespace

// Finds a level by adding up the sizes of the larger levels before it, which are stored one after
// another without padding. A 10x10 BC1 texture has 3x3 blocks of 64 bits at level 0, so level 1
// starts at byte 72; it is 5 pixels wide, hence 2 blocks or 16 bytes a row. The offset counts from
// the end of the header. Mip must be below 32, as it is used as a shift.
DDSLevel ddsSourceLevel(const DDSInfo& info, uint32_t mip) {
    const uint32_t b = info.bitsPerPixelOrBlock, bw = info.blockWidth, bh = info.blockHeight;
    uint64_t offset = 0;
    for (uint32_t j = 0; j < mip; j++) {
        const uint64_t w = std::max<uint64_t>(1, info.width >> j), h = std::max<uint64_t>(1, info.height >> j);
        offset += uint64_t(b) * ceilDiv(w, bw) * ceilDiv(h, bh) / 8;
    }
    const uint64_t w = std::max<uint64_t>(1, info.width >> mip);
    const uint64_t alignedHeight = ceilDiv(info.height, bh) * bh;
    DDSLevel level;
    level.sourceOffset = offset;
    level.rowBytes = (uint64_t(b) * ceilDiv(w, bw) + 7) / 8;
    level.rows = ceilDiv(std::max<uint64_t>(1, alignedHeight >> mip), bh);
    return level;
}

// Places the levels in an upload buffer, each starting on a multiple of 512 bytes with rows a
// multiple of 256 bytes apart, as Direct3D 12 asks of texture copies. The result is the buffer
// size needed. Pitch can be larger than rowBytes, so rows have to be copied one at a time.
uint64_t layoutDDSUpload(const DDSInfo& info, std::vector<DDSUploadLevel>& levels) {
    levels.resize(info.mipCount);
    uint64_t end = 0;
    for (uint32_t i = 0; i < info.mipCount; i++) {
        DDSUploadLevel& level = levels[i];
        level.source = ddsSourceLevel(info, i);
        // A level of 5 rows at pitch 256 ends at 1280, so the next one starts at 1536.
        level.offset = i == 0 ? 0 : (end + 511) / 512 * 512;
        level.pitch = (level.source.rowBytes + 255) / 256 * 256;
        end = level.offset + level.source.rows * level.pitch;
    }
    return end;
}

// Returns true on failure and false on success. After a failure info may be partly filled and must
// not be used. Zero sizes and counts in the header are raised to 1.
bool parseDDSHeader(const uint8_t* data, size_t size, DDSInfo& info) {
    info = DDSInfo();
    if (size < 128 || std::memcmp(data, "DDS ", 4) != 0) return true;
    const uint32_t flags = readU32(data, 8);
    info.height = std::max(1u, readU32(data, 12));
    info.width = std::max(1u, readU32(data, 16));
    info.depth = std::max(1u, readU32(data, 24));
    info.mipCount = std::max(1u, readU32(data, 28));
    const uint32_t pixelFlags = readU32(data, 80);
    const uint32_t code = readU32(data, 84);
    const Masks masks{readU32(data, 88), readU32(data, 92), readU32(data, 96), readU32(data, 100), readU32(data, 104)};
    const uint32_t caps2 = readU32(data, 112);

    if (code == fourCC('D', 'X', '1', '0') && (pixelFlags & kPixelFourCC)) {
        if (size < 148) return true;
        info.format = readU32(data, 128);
        const uint32_t dimension = readU32(data, 132) & 0xFF;
        info.arraySize = std::max(1u, readU32(data, 140));
        // A volume has no array layers and the other two have no depth, so the field that does not
        // apply is forced to 1 whatever the header says.
        if (dimension == 4) {
            info.type = DDSType::Texture3D;
            info.arraySize = 1;
        } else if (dimension == 3) {
            info.type = DDSType::Texture2D;
            info.depth = 1;
        } else if (dimension == 2) {
            info.type = DDSType::Texture1D;
            info.depth = 1;
        }
        info.headerSize = 148;
    } else {
        info.format = legacyFormat(pixelFlags, code, masks);
        if ((caps2 & kCaps2Volume) || (flags & kFlagDepth)) {
            info.type = DDSType::Texture3D;
        } else if (caps2 & kCaps2Cube) {
            if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return true;
            info.type = DDSType::Cube;
            info.depth = 1;
            info.arraySize = 1;
        }
        info.headerSize = 128;
    }
    // Both values must be set before ddsSourceLevel is called below, as it divides by the block
    // size.
    info.bitsPerPixelOrBlock = ddsBitsPerPixel(info.format);
    ddsBlockSize(info.format, info.blockWidth, info.blockHeight);

    // Nothing past here is read or allocated before these checks hold.
    if (info.width > kMaxDDSDimension || info.height > kMaxDDSDimension || info.depth > kMaxDDSDimension) return true;
    // Counts the levels down to 1 on the longer side: 256 gives 9. The mip count has to be held to
    // this before ddsSourceLevel runs, because that loops and shifts by the number.
    uint32_t maxMips = 1;
    while ((std::max(info.width, info.height) >> maxMips) > 0) maxMips++;
    if (info.mipCount > maxMips) return true;
    const DDSLevel last = ddsSourceLevel(info, info.mipCount - 1);
    // Takes the furthest end over all levels. A level's rows and the offset of the next are
    // rounded in different ways, so the last level need not reach furthest.
    uint64_t dataEnd = 0;
    for (uint32_t mip = 0; mip < info.mipCount; mip++) {
        const DDSLevel level = mip + 1 == info.mipCount ? last : ddsSourceLevel(info, mip);
        dataEnd = std::max(dataEnd, level.sourceOffset + level.rowBytes * level.rows);
    }
    // The subtraction cannot wrap, as size was checked against the same header length above. Extra
    // bytes after the last level are accepted.
    if (dataEnd > size - info.headerSize) return true;
    return false;
}

// A number not listed gives UNKNOWN. A successful parse does not promise a listed one:
// legacyFormat can return B8G8R8X8_UNORM, 88, which has no case here, so the result needs a check
// before use.
tavel::RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    using F = tavel::RenderFormat;
    switch (dxgiFormat) {
    case 1: return F::R32G32B32A32_TYPELESS;
    case 2: return F::R32G32B32A32_FLOAT;
    case 3: return F::R32G32B32A32_UINT;
    case 4: return F::R32G32B32A32_SINT;
    case 5: return F::R32G32B32_TYPELESS;
    case 6: return F::R32G32B32_FLOAT;
    case 7: return F::R32G32B32_UINT;
    case 8: return F::R32G32B32_SINT;
    case 9: return F::R16G16B16A16_TYPELESS;
    case 10: return F::R16G16B16A16_FLOAT;
    case 11: return F::R16G16B16A16_UNORM;
    case 12: return F::R16G16B16A16_UINT;
    case 13: return F::R16G16B16A16_SNORM;
    case 14: return F::R16G16B16A16_SINT;
    case 15: return F::R32G32_TYPELESS;
    case 16: return F::R32G32_FLOAT;
    case 17: return F::R32G32_UINT;
    case 18: return F::R32G32_SINT;
    case 27: return F::R8G8B8A8_TYPELESS;
    case 28: return F::R8G8B8A8_UNORM;
    case 30: return F::R8G8B8A8_UINT;
    case 31: return F::R8G8B8A8_SNORM;
    case 32: return F::R8G8B8A8_SINT;
    case 33: return F::R16G16_TYPELESS;
    case 34: return F::R16G16_FLOAT;
    case 35: return F::R16G16_UNORM;
    case 36: return F::R16G16_UINT;
    case 37: return F::R16G16_SNORM;
    case 38: return F::R16G16_SINT;
    case 39: return F::R32_TYPELESS;
    case 40: return F::D32_FLOAT;
    case 41: return F::R32_FLOAT;
    case 42: return F::R32_UINT;
    case 43: return F::R32_SINT;
    case 48: return F::R8G8_TYPELESS;
    case 49: return F::R8G8_UNORM;
    case 50: return F::R8G8_UINT;
    case 51: return F::R8G8_SNORM;
    case 52: return F::R8G8_SINT;
    case 53: return F::R16_TYPELESS;
    case 54: return F::R16_FLOAT;
    case 55: return F::D16_UNORM;
    case 56: return F::R16_UNORM;
    case 57: return F::R16_UINT;
    case 58: return F::R16_SNORM;
    case 59: return F::R16_SINT;
    case 60: return F::R8_TYPELESS;
    case 61: return F::R8_UNORM;
    case 62: return F::R8_UINT;
    case 63: return F::R8_SNORM;
    case 64: return F::R8_SINT;
    case 70: return F::BC1_TYPELESS;
    case 71: return F::BC1_UNORM;
    case 72: return F::BC1_UNORM_SRGB;
    case 73: return F::BC2_TYPELESS;
    case 74: return F::BC2_UNORM;
    case 75: return F::BC2_UNORM_SRGB;
    case 76: return F::BC3_TYPELESS;
    case 77: return F::BC3_UNORM;
    case 78: return F::BC3_UNORM_SRGB;
    case 79: return F::BC4_TYPELESS;
    case 80: return F::BC4_UNORM;
    case 81: return F::BC4_SNORM;
    case 82: return F::BC5_TYPELESS;
    case 83: return F::BC5_UNORM;
    case 84: return F::BC5_SNORM;
    case 87: return F::B8G8R8A8_UNORM;
    case 94: return F::BC6H_TYPELESS;
    case 95: return F::BC6H_UF16;
    case 96: return F::BC6H_SF16;
    case 97: return F::BC7_TYPELESS;
    case 98: return F::BC7_UNORM;
    case 99: return F::BC7_UNORM_SRGB;
    default: return F::UNKNOWN;
    }
}

tavel::RenderTextureDimension toRenderTextureDimension(DDSType type) {
    switch (type) {
    case DDSType::Texture1D: return tavel::RenderTextureDimension::TEXTURE_1D;
    case DDSType::Texture2D: return tavel::RenderTextureDimension::TEXTURE_2D;
    case DDSType::Texture3D: return tavel::RenderTextureDimension::TEXTURE_3D;
    default: return tavel::RenderTextureDimension::UNKNOWN;
    }
}

// BC1 to BC5 are 70 to 84, BC6H and BC7 are 94 to 99; the numbers between them are not block
// compressed and keep 1x1. Change these ranges together with ddsBitsPerPixel, whose result is per
// block where this gives 4x4.
void ddsBlockSize(uint32_t dxgiFormat, uint32_t& blockWidth, uint32_t& blockHeight) {
    const bool blocks = (dxgiFormat >= 70 && dxgiFormat <= 84) || (dxgiFormat >= 94 && dxgiFormat <= 99);
    blockWidth = blockHeight = blocks ? 4 : 1;
}

// The unit depends on the format: bits for one pixel, or for a whole 4x4 block when ddsBlockSize
// gives 4. BC1's 64 is thus 4 bits a pixel, and a 64-pixel row takes 16 blocks or 128 bytes.
uint32_t ddsBitsPerPixel(uint32_t dxgiFormat) {
    const uint32_t f = dxgiFormat;
    if (f >= 1 && f <= 4) return 128;
    if (f >= 5 && f <= 8) return 96;
    if (f >= 9 && f <= 22) return 64;
    if (f >= 23 && f <= 47) return 32;
    if (f >= 48 && f <= 59) return 16;
    if (f >= 60 && f <= 65) return 8;
    switch (f) {
    case 66: return 1;                       // R1_UNORM
    case 67: case 68: case 69: return 32;    // shared exponent, packed 4:2:2
    case 70: case 71: case 72: return 64;    // BC1 block
    case 73: case 74: case 75: case 76: case 77: case 78: return 128;
    case 79: case 80: case 81: return 64;    // BC4 block
    case 82: case 83: case 84: return 128;
    case 85: case 86: return 16;
    case 87: case 88: case 89: case 90: case 91: case 92: case 93: return 32;
    case 94: case 95: case 96: case 97: case 98: case 99: return 128;
    case 100: case 101: return 32;           // AYUV, Y410
    case 102: return 64;                     // Y416
    case 103: return 12;                     // NV12
    case 104: case 105: return 24;           // P010, P016
    case 106: return 12;                     // 420_OPAQUE
    case 107: return 32;                     // YUY2
    case 108: case 109: return 64;           // Y210, Y216
    case 110: return 12;                     // NV11
    case 111: case 112: case 113: return 8;  // AI44, IA44, P8
    case 114: case 115: return 16;           // A8P8, B4G4R4A4
    default: break;
    }
    if (f >= 133 && f <= 187) return 128;
    return 32;
}

} // namespace Lumra
