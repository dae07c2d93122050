// The sampling profiler of the renderer's busiest threads (--profile-gfx PATH): every
// millisecond it takes the stacks of "RO64 Present", "RO64 Workload", "RO64 Texture" and
// of the Gfx Thread while that one is in a phase, and counts identical stacks per phase.
// perf_flush rewrites the counts to the CSV file "count,phase,bucket,stack".
#pragma once

#include <functional>
#include <string>

// Phases of the Gfx Thread (0 to 2) and of the other sampled threads (3 to 5).
enum GfxPhase : int {
    kGfxPhaseNone = 0,
    kGfxPhaseDisplayLists = 1,
    kGfxPhaseScreenUpdate = 2,
    kGfxPhasePresent = 3,
    kGfxPhaseWorkload = 4,
    kGfxPhaseTexture = 5,
};

// Gfx Thread only: enters a phase (kGfxPhaseNone leaves it). The first call records the
// calling thread as the one to sample. Nothing while the profiler is off.
void perf_set_phase(int phase);

// Starts the sampler thread (detached) through `launch`; a second call while it runs does
// nothing. When the thread cannot start, prints "PERF cannot start profiler", leaves the
// profiler off and returns false.
using ThreadLauncher = std::function<void(std::function<void()> body)>;
bool start_gfx_profiler(const std::string& path, const ThreadLauncher& launch = {});

// Rewrites the profile file when samples arrived since the last write.
void write_gfx_profile();

// Ends the sampler and forgets every count. The program never calls it; tests do.
void stop_gfx_profiler();
