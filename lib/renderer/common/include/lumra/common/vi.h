#pragma once
// The video-interface register snapshot the renderer receives on every vertical
// interrupt, what the present stage derives from it, and the last three snapshots.
#include <array>
#include <cstdint>

namespace Lumra {

struct VI {
    std::uint32_t status = 0;
    std::uint32_t origin = 0;
    std::uint32_t width = 0;
    std::uint32_t intr = 0;
    std::uint32_t current = 0;
    std::uint32_t burst = 0;
    std::uint32_t vSync = 0;
    std::uint32_t hSync = 0;
    std::uint32_t leap = 0;
    std::uint32_t hStart = 0;
    std::uint32_t vStart = 0;
    std::uint32_t vBurst = 0;
    std::uint32_t xScaleRegister = 0;
    std::uint32_t yScaleRegister = 0;
    std::uint32_t extra = 0;  // kept by the history: the view width when the snapshot was stored

    static constexpr int registerCount = 14;
    std::uint32_t reg(int i) const { return (&status)[i]; }

    std::uint32_t pixelType() const { return status & 3; }
    std::uint32_t pixelSize() const;
    bool isVisible() const;
    float gamma() const;
    float xScale() const;
    float yScale() const;
    float xOffset() const;
    float yOffset() const;
    std::uint32_t originForField() const;
    std::array<std::int32_t, 4> viewRectangle() const;
    bool sameOutputGeometry(const VI& other) const;
    bool differs(const VI& other) const;
    static std::array<float, 4> unitRect() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    static std::array<float, 4> unitRect2() { return unitRect(); }
};

class VIHistory {
public:
    void push(const VI& snapshot, std::uint32_t extra);
    void pushFrameCount(std::uint32_t count);
    const VI& current() const { return entries_[entryIndex_]; }
    const VI& entry(int i) const { return entries_[i]; }
    std::uint32_t frameCount(int i) const { return counts_[i]; }
    std::uint32_t estimateRefreshRate() const;

private:
    std::array<VI, 3> entries_{};
    std::array<std::uint32_t, 3> counts_{};
    std::int32_t entryIndex_ = 0;
    std::int32_t countIndex_ = 0;
};

} // namespace Lumra
