// The performance event trace (--perf PATH): one CSV row per event with a microsecond time
// stamp, so that display-list processing, screen updates, skips, input polls and
// retraces can be lined up afterwards. Rows may come from any thread.
#pragma once

#include <cstdint>
#include <string>

// Opens the trace with a 1 MiB buffer and writes the header "kind,t_us,a,b". On failure
// prints "PERF cannot open <path>" and the trace stays off.
bool perf_open(const std::string& path);
bool perf_enabled();
// "kind,t_us,a,b" with the microseconds since the trace was opened; nothing when off.
void perf_event(char kind, uint64_t a, uint64_t b);
// Flushes the trace when it is on, then rewrites the Gfx profile when it changed.
void perf_flush();
// Flushes and closes the trace and turns it off. The program never calls it (the process
// ends around its threads); tests do.
void perf_close();
