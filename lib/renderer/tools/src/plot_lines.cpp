/*
 * Draws sample series as line plots in one framed area of the current ImGui window, with a legend
 * row for each below. Grid lines and curves go through the same value-to-height mapping, so a
 * curve can be read against the printed grid values.
 */
#include "lumra/tools/plot_lines.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace Lumra {

// Screen y grows downwards, so yMax maps to 0: in a range of 0 to 50 with height 100, value 40
// gives t = 0.8 and y = 20. Values outside the range stick to the nearer edge.
float plotY(double value, double yMin, double yMax, float height) {
    // Written negated so that NaN bounds are caught along with an empty range, which would divide
    // by zero.
    if (!(yMax > yMin)) return height;
    const double t = std::clamp((value - yMin) / (yMax - yMin), 0.0, 1.0);
    return float((1.0 - t) * double(height));
}

void plotLines(const char* title, const char* yLabel, double yMin, double yMax, float height,
               const std::vector<PlotSeries>& series) {
    ImGui::Text("%s", title);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float axis = ImGui::CalcTextSize("00.0").x + 8;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x - axis, 10.0f);
    const ImVec2 min(origin.x + axis, origin.y), max(origin.x + axis + width, origin.y + height);
    // Draw list calls take no layout space; this reserves it, so the legend lands below the plot.
    ImGui::Dummy(ImVec2(axis + width, height));
    draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    // Four grid lines with their values, the label on top.
    for (int k = 0; k <= 4; ++k) {
        const double v = yMin + (yMax - yMin) * k / 4;
        const float y = min.y + plotY(v, yMin, yMax, height);
        draw->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), ImGui::GetColorU32(ImGuiCol_Border));
        char text[16];
        std::snprintf(text, sizeof(text), "%.0f", v);
        draw->AddText(ImVec2(origin.x, y - ImGui::GetFontSize() / 2), ImGui::GetColorU32(ImGuiCol_Text), text);
    }
    draw->AddText(ImVec2(min.x + 4, min.y + 2), ImGui::GetColorU32(ImGuiCol_Text), yLabel);
    for (std::size_t s = 0; s < series.size(); ++s) {
        const PlotSeries& p = series[s];
        const ImU32 colour = ImColor::HSV(float(s) / float(std::max<std::size_t>(series.size(), 1)), 0.7f, 0.9f);
        // The x step divides by count - 1, so one sample cannot form a line; its legend row still
        // appears.
        if (p.samples != nullptr && p.count >= 2) {
            std::vector<ImVec2> points(p.count);
            for (std::uint32_t i = 0; i < p.count; ++i) {
                // The samples form a ring read from offset: count 4 and offset 3 give the order 3,
                // 0, 1, 2.
                const double v = p.samples[(p.offset + i) % p.count];
                points[i] = ImVec2(min.x + width * float(i) / float(p.count - 1), min.y + plotY(v, yMin, yMax, height));
            }
            draw->AddPolyline(points.data(), int(points.size()), colour, ImDrawFlags_None, 1.5f);
        }
        ImGui::ColorButton(p.label, ImColor(colour), ImGuiColorEditFlags_NoTooltip, ImVec2(10, 10));
        ImGui::SameLine();
        ImGui::Text("%s", p.label);
    }
}

} // namespace Lumra
