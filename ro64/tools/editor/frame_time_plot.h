// The Render tab's frame-time plot, drawn with the GUI's own draw list: one line per timer
// over its whole ring with the oldest sample first, a fixed palette, a y range of 0 to 20 ms
// or fitted to the shown lines, legend checkboxes that hide a line, and a vertical line under
// the mouse with the samples there in a tooltip. Keeps which lines are shown and the fit
// switch between frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

class ProfilingTimer;

class FrameTimePlot {
public:
    struct Series {
        std::string label;
        std::vector<float> values;  // oldest first
        bool hiddenAtFirst = false;
    };
    struct Range {
        float min = 0.0f;
        float max = 20.0f;
    };

    static constexpr Range DefaultRange = {0.0f, 20.0f};

    // The ring from the slot at `index()` round to the one before it.
    static std::vector<float> oldestFirst(const ProfilingTimer& timer);
    // Without fitting the default range; with it the lowest and highest shown sample, a
    // twentieth of the span added above and below (a flat line gets 1 ms on each side). No
    // shown sample keeps the default.
    static Range yRange(bool autoFit, const std::vector<Series>& series, const std::vector<bool>& shown);
    // The palette's colour of a line, packed as the GUI's draw list wants it.
    static uint32_t color(size_t seriesIndex);

    // Inside a GUI window: the fit checkbox, the legend and the plot, full width.
    void draw(const char* id, const std::vector<Series>& series);

    bool autoFit = false;
    // By series, grown on the first frame that has the series.
    std::vector<bool> shown;
};

} // namespace RO64
