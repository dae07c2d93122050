// RO64Context::update_screen: one retrace, with the change requests of the front end before
// it and the MODE, PROGRESS and timing lines after it.
#include "integration/src/context/ro64_context.h"

#include "integration/src/context/context_log_lines.h"
#include "integration/src/context/run_option_configuration.h"
#include "integration/src/diagnostics/gfx_profiler.h"
#include "integration/src/diagnostics/perf_trace.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_settings.h"
#include "ro64/render/present_thread.h"
#include "ro64/render/workload_processor.h"
#include "ro64/render/workload_thread.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

// About one second at 60 Hz.
constexpr uint32_t kRetracesPerReport = 60;

// Scales the average by 1000 and drops the fraction: 2.5 becomes 2500.
uint64_t mean_micros(const RO64::ProfilingTimer& timer) { return static_cast<uint64_t>(timer.average() * 1000.0); }

} // namespace

void RO64Context::takeVideoSettings() {
    RO64::UserConfiguration& configuration = application_->userConfig;
    // A copy of the old value, needed because apply_video_settings may overwrite it before the
    // comparison below.
    const auto antialiasing = configuration.antialiasing;
    apply_video_settings(*services_.options, configuration);
    application_->updateUserConfig(true);
    // The sample count lives in the render targets and pipelines: they are rebuilt.
    if (configuration.antialiasing != antialiasing) application_->updateMultisampling();
    std::fputs(video_changed_line(*services_.options).c_str(), stderr);
}

// The request carries no value: it flips whatever state is current. Several requests raised
// between two retraces therefore make a single switch. Since display lists are handled on this
// same thread, none is processed while the settings are half changed.
void RO64Context::switchWidescreen() {
    const bool on = !widescreen_enabled();
    RunOptions& options = *services_.options;
    apply_widescreen_switch(on, options.aspect_ratio, application_->userConfig);
    application_->updateUserConfig(true);
    // reportProgress tests this option for its WSVIEW line, so it has to follow the switch.
    options.widescreen = on ? 1 : 0;
    set_widescreen_enabled(on);
    std::fprintf(stderr, "WIDESCREEN %s\n", on ? "on" : "off");
}

// Tells whether an earlier frame still waits to be presented. With a present counter of 8, a
// presented id of 7 means behind and 8 means caught up. In blocking mode the answer is false, so
// no retrace is skipped.
bool RO64Context::presentationBehind() {
    if (services_.options->present_blocking) return false;
    // The State's present counter is written on this thread; the presented id under the
    // present thread's own lock.
    return application_->presentThread->getPresentedId() < application_->state->presentCounter;
}

void RO64Context::reportGameMode() {
    const int32_t mode = game_mode(rdram_);
    // viCount_ is raised only after this report, hence the + 1: the first retrace is number 1.
    const std::optional<std::string> line = modeReport_.update(mode, services_.pollCount(), viCount_ + 1);
    if (!line) return;
    // The cast keeps a negative mode within 16 bits: -1 is recorded as 65535.
    perf_event('M', static_cast<uint16_t>(mode), 0);
    std::fputs(line->c_str(), stderr);
}

void RO64Context::reportProgress() {
    const guestos::ViRegisters& vi = *services_.viRegisters();
    ProgressFigures figures;
    figures.viCount = viCount_;
    figures.displayListCount = displayListCount_;
    figures.viOrigin = vi.origin;
    figures.viHStart = vi.h_start;
    figures.pollCount = services_.pollCount();
    figures.displayListMicros = displayListMicros_;
    figures.presentMicros = presentMicros_;
    {
        // The lock covers only the read of the shared refresh rate and is released before the line
        // is formatted and written.
        std::lock_guard lock(application_->sharedState->configurationMutex);
        figures.swapChainRefreshRate = application_->sharedState->displayRefreshRate;
    }
    figures.presentSkips = presentSkips_;
    figures.raceListCount = raceListCount_;
    figures.liveProcesses = services_.liveProcesses();
    figures.peakProcesses = services_.peakProcesses();
    std::fputs(progress_line(figures, rdram_).c_str(), stderr);
    // Only the two time sums start again for the next report; the counts of retraces, lists, skips
    // and races run on.
    displayListMicros_ = 0;
    presentMicros_ = 0;

    if (perf_enabled()) {
        const RO64::ProfilingTimer& present = application_->presentThread->getPresentTimer();
        const RO64::ProfilingTimer& workload = application_->workloadThread->workloadTimer;
        perf_event('R', mean_micros(application_->workloadProcessor->gpuTimer), mean_micros(workload));
        perf_event('r', mean_micros(present), mean_micros(application_->state->displayListTimer));
        perf_event('h', present.index(), workload.index());
    }
    perf_flush();

    // The camera and sprite counters are taken only while widescreen is on.
    if (services_.options->widescreen) {
        int32_t cameraX = 0, clamp = 0, need = 0;
        take_widescreen_camera_counters(cameraX, clamp, need);
        uint32_t sprites = 0, shifted = 0;
        const uint32_t unculled = take_widescreen_counters(sprites, shifted);
        std::fprintf(stderr, "WSVIEW vi=%u camx=%d clamp=%d need=%d unculled=%u sprites=%u shifted=%u\n", viCount_,
                     cameraX, clamp, need, unculled, sprites, shifted);
    }
}

// Handles one retrace in a fixed order: pending setting changes, then the screen update or a skip,
// then the reports. A skipped retrace still advances viCount_ and can still trigger the reports.
void RO64Context::update_screen() {
    if (!valid()) return;
    // exchange reads and clears the flag in one step, so a request raised while the settings are
    // being applied is kept for the next retrace. Both changes run before the clock starts and
    // stay out of the present time.
    if (services_.videoSettingsChanged->exchange(0)) takeVideoSettings();
    if (services_.widescreenChanged->exchange(0)) switchWidescreen();

    const auto start = std::chrono::steady_clock::now();
    // Read once, so that the start, skip and end events of this retrace carry the same origin.
    const uint32_t origin = services_.viRegisters()->origin;
    perf_event('S', origin, viCount_ + 1);
    if (presentationBehind()) {
        presentSkips_++;
        perf_event('k', origin, viCount_ + 1);
    } else {
        perf_set_phase(kGfxPhaseScreenUpdate);
        // The menu service may be empty, so it is tested before the call. While the menu is open
        // the State is updated directly, with the registers read here and its flag set to true.
        if (services_.menuOpen && services_.menuOpen())
            application_->state->updateScreen(application_->hostBindings.readVIRegisters(), true);
        else
            application_->updateScreen();
        perf_set_phase(kGfxPhaseNone);
    }
    perf_event('s', origin, viCount_ + 1);
    presentMicros_ += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                          .count();

    reportGameMode();
    viCount_++;
    // Reports fall on retraces 60, 120, 180 and so on.
    if (viCount_ % kRetracesPerReport == 0) reportProgress();
}
