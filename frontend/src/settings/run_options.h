// The run options: the display, input and audio choices of this run, read by the
// renderer integration, the input callbacks and the audio output for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct RunOptions {
    int aspect_mode = 0;                 // 0 the game's 4:3, 1 expand, 2 custom ratio
    double aspect_ratio = 16.0 / 9.0;
    int refresh_mode = 0;                // 0 the game's own rate, 1 display, 2 fixed
    int refresh_hz = 120;
    int msaa = 0;                        // 0 = not chosen
    int upscale_2d = -1;                 // -1 = renderer default
    int three_point = -1;                // -1 = renderer default
    double resolution_scale = 0.0;       // internal height in units of 240 lines; 0 = not chosen
    uint8_t widescreen = 0;
    uint8_t present_blocking = 0;
    uint8_t use_vulkan = 0;
    uint8_t dl_check = 0;
    uint8_t developer_mode = 0;          // the renderer's developer keys and inspector
    int dl_delay_ms = 0;
    uint8_t pad1_present = 1;
    uint8_t keyboard_enabled = 1;
    int pad_instance_ids[4] = {-1, -1, -1, -1};
    int pad_order[4] = {0, 1, 2, 3};
    std::string audio_device;            // empty = default device
    int master_volume = 100;
};

// The ranges of the options that hand numbers to the renderer, which accepts no others.
constexpr double max_resolution_scale = 32.0;   // --resolution 0 (not chosen) to 32
constexpr int min_refresh_hz = 10;              // --refresh HZ
constexpr int max_refresh_hz = 1000;
// --msaa: 0 (not chosen) or 2, 4 or 8 samples.
constexpr bool valid_msaa_samples(int samples) { return samples == 0 || samples == 2 || samples == 4 || samples == 8; }

// The process-wide run options.
extern RunOptions run_options;

// A pad order text is exactly four distinct digits from 1 to 4 ("1324"); on success the
// order becomes the digits minus one. Anything else leaves the order unchanged.
bool pad_order_from_text(std::string_view text, int pad_order[4]);
