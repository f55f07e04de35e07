/*
 * Turns raw video-interface register values into picture properties such as pixel size, scales,
 * offsets, start address and rounded size. Two comparisons tell a change of output geometry from a
 * change in the registers as a whole. The history keeps the last three snapshots and frame counts
 * in separate rings and derives a refresh rate once the counts agree.
 */
#include "lumra/common/vi.h"

#include <cmath>

namespace Lumra {

std::uint32_t VI::pixelSize() const { return (0x3020000u >> (8 * pixelType())) & 0xFF; }

bool VI::isVisible() const { return pixelType() != 0 && ((hStart >> 16) & 0x3FF) != 0; }

float VI::gamma() const { return (status & 8) ? 0.45454544f : 1.0f; }

// The register holds the reciprocal in 1/1024 steps, so 0x200 gives 2.0; viewRectangle tests for a
// zero field before it divides.
float VI::xScale() const { return 1024.0f / static_cast<float>(xScaleRegister & 0xFFF); }
float VI::yScale() const { return 1024.0f / static_cast<float>(yScaleRegister & 0xFFF); }
float VI::xOffset() const { return static_cast<float>((xScaleRegister >> 16) & 0xFFF) / 1024.0f; }
float VI::yOffset() const { return static_cast<float>((yScaleRegister >> 16) & 0xFFF) / 1024.0f; }

std::uint32_t VI::originForField() const {
    const std::uint32_t size = pixelSize();
    if (size < 2) return origin;
    const std::uint32_t line = width << (size - 1);
    // Steps back one line, or two when bit 0 of current is set in an interlaced picture: 640 or
    // 1280 bytes for width 320 and size 2.
    const std::uint32_t lines = ((status & 0x40) && (current & 1)) ? 2 : 1;
    const std::uint32_t back = lines * line;
    return origin < back ? origin : origin - back;
}

std::array<std::int32_t, 4> VI::viewRectangle() const {
    // A zero scale increment would divide by zero: such a picture has no size.
    if ((yScaleRegister & 0xFFF) == 0) return {0, 0, 0, 0};
    std::uint32_t w = width;
    const float wf = static_cast<float>(width);
    if ((status & 0x40) && (xScaleRegister & 0xFFF) != 0) {
        const float hSpan = static_cast<float>(static_cast<std::int32_t>(hStart & 0x3FF) -
                                               static_cast<std::int32_t>((hStart >> 16) & 0x3FF));
        // A stride over 1.875 times the shown width is taken as doubled: width 640 with 320 shown
        // pixels (640 / 1.875 = 341) becomes 320.
        if (wf / 1.875f > hSpan / xScale()) w = width >> 1;
    }
    const float vSpan = static_cast<float>(static_cast<std::int32_t>(vStart & 0x3FF) -
                                           static_cast<std::int32_t>((vStart >> 16) & 0x3FF));
    if (w == 0) return {0, 0, 0, 0};
    const auto h = static_cast<std::int32_t>(std::round(vSpan / ((static_cast<float>(w) / wf) * yScale() * 2.0f)));
    if (h == 0) return {0, 0, 0, 0};
    // Brings the height to a multiple of 4: a span of 474 at scale 1 and full width gives h = 237,
    // n = 60 and a height of 240.
    const auto n = static_cast<std::int32_t>(std::round(static_cast<float>(h + 2) / 4.0f));
    return {static_cast<std::int32_t>(w), 4 * n, 0, 0};
}

bool VI::sameOutputGeometry(const VI& o) const {
    return width == o.width && (hStart & 0x3FF03FF) == (o.hStart & 0x3FF03FF) &&
           (vStart & 0x3FF03FF) == (o.vStart & 0x3FF03FF) &&
           (xScaleRegister & 0xFFF0FFF) == (o.xScaleRegister & 0xFFF0FFF) &&
           (yScaleRegister & 0xFFF0FFF) == (o.yScaleRegister & 0xFFF0FFF);
}

bool VI::differs(const VI& o) const {
    for (int i = 0; i < registerCount; ++i)
        if (reg(i) != o.reg(i)) return true;
    return false;
}

void VIHistory::push(const VI& snapshot, std::uint32_t extra) {
    entryIndex_ = (entryIndex_ + 1) % 3;
    entries_[entryIndex_] = snapshot;
    entries_[entryIndex_].extra = extra;
}

void VIHistory::pushFrameCount(std::uint32_t count) {
    countIndex_ = (countIndex_ + 1) % 3;
    counts_[countIndex_] = count;
}

std::uint32_t VIHistory::estimateRefreshRate() const {
    if (counts_[0] == 0 || counts_[0] != counts_[1] || counts_[1] != counts_[2]) return 0;
    // Integer division: a steady count of 2 gives 30, 3 gives 20.
    return 60 / counts_[0];
}

} // namespace Lumra
