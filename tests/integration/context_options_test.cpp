// The renderer context's option table and its log lines.
#include <gtest/gtest.h>

#include "integration/src/context/context_log_lines.h"
#include "integration/src/context/game_mode_report.h"
#include "integration/src/context/run_option_configuration.h"
#include "tests/support/test_rdram.h"

namespace {

using RO64::UserConfiguration;
using AA = UserConfiguration::Antialiasing;
using Aspect = UserConfiguration::AspectRatio;

// Checks how a RunOptions value turns into a renderer configuration, and how options, device data
// and progress figures are printed as single log lines. The option tests start from default
// options, change a few fields, apply them to a newly constructed configuration and compare the
// fields that result. One test then goes on changing the same configuration in place, so the order
// of its calls matters. The log tests fill in device values, counters and guest memory by hand and
// compare the exact text, except where elapsed time is part of it.
UserConfiguration configured(const RunOptions& options) {
    UserConfiguration configuration;
    apply_run_options(options, configuration);
    return configuration;
}

TEST(RunOptionConfiguration, DefaultsGiveVulkanAtTheWindowsScale) {
    const UserConfiguration c = configured(RunOptions{});
    // Only the graphics API is changed here, so default options must leave the other compared
    // fields as a newly constructed configuration has them.
    UserConfiguration expected;
    expected.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    EXPECT_EQ(c, expected);
    // The line is built from the options alone, so an unset choice appears as -1 and not as the
    // setting it leads to.
    EXPECT_EQ(video_line(RunOptions{}),
              "VIDEO aspect=0 ratio=1.778 refresh=0 hz=120 msaa=0 resolution=0.00 upscale2d=-1 three_point=-1\n");
}

// The aspect rows fix which option wins. Mode 1 alone gives Expand, but with widescreen on and a
// ratio of 2.0 the result is Manual with target 2.0. In mode 2 the ratio is Manual either way, and
// widescreen decides only the extended ratio: Expand with it, Original without it.
TEST(RunOptionConfiguration, EachOptionAndTheOrderOfTheAspectRules) {
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas in the table capture nothing; a
        // row that captured a variable would not convert.
        void (*set)(RunOptions&);
        void (*check)(const UserConfiguration&);
    };
    // Values outside the accepted set are not errors: msaa 3 and 16 end as None, and upscale 7
    // leaves ScaledOnly. A resolution scale of 0 selects the window's integer scale, while 1.5
    // selects Manual with that multiplier.
    const Case cases[] = {
        {"msaa 2", [](RunOptions& o) { o.msaa = 2; }, [](const UserConfiguration& c) { EXPECT_EQ(c.antialiasing, AA::MSAA2X); }},
        {"msaa 8", [](RunOptions& o) { o.msaa = 8; }, [](const UserConfiguration& c) { EXPECT_EQ(c.antialiasing, AA::MSAA8X); }},
        {"msaa 3", [](RunOptions& o) { o.msaa = 3; }, [](const UserConfiguration& c) { EXPECT_EQ(c.antialiasing, AA::None); }},
        {"msaa 16", [](RunOptions& o) { o.msaa = 16; }, [](const UserConfiguration& c) { EXPECT_EQ(c.antialiasing, AA::None); }},
        {"developer mode", [](RunOptions& o) { o.developer_mode = 1; },
         [](const UserConfiguration& c) { EXPECT_TRUE(c.developerMode); }},
        {"resolution 1.5", [](RunOptions& o) { o.resolution_scale = 1.5; },
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.resolution, UserConfiguration::Resolution::Manual);
             EXPECT_EQ(c.resolutionMultiplier, 1.5);
         }},
        {"resolution 0", [](RunOptions& o) { o.resolution_scale = 0; },
         [](const UserConfiguration& c) { EXPECT_EQ(c.resolution, UserConfiguration::Resolution::WindowIntegerScale); }},
        {"expand", [](RunOptions& o) { o.aspect_mode = 1; },
         [](const UserConfiguration& c) { EXPECT_EQ(c.aspectRatio, Aspect::Expand); }},
        {"widescreen over expand", [](RunOptions& o) { o.aspect_mode = 1; o.widescreen = 1; o.aspect_ratio = 2.0; },
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.aspectRatio, Aspect::Manual);
             EXPECT_EQ(c.aspectTarget, 2.0);
             EXPECT_EQ(c.extAspectRatio, Aspect::Expand);
         }},
        {"ratio", [](RunOptions& o) { o.aspect_mode = 2; o.aspect_ratio = 1.5; },
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.aspectRatio, Aspect::Manual);
             EXPECT_EQ(c.aspectTarget, 1.5);
             EXPECT_EQ(c.extAspectRatio, Aspect::Original);
         }},
        {"ratio with widescreen", [](RunOptions& o) { o.aspect_mode = 2; o.aspect_ratio = 1.5; o.widescreen = 1; },
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.aspectRatio, Aspect::Manual);
             EXPECT_EQ(c.extAspectRatio, Aspect::Expand);
         }},
        {"display refresh", [](RunOptions& o) { o.refresh_mode = 1; },
         [](const UserConfiguration& c) { EXPECT_EQ(c.refreshRate, UserConfiguration::RefreshRate::Display); }},
        {"fixed refresh", [](RunOptions& o) { o.refresh_mode = 2; o.refresh_hz = 144; },
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.refreshRate, UserConfiguration::RefreshRate::Manual);
             EXPECT_EQ(c.refreshRateTarget, 144);
         }},
        {"upscale all", [](RunOptions& o) { o.upscale_2d = 2; },
         [](const UserConfiguration& c) { EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::All); }},
        {"upscale 7 keeps the default", [](RunOptions& o) { o.upscale_2d = 7; },
         [](const UserConfiguration& c) { EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::ScaledOnly); }},
        {"three-point off", [](RunOptions& o) { o.three_point = 0; },
         [](const UserConfiguration& c) { EXPECT_FALSE(c.threePointFiltering); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas shared by this one loop, so the trace puts the row's name
        // into a failure message.
        SCOPED_TRACE(c.what);
        // Each row needs new options. Otherwise the widescreen flag from "widescreen over expand"
        // would still be on in the "ratio" row, which expects Original.
        RunOptions options;
        c.set(options);
        c.check(configured(options));
    }
}

TEST(RunOptionConfiguration, ChangesAtRunTime) {
    RunOptions options;
    options.aspect_mode = 1;
    options.msaa = 4;
    UserConfiguration c = configured(options);
    // The later None means something only if antialiasing is on at this point: it then shows that
    // msaa 16 replaces the earlier MSAA4X instead of leaving it in place.
    ASSERT_EQ(c.antialiasing, AA::MSAA4X);

    options.msaa = 16;
    options.resolution_scale = 3;
    options.upscale_2d = -1;
    options.three_point = -1;
    // Updates the existing configuration instead of building a new one. The two -1 options must
    // come out as the defaults, ScaledOnly and three-point filtering on.
    apply_video_settings(options, c);
    EXPECT_EQ(c.antialiasing, AA::None);
    EXPECT_EQ(c.resolution, UserConfiguration::Resolution::Manual);
    EXPECT_EQ(c.resolutionMultiplier, 3.0);
    EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::ScaledOnly);
    EXPECT_TRUE(c.threePointFiltering);
    // The line reports the request, not the outcome: it says msaa=16 although the configuration
    // now holds None.
    EXPECT_EQ(video_changed_line(options), "VIDEO changed msaa=16 resolution=3.00 upscale2d=-1 three_point=-1\n");

    // Switching on replaces the Expand from aspect_mode 1 with a Manual ratio, in the same way as
    // the widescreen option does at the start of a run.
    apply_widescreen_switch(true, 2.0, c);
    EXPECT_EQ(c.aspectRatio, Aspect::Manual);
    EXPECT_EQ(c.aspectTarget, 2.0);
    EXPECT_EQ(c.extAspectRatio, Aspect::Expand);
    // Off is the game's 4:3, although the run started with expand.
    apply_widescreen_switch(false, 2.0, c);
    EXPECT_EQ(c.aspectRatio, Aspect::Original);
    EXPECT_EQ(c.extAspectRatio, Aspect::Original);
}

TEST(ContextLogLines, DeviceAndProgressLines) {
    rhi::RenderDeviceDescription device;
    device.name = "llvmpipe (LLVM 15.0.6, 256 bits)";
    device.type = rhi::RenderDeviceType::CPU;
    device.vendor = 0x10005;
    device.driverVersion = 7036874417766400ull;
    // 3 << 30 bytes is 3072 MiB, which is the vram_mb=3072 in the line.
    device.dedicatedVideoMemory = 3ull << 30;
    rhi::RenderDeviceCapabilities capabilities;
    capabilities.displayTiming = true;
    EXPECT_EQ(gpu_line(device, capabilities, 3),
              "GPU device=\"llvmpipe (LLVM 15.0.6, 256 bits)\" type=cpu vendor=0x10005 driver=7036874417766400 "
              "vram_mb=3072 present_wait=0 display_timing=1 swap_textures=3\n");
    // A device type for which the line has no word must print as "?" instead of failing.
    device.type = static_cast<rhi::RenderDeviceType>(9);
    EXPECT_NE(gpu_line(device, capabilities, 0).find(" type=? "), std::string::npos);

    test_support::TestRdram rdram;
    rdram.write16(0x800A6662, 3);
    rdram.write16(0x800A6688, 21);
    // Stored as 0xFFFE and read back as signed. In the expected score=21--2 the first dash
    // separates the two numbers and the second is the minus sign.
    rdram.write16(0x800A668A, static_cast<uint16_t>(-2));
    // Four records of 32 bytes. The varying halves make each record's output different, so a wrong
    // stride or offset shows up: for i = 3 the expected 4/35 equals 1 + 3 and 30 + 5. The half
    // 0xFFFF must print unsigned, as 65535.
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t record = 0x800A6D78 + 32 * i;
        rdram.write16(record + 0, static_cast<uint16_t>(10 * i));
        rdram.write16(record + 2, 1);
        rdram.write16(record + 4, 5);
        rdram.write16(record + 6, static_cast<uint16_t>(i));
        rdram.write16(record + 24, 0xFFFF);
    }
    rdram.write16(0x800A6EB0, 0xAB);
    ProgressFigures f;
    f.viCount = 120;
    f.displayListCount = 118;
    f.viOrigin = 0x300280;
    f.viHStart = 0x006C02EC;
    f.pollCount = 119;
    f.displayListMicros = 123456;
    // 2600 microseconds print as present_ms=3, so the time is rounded to the nearest millisecond;
    // cutting it off would give 2. The 123456 above gives 123.
    f.presentMicros = 2600;
    f.swapChainRefreshRate = 60;
    f.presentSkips = 4;
    f.raceListCount = 1;
    f.liveProcesses = 1;
    f.peakProcesses = 2;
    EXPECT_EQ(progress_line(f, rdram.base()),
              "PROGRESS vi=120 display_lists=118 origin=00300280 hstart=006C02EC period=3 score=21--2 polls=119 "
              "stats=1/5/65535,2/15/65535,3/25/65535,4/35/65535 dl_ms=123 present_ms=3 swap_hz=60 fire=AB "
              "present_skips=4 dl_races=1 procs=1/2\n");
}

TEST(ContextLogLines, ModeLinesOnlyWhenTheModeChanges) {
    GameModeReport report;
    EXPECT_FALSE(report.update(-1, 0, 1)) << "the mode before the first line is -1";
    // The optional is empty when there is nothing to report, so value_or turns a missing line into
    // a plain mismatch.
    EXPECT_EQ(report.update(1, 5, 2).value_or(""), "MODE poll=5 vi=2 t=0.0 mode=1\n");
    // Poll and vi have moved on but the mode has not, so there is no line.
    EXPECT_FALSE(report.update(1, 6, 3));
    // The t= figure depends on real time by now, so only the text before and after it is compared.
    const std::string line = report.update(3, 70, 61).value_or("");
    EXPECT_EQ(line.rfind("MODE poll=70 vi=61 t=", 0), 0u) << line;
    EXPECT_NE(line.find(" mode=3\n"), std::string::npos) << line;
    EXPECT_FALSE(report.update(3, 71, 62));

    test_support::TestRdram rdram;
    // Stored as 0xFFFB; reading it unsigned would give 65531 instead of -5.
    rdram.write16(0x800A71C4, static_cast<uint16_t>(-5));
    EXPECT_EQ(game_mode(rdram.base()), -5);
}

} // namespace
