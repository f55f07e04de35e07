#pragma once
// What the RDP's texture-memory loads ask of the framebuffer manager: which framebuffer
// a load reads, whether it reads a rectangle of it, which TMEM ranges now hold
// framebuffer data, and the tile copies made for such rectangles. The manager itself
// belongs to the GPU side, which implements this interface over it.
#include "lumra/core/workload.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Lumra {

class FramebufferLoadTracker {
public:
    // A rectangle of a framebuffer that a load reads; hashed whole, so the reserved
    // bytes stay zero.
    struct TileRegion {
        std::uint32_t address = 0;
        std::uint8_t siz = 0;
        std::uint8_t fmt = 0;
        std::uint8_t reserved[2] = {};
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels, right and bottom exclusive
        std::uint32_t width = 0;
        std::uint32_t ditherPattern = 0;
    };
    // One TMEM range [start, end) in 64-bit words that holds framebuffer data.
    struct TMEMRange {
        std::uint32_t start = 0, end = 0;
        TileRegion region;
        std::uint64_t tileCopyId = 0;
        std::uint8_t drawnThisWorkload = 0;
    };
    struct Framebuffer {
        std::uint32_t address = 0;
        std::uint32_t rowBytes = 0;
        std::uint32_t height = 0;
        std::uint64_t writeStamp = 0;
    };
    // A framebuffer's tile copies by region hash, valid under one marker and write stamp.
    struct TileCopyMap {
        std::unordered_map<std::uint64_t, std::uint64_t> ids;
        std::uint64_t marker = 0;
        std::uint64_t stamp = 0;
    };

    virtual ~FramebufferLoadTracker() = default;
    // The most recently written framebuffer that overlaps [start, end).
    virtual bool findMostRecentContaining(std::uint32_t start, std::uint32_t end, Framebuffer& out) = 0;
    // Whether RDRAM [start, end), read as rows of lineTexels texels (0 for a block), is a
    // rectangle of the framebuffer.
    virtual bool computeTileRegion(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end,
                                   std::uint32_t lineTexels, std::uint32_t rows, TileRegion& out) = 0;
    // Forgets what TMEM words [start, start + words) held, wrapping at mask + 1.
    virtual void clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask) = 0;
    // Records that the TMEM words now hold data of the framebuffer (also in the upper half
    // for a 32-bit RGBA load); with made, the ranges recorded are handed back for the
    // caller to complete.
    virtual void recordTMEMLoad(std::uint32_t framebufferAddress, std::uint32_t tmemStart, std::uint32_t words,
                                std::uint32_t mask, bool upperHalf, bool drawnThisWorkload,
                                std::vector<TMEMRange*>* made) = 0;
    virtual std::uint64_t currentMarker() = 0;
    virtual TileCopyMap& tileCopyMap(const Framebuffer& framebuffer) = 0;
    // A tile copy for a rectangle of the size and the operation that fills it.
    virtual std::uint64_t getTileCopy(std::uint32_t width, std::uint32_t height) = 0;
    virtual FramebufferOperation makeCreateTileCopy(std::uint64_t tileCopyId, const TileRegion& region) = 0;

    // What a framebuffer tile sampled in another pixel size or format is reinterpreted as.
    struct Reinterpretation {
        std::uint64_t sourceCopyId = 0;
        std::uint8_t sourceSiz = 0, sourceFmt = 0;
        std::uint64_t newCopyId = 0;
        std::uint8_t tileSiz = 0, tileFmt = 0;
        std::uint8_t ulScaleS = 1, ulScaleT = 1;
        std::int32_t texelShift[2] = {0, 0};
        std::int32_t texelMask[2] = {-1, -1};
        std::uint64_t paletteHash = 0;
        std::uint32_t tlutMode = 0;
    };
    // Tile copies made by reinterpretation, by the hash of what they were made from.
    virtual std::unordered_map<std::uint64_t, std::uint64_t>& reinterpretationMap() = 0;
    virtual FramebufferOperation makeReinterpretTile(const Reinterpretation& reinterpretation) = 0;
};
static_assert(sizeof(FramebufferLoadTracker::TileRegion) == 32);

} // namespace Lumra
