// Stack frames as the crash report and the thread dump write them.
#pragma once

#include <cstddef>

constexpr int max_stack_frames = 64;

// "  STACK %02d %s+0x%llX\n": the module's file name (no folder) and the offset of pc
// from the module's base, or "?" and the absolute address when no module holds pc.
// Returns the length written (the text is cut to the buffer).
int format_stack_line(char* buffer, size_t size, int index, const void* pc);

// The frames of the calling thread as seen from inside a signal handler: from the
// interrupted program counter on, leaving out the handler's own frames. context is the
// handler's third argument. Returns the number of frames stored (at most max).
int frames_from_signal_context(void* context, void** frames, int max);

// Writes one stack line per frame to the descriptor, each with a single write.
void write_stack_lines(int fd, void* const* frames, int count);
