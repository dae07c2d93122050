// The renderer context's lines on standard error: the device line after set-up, the race
// line of a changed display list and the periodic PROGRESS line with the game's state read
// from guest memory.
#pragma once

#include "integration/src/display_lists/display_list_ranges.h"
#include "rhi/render_records.h"

#include <cstdint>
#include <string>

// "GPU device=... swap_textures=...\n".
std::string gpu_line(const rhi::RenderDeviceDescription& description,
                     const rhi::RenderDeviceCapabilities& capabilities, uint32_t swap_texture_count);

// "DLRACE dl=... at ...\n" with the first changed ranges.
std::string race_line(uint32_t display_list_count, uint32_t race_list_count, const DisplayListRaceResult& result,
                      size_t recorded_ranges);
// The race line is printed for the first 20 lists that changed, then every 100th.
bool race_line_due(uint32_t race_list_count);

// What the renderer context counted over the last 60 retraces.
struct ProgressFigures {
    uint32_t viCount = 0;
    uint32_t displayListCount = 0;
    uint32_t viOrigin = 0;
    uint32_t viHStart = 0;
    uint32_t pollCount = 0;
    int64_t displayListMicros = 0;
    int64_t presentMicros = 0;
    uint32_t swapChainRefreshRate = 0;
    uint32_t presentSkips = 0;
    uint32_t raceListCount = 0;
    uint32_t liveProcesses = 0;
    uint32_t peakProcesses = 0;
};

// "PROGRESS vi=... procs=.../...\n" with the period, score, player stats and fire of the
// game from guest memory.
std::string progress_line(const ProgressFigures& figures, const uint8_t* rdram);

// The game mode (a signed halfword of the game's state).
int32_t game_mode(const uint8_t* rdram);
