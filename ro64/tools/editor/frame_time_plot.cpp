/*
 * Turns rings of timer samples into a line plot with a legend and a hover tooltip. A caller
 * unrolls each ring with oldestFirst and passes the resulting series to draw. There the legend
 * updates the visibility flags first, yRange then derives the scale from the lines still visible,
 * and the grid, lines and tooltip follow. Flags and colours go by a series' position, so callers
 * must keep the order of the series the same from frame to frame.
 */
#include "ro64/tools/editor/frame_time_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imgui.h"
#include "ro64/common/system/profiling_timer.h"

namespace RO64 {

namespace {

constexpr float PlotHeight = 200.0f;

// Ten colours; the eleventh line, index 10, takes the first again.
constexpr uint32_t Palette[] = {
    IM_COL32(76, 114, 176, 255), IM_COL32(221, 132, 82, 255), IM_COL32(85, 168, 104, 255),
    IM_COL32(196, 78, 82, 255),  IM_COL32(129, 114, 179, 255), IM_COL32(147, 120, 96, 255),
    IM_COL32(218, 139, 195, 255), IM_COL32(140, 140, 140, 255), IM_COL32(204, 185, 116, 255),
    IM_COL32(100, 181, 205, 255),
};

} // namespace

std::vector<float> FrameTimePlot::oldestFirst(const ProfilingTimer& timer) {
    const uint32_t size = timer.size();
    std::vector<float> values(size);
    // With 4 slots and an index of 6 the start is slot 2, and the order is 2, 3, 0, 1. An empty
    // ring is tested first because a remainder by zero is undefined.
    const uint32_t start = size == 0 ? 0 : timer.index() % size;
    for (uint32_t i = 0; i < size; i++) {
        values[i] = float(timer.sample((start + i) % size));
    }
    return values;
}

FrameTimePlot::Range FrameTimePlot::yRange(bool autoFit, const std::vector<Series>& series,
                                          const std::vector<bool>& shown) {
    if (!autoFit) {
        return DefaultRange;
    }
    bool any = false;
    float low = 0.0f;
    float high = 0.0f;
    for (size_t s = 0; s < series.size(); s++) {
        // A series that has no flag yet counts as shown.
        if (s < shown.size() && !shown[s]) {
            continue;
        }
        for (const float value : series[s].values) {
            // A single infinite sample would stretch the range until the other lines were flat.
            if (!std::isfinite(value)) {
                continue;
            }
            // The first sample replaces both limits; otherwise the initial zeros would pull 0 into
            // every fitted range.
            low = any ? std::min(low, value) : value;
            high = any ? std::max(high, value) : value;
            any = true;
        }
    }
    if (!any) {
        return DefaultRange;
    }
    const float span = high - low;
    if (span <= 0.0f) {
        return {low - 1.0f, high + 1.0f};
    }
    // Samples from 10 to 30 have a span of 20, so the range becomes 9 to 31.
    return {low - span / 20.0f, high + span / 20.0f};
}

uint32_t FrameTimePlot::color(size_t seriesIndex) { return Palette[seriesIndex % std::size(Palette)]; }

void FrameTimePlot::draw(const char* id, const std::vector<Series>& series) {
    // Scopes the widget IDs, so two plots with the same labels do not clash. It needs the PopID at
    // the end.
    ImGui::PushID(id);
    // The vector's size is the index of the next series without a flag. Existing flags keep the
    // user's choice, and the vector does not shrink when there are fewer series.
    while (shown.size() < series.size()) {
        shown.push_back(!series[shown.size()].hiddenAtFirst);
    }
    ImGui::Checkbox("Auto-fit", &autoFit);

    // The legend: a swatch and a checkbox per line, as many on a row as fit.
    const float rowWidth = ImGui::GetContentRegionAvail().x;
    float used = 0.0f;
    for (size_t s = 0; s < series.size(); s++) {
        const float width = ImGui::CalcTextSize(series[s].label.c_str()).x + ImGui::GetFrameHeight() * 2.0f + 16.0f;
        // The cursor is already on a new row after the previous checkbox, and SameLine takes it
        // back. When the entry does not fit, leaving that call out is what wraps the row, and the
        // used width starts again from zero.
        if (s > 0 && used + width < rowWidth) {
            ImGui::SameLine();
        } else {
            used = 0.0f;
        }
        used += width;
        const ImVec2 corner = ImGui::GetCursorScreenPos();
        const float side = ImGui::GetFrameHeight();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(corner.x + 2.0f, corner.y + 2.0f),
                                                  ImVec2(corner.x + side - 2.0f, corner.y + side - 2.0f),
                                                  color(s));
        // Drawing into the draw list does not move the layout cursor, so this reserves the
        // swatch's space.
        ImGui::Dummy(ImVec2(side, side));
        ImGui::SameLine();
        // The elements of vector<bool> are packed bits with no address to give to the checkbox,
        // hence the local copy.
        bool visible = shown[s];
        if (ImGui::Checkbox(series[s].label.c_str(), &visible)) {
            shown[s] = visible;
        }
    }

    // Taken after the legend, so a line hidden in this frame already stops affecting the scale.
    const Range range = yRange(autoFit, series, shown);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), PlotHeight);
    // Claims the plot's area in the layout and makes it hoverable. The width was kept at 1 or more
    // because ImGui asserts on a zero size here.
    ImGui::InvisibleButton("##plot", size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    drawList->AddRectFilled(origin, end, IM_COL32(20, 20, 24, 255));
    drawList->AddRect(origin, end, IM_COL32(110, 110, 128, 255));
    const float span = std::max(range.max - range.min, 1e-6f);
    // Screen y grows downward, so the height is subtracted from the bottom edge. In a range of 0
    // to 20, the value 5 gives 0.25 and lies 50 pixels above the bottom. Values outside the range
    // are held at the edge.
    const auto yOf = [&](float value) {
        const float t = std::clamp((value - range.min) / span, 0.0f, 1.0f);
        return end.y - t * size.y;
    };
    // Lines every 5 ms inside the range, with their labels, and the axis label.
    const float step = span > 100.0f ? 50.0f : (span > 40.0f ? 10.0f : 5.0f);
    char text[32];
    // Begins at the first multiple of the step inside the range: from 9 to 31 the step is 5 and
    // the ticks are 10, 15, 20, 25 and 30.
    for (float tick = std::ceil(range.min / step) * step; tick <= range.max; tick += step) {
        const float y = yOf(tick);
        drawList->AddLine(ImVec2(origin.x, y), ImVec2(end.x, y), IM_COL32(60, 60, 70, 255));
        std::snprintf(text, sizeof(text), "%g", double(tick));
        drawList->AddText(ImVec2(origin.x + 3.0f, y - ImGui::GetTextLineHeight()), IM_COL32(170, 170, 180, 255), text);
    }
    drawList->AddText(ImVec2(end.x - ImGui::CalcTextSize("ms").x - 4.0f, origin.y + 2.0f),
                      IM_COL32(170, 170, 180, 255), "ms");

    // Lines held at the edge are 1.5 pixels thick and would otherwise spill over the frame.
    drawList->PushClipRect(origin, end, true);
    std::vector<ImVec2> points;
    for (size_t s = 0; s < series.size(); s++) {
        const std::vector<float>& values = series[s].values;
        if (!shown[s] || values.empty()) {
            continue;
        }
        points.clear();
        // Samples are spread over one gap fewer than their number, so the last one meets the right
        // edge. A lone sample has no gap to divide by and sits at the left.
        const float dx = values.size() > 1 ? size.x / float(values.size() - 1) : 0.0f;
        for (size_t i = 0; i < values.size(); i++) {
            points.emplace_back(origin.x + dx * float(i), yOf(values[i]));
        }
        drawList->AddPolyline(points.data(), int(points.size()), color(s), 0, 1.5f);
    }
    drawList->PopClipRect();

    if (hovered) {
        size_t longest = 0;
        for (const Series& line : series) {
            // Hidden lines count too, so hiding one does not renumber the samples under the mouse.
            longest = std::max(longest, line.values.size());
        }
        const float mouseX = ImGui::GetIO().MousePos.x;
        drawList->AddLine(ImVec2(mouseX, origin.y), ImVec2(mouseX, end.y), IM_COL32(255, 255, 255, 160));
        if (longest > 0) {
            const float t = std::clamp((mouseX - origin.x) / size.x, 0.0f, 1.0f);
            // Rounds to the nearest sample: with 101 samples, the middle of the plot is sample 50.
            // Shorter series without that sample are left out of the tooltip.
            const size_t sample = size_t(std::lround(t * float(longest - 1)));
            ImGui::BeginTooltip();
            ImGui::Text("Sample %zu", sample);
            for (size_t s = 0; s < series.size(); s++) {
                if (shown[s] && sample < series[s].values.size()) {
                    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(color(s)), "%s: %.3f ms", series[s].label.c_str(),
                                       double(series[s].values[sample]));
                }
            }
            ImGui::EndTooltip();
        }
    }
    ImGui::PopID();
}

} // namespace RO64
