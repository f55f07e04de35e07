#pragma once
// A small line plot drawn with ImGui's draw list: sample rings over a fixed y range,
// each series in its own colour with a legend. Enough for the frame-time plots.
#include <cstdint>
#include <vector>

namespace Lumra {

struct PlotSeries {
    const char* label = "";
    const double* samples = nullptr;
    std::uint32_t count = 0;
    // The ring's oldest sample: the plot starts there and wraps.
    std::uint32_t offset = 0;
};

// The y position (pixels down from the top) of a value in a plot of that height, the
// range clamped to its ends.
float plotY(double value, double yMin, double yMax, float height);

// Draws at the cursor a plot `height` pixels tall over the available width.
void plotLines(const char* title, const char* yLabel, double yMin, double yMax, float height,
               const std::vector<PlotSeries>& series);

} // namespace Lumra
