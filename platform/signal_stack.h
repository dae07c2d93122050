// An alternate signal stack for the calling thread, so that a handler installed with
// SA_ONSTACK still runs when the thread has used up its own stack.
#pragma once

namespace platform {

// Gives the calling thread an alternate signal stack unless it has one already. The
// stack is given back when the thread ends. A thread without one (the allocation
// failed) still runs its handlers on its own stack.
void prepare_signal_stack_for_this_thread();

} // namespace platform
