// The machine-level half of the fiber layer (x86-64, System V): preparing a new stack
// and switching the processor from one stack to another. A switch keeps the callee-saved
// registers (rbx, rbp, r12-r15), the stack pointer, MXCSR and the x87 control word, and
// nothing else: in particular it leaves the signal mask alone, so it needs no system call.
#pragma once


extern "C" void kestrune_fiber_stack_switch(void** saved, void* resume);

namespace platform {

using FiberEntry = void (*)(void* argument);

// Lays out the first frame of a new fiber in the stack whose highest address is
// `stack_top`, and returns the stack pointer to resume. Resuming it runs
// `entry(argument)` with a 16-byte aligned stack at the call, as the outermost frame of
// the stack (unwinding stops there), with the MXCSR and x87 control word that the
// calling thread has now. `entry` must never return.
void* fiber_stack_prepare(void* stack_top, FiberEntry entry, void* argument);

// Saves the calling context on the current stack, stores its stack pointer in `*saved`
// and resumes the context whose stack pointer is `resume` (one stored by an earlier
// switch, or one from `fiber_stack_prepare`). Returns when a later switch resumes the
// stored stack pointer.
inline void fiber_stack_switch(void** saved, void* resume) {
    kestrune_fiber_stack_switch(saved, resume);
}

} // namespace platform
