// The renderer's user configuration from the run options: what the renderer context sets
// at start, what a video-settings change takes up again, and what the widescreen switch
// changes. Fields the run options do not name keep their values.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "ro64/common/config/user_configuration.h"

#include <string>

// At start, each rule overriding the ones before it: graphics API, resolution, aspect
// ratio (expand, then widescreen, then a W:H ratio), refresh rate, 2D upscaling,
// three-point filtering, antialiasing (2, 4 or 8 samples; any other count is none), and
// developer mode.
void apply_run_options(const RunOptions& options, RO64::UserConfiguration& configuration);

// After the video settings changed: resolution, antialiasing, 2D upscaling and three-point
// filtering again.
void apply_video_settings(const RunOptions& options, RO64::UserConfiguration& configuration);

// True widescreen switched on or off at run time: on is the ratio with the sides expanded,
// off is the game's own 4:3 whatever the run options asked for at start.
void apply_widescreen_switch(bool on, double ratio, RO64::UserConfiguration& configuration);

// "VIDEO aspect=... three_point=...\n" with the raw run-option values, at start.
std::string video_line(const RunOptions& options);
// "VIDEO changed msaa=... three_point=...\n", after a change.
std::string video_changed_line(const RunOptions& options);
