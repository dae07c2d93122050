// The controller pak saver: a thread of its own writes changed pak images to their files,
// so that a changed block costs the game thread a copy of the image instead of a write
// and a flush to the disk. A newer image of a pak replaces one that is still waiting;
// images reach the disk whole, through a temporary file renamed over the pak file.
#pragma once

#include <filesystem>

#include "runtime/src/pak_file.h"

namespace runtime {

// Hands pak `index` (0 to 3) and its file path to the saver. With `move_aside_first`,
// the file that is at the path now (one that could not be loaded) is moved aside before
// the first write; when it cannot be moved, the pak is never written in this run.
void queue_pak_save(int index, const std::filesystem::path& path, const PakImage& image, bool move_aside_first);

// Writes everything queued so far before it returns (at exit, and before a test looks at
// the files). Any thread but the saver's own.
void flush_pak_saves();

// On a crash, from the crash report: waits, no more than a few seconds, until the saver
// thread has written everything queued. Takes no lock and allocates nothing.
void flush_pak_saves_after_crash();

// Writes nothing until flushed or resumed (for tests).
void set_pak_saver_paused(bool paused);

// Flushes, then forgets which paks may not be written and the "saved" line's throttle.
void reset_pak_saver();

// Replaces the monotonic nanosecond clock that the "saved" line is throttled by (null:
// the steady clock). For tests.
void set_pak_save_clock(int64_t (*clock)());

} // namespace runtime
