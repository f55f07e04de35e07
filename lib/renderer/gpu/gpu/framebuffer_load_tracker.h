#pragma once
// The RDP's view of the framebuffer manager: which framebuffer a TMEM load
// reads, the TMEM ranges it fills with framebuffer data and the tile copies of
// the rectangles it reads, kept in the manager's own records.
#include "gpu/framebuffer_manager.h"
#include "lumra/core/framebuffer_tracking.h"
#include "lumra/core/state.h"

#include <unordered_map>
#include <vector>

namespace Lumra {

class ManagerLoadTracker : public FramebufferLoadTracker {
public:
    explicit ManagerLoadTracker(FramebufferManager& manager) : manager_(manager) {}

    bool findMostRecentContaining(std::uint32_t start, std::uint32_t end, Framebuffer& out) override;
    bool computeTileRegion(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end,
                           std::uint32_t lineTexels, std::uint32_t rows, TileRegion& out) override;
    void clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask) override;
    void recordTMEMLoad(std::uint32_t framebufferAddress, std::uint32_t tmemStart, std::uint32_t words,
                        std::uint32_t mask, bool upperHalf, bool drawnThisWorkload,
                        std::vector<TMEMRange*>* made) override;
    std::uint64_t currentMarker() override;
    TileCopyMap& tileCopyMap(const Framebuffer& framebuffer) override;
    std::uint64_t getTileCopy(std::uint32_t width, std::uint32_t height) override;
    FramebufferOperation makeCreateTileCopy(std::uint64_t tileCopyId, const TileRegion& region) override;
    std::unordered_map<std::uint64_t, std::uint64_t>& reinterpretationMap() override;
    FramebufferOperation makeReinterpretTile(const Reinterpretation& reinterpretation) override;

    // What the manager knows of a TMEM range a tile samples.
    TMEMRegionAnswer findTMEMRegion(std::uint32_t begin, std::uint32_t end, std::uint32_t rowTexels, std::uint8_t siz,
                                    std::uint8_t fmt, bool usesTLUT, std::uint8_t palette);

private:
    // The ranges handed out by recordTMEMLoad are completed by the caller right
    // after (asking only for the copy map, the marker and copies meanwhile); their
    // region and copy go into the manager's records at the next other call.
    void settle();
    FramebufferManager& manager_;
    std::vector<TMEMRegion*> regions_;
    std::vector<TMEMRange> made_;
    std::unordered_map<std::uint32_t, TileCopyMap> copyMaps_;
};

} // namespace Lumra
