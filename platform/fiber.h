// Fibers: cooperative execution contexts that run on one host thread and hand the
// processor to each other explicitly. Each created fiber has its own stack (a private
// mapping with an inaccessible guard page below it, so an overflow faults at once
// instead of writing over a neighbour). A switch keeps the floating-point control state
// (SSE control/status word and x87 control word) per fiber: a fiber sees the rounding
// and exception modes that it had when it last ran.
//
// A fiber never moves to another thread. Every function here acts on the calling
// thread's fibers only.
#pragma once

#include <cstddef>

namespace platform {

struct Fiber;
using FiberProc = void (*)(void* argument);

// Makes the calling thread's own stack a fiber, or returns the fiber that the thread
// already runs. The record is released when the thread ends. Null when the record
// cannot be allocated.
Fiber* fiber_convert_thread();

// The fiber running on the calling thread; null before `fiber_convert_thread`.
Fiber* fiber_current();

// A new fiber that will run `procedure(argument)` on a stack of at least `stack_bytes`
// (rounded up to whole pages). Pages are backed only when first touched. The procedure
// must never return: it ends by switching away for good (`fiber_switch` with `leaving`).
// Null when the stack cannot be mapped.
Fiber* fiber_create(std::size_t stack_bytes, FiberProc procedure, void* argument);

// Suspends the calling fiber and runs `target`, which must be another fiber of this
// thread. Returns when some fiber switches back. `leaving` tells that the calling fiber
// will never run again (its stack may then be released by `fiber_delete`).
// The calling thread must be a fiber.
void fiber_switch(Fiber* target, bool leaving = false);

// Releases a fiber of the calling thread that is not running: its stack and its record.
// (A converted thread's record may be released early this way; its stack stays.)
void fiber_delete(Fiber* fiber);

// True when the fiber is a converted thread rather than a created fiber.
bool fiber_is_converted_thread(const Fiber* fiber);

} // namespace platform
