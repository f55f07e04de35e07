#include "gpu/framebuffer_load_tracker.h"

#include "gpu/framebuffer_operations.h"

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

// Catches a field added to only one of the two structs when it changes the size; managerRegion()
// copies by field and would otherwise drop it silently.
static_assert(sizeof(FramebufferTileRegion) == sizeof(FramebufferLoadTracker::TileRegion));

FramebufferTileRegion managerRegion(const FramebufferLoadTracker::TileRegion& r) {
    FramebufferTileRegion out;
    out.address = r.address;
    out.siz = r.siz;
    out.fmt = r.fmt;
    out.left = r.left;
    out.top = r.top;
    out.right = r.right;
    out.bottom = r.bottom;
    out.width = r.width;
    out.ditherPattern = r.ditherPattern;
    return out;
}

} // namespace

// Entry i of made_ belongs to entry i of regions_. Both lists are emptied afterwards, so a second
// call does nothing, and the pointers given out by recordTMEMLoad() end here.
void ManagerLoadTracker::settle() {
    for (std::size_t i = 0; i < regions_.size() && i < made_.size(); i++) {
        regions_[i]->region = managerRegion(made_[i].region);
        regions_[i]->tileCopyId = made_[i].tileCopyId;
    }
    regions_.clear();
    made_.clear();
}

// Unqualified, `Framebuffer` is the tracker's own small record; the manager's type needs the
// namespace. The caller gets a copy of the fields, and `out` is untouched when nothing contains
// the range.
bool ManagerLoadTracker::findMostRecentContaining(std::uint32_t start, std::uint32_t end, Framebuffer& out) {
    settle();
    const Lumra::Framebuffer* fb = manager_.findMostRecentContaining(start, end);
    if (fb == nullptr) return false;
    out.address = fb->address;
    out.rowBytes = fb->imageRowBytes();
    out.height = fb->height;
    out.writeStamp = fb->writeStamp;
    return true;
}

bool ManagerLoadTracker::computeTileRegion(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end,
                                           std::uint32_t lineTexels, std::uint32_t rows, TileRegion& out) {
    settle();
    // The tracker's record is only a copy, so the manager's framebuffer is looked up again by
    // address and may be gone by now.
    const Lumra::Framebuffer* fb = manager_.find(framebuffer.address);
    if (fb == nullptr) return false;
    FramebufferTileRegion region;
    if (!FramebufferManager::computeTileRegion(*fb, start, end, lineTexels, rows, region)) return false;
    out = TileRegion{};
    out.address = region.address;
    out.siz = region.siz;
    out.fmt = region.fmt;
    out.left = region.left;
    out.top = region.top;
    out.right = region.right;
    out.bottom = region.bottom;
    out.width = region.width;
    out.ditherPattern = region.ditherPattern;
    return true;
}

void ManagerLoadTracker::clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask) {
    // Settled first, because clearing can change the very ranges regions_ points at.
    settle();
    manager_.clearTMEMRange(start, words, mask);
}

void ManagerLoadTracker::recordTMEMLoad(std::uint32_t framebufferAddress, std::uint32_t tmemStart, std::uint32_t words,
                                        std::uint32_t mask, bool upperHalf, bool drawnThisWorkload,
                                        std::vector<TMEMRange*>* made) {
    settle();
    // The manager reports its new ranges only when the caller asked for them; otherwise regions_
    // stays empty and the next settle() has nothing to carry over.
    manager_.recordTMEMLoad(framebufferAddress, tmemStart, words, mask, upperHalf, drawnThisWorkload,
                            made != nullptr ? &regions_ : nullptr);
    if (made == nullptr) return;
    made->clear();
    // Brought to full size before any address is taken below, as growing the vector later would
    // move the elements the caller points to.
    made_.resize(regions_.size());
    for (std::size_t i = 0; i < regions_.size(); i++) {
        made_[i].start = regions_[i]->start;
        made_[i].end = regions_[i]->end;
        made_[i].drawnThisWorkload = regions_[i]->drawnThisWorkload ? 1 : 0;
        // Only the address is known here. The whole region is written back by settle(), so fields
        // the caller leaves unset overwrite the manager's too.
        made_[i].region.address = framebufferAddress;
    }
    for (TMEMRange& range : made_) made->push_back(&range);
}

std::uint64_t ManagerLoadTracker::currentMarker() {
    // Asked between recordTMEMLoad and the completion of its ranges: no settling here.
    return manager_.getCurrentMarker();
}

// Kept by framebuffer address in this adapter, not in the framebuffer, so every record with the
// same address shares one map.
FramebufferLoadTracker::TileCopyMap& ManagerLoadTracker::tileCopyMap(const Framebuffer& framebuffer) {
    return copyMaps_[framebuffer.address];
}

// Does not settle: the id may be meant for a range just made, and settling would clear that range
// before it is completed.
std::uint64_t ManagerLoadTracker::getTileCopy(std::uint32_t width, std::uint32_t height) {
    return manager_.getTileCopy(width, height);
}

FramebufferOperation ManagerLoadTracker::makeCreateTileCopy(std::uint64_t tileCopyId, const TileRegion& region) {
    return Lumra::makeCreateTileCopy(tileCopyId, managerRegion(region));
}

// A reference to the manager's own map, so what the caller inserts is kept there directly.
std::unordered_map<std::uint64_t, std::uint64_t>& ManagerLoadTracker::reinterpretationMap() {
    return manager_.reinterpretationMap();
}

FramebufferOperation ManagerLoadTracker::makeReinterpretTile(const Reinterpretation& r) {
    // Starts zeroed, so a field not assigned below is 0 in the operation.
    ReinterpretTileOperation fields{};
    fields.srcId = r.sourceCopyId;
    fields.srcSiz = r.sourceSiz;
    fields.srcFmt = r.sourceFmt;
    fields.dstId = r.newCopyId;
    fields.dstSiz = r.tileSiz;
    fields.dstFmt = r.tileFmt;
    fields.ulScaleS = r.ulScaleS;
    fields.ulScaleT = r.ulScaleT;
    // The casts keep the bits, so a value of -1 would arrive as 0xFFFFFFFF.
    fields.texelShift[0] = std::uint32_t(r.texelShift[0]);
    fields.texelShift[1] = std::uint32_t(r.texelShift[1]);
    fields.texelMask[0] = std::uint32_t(r.texelMask[0]);
    fields.texelMask[1] = std::uint32_t(r.texelMask[1]);
    fields.tlutHash = r.paletteHash;
    fields.tlutMode = r.tlutMode;
    return Lumra::makeReinterpretTile(fields);
}

TMEMRegionAnswer ManagerLoadTracker::findTMEMRegion(std::uint32_t begin, std::uint32_t end, std::uint32_t rowTexels,
                                                    std::uint8_t siz, std::uint8_t fmt, bool usesTLUT,
                                                    std::uint8_t palette) {
    // Without this the regions and copy ids of the latest load would not yet be in the ranges
    // searched.
    settle();
    const TMEMRegionMatch match = manager_.findTMEMRegion(begin, end, rowTexels, siz, fmt, usesTLUT, palette);
    TMEMRegionAnswer answer;
    // Reported even when no tile copy matches: the caller still learns that the range overlaps
    // something drawn.
    answer.flag = match.drawnOverlap ? 1 : 0;
    // Id 0 means no copy; the remaining fields then keep their defaults.
    if (match.tileCopyId != 0) {
        answer.copyId = match.tileCopyId;
        // Clamped, not truncated, to 16 bits: 70000 becomes 65535, where a plain cast would wrap
        // to 4464.
        answer.copyWidth = std::uint16_t(std::min<std::uint32_t>(match.texelWidth, 0xFFFF));
        answer.copyHeight = std::uint16_t(std::min<std::uint32_t>(match.rows, 0xFFFF));
        answer.reinterpret = match.reinterpret ? 1 : 0;
        answer.siz = match.siz;
        answer.fmt = match.fmt;
    }
    return answer;
}

} // namespace Lumra
