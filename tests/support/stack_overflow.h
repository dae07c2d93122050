// For tests that overflow a thread's stack on purpose and check that the fault reaches a
// handler running on an alternate signal stack.
#pragma once

namespace test_support {

// Recurses until the stack runs out; never returns.
int recurse_without_end(int depth);

// Installs a SIGSEGV handler on the alternate stack that writes "overflow reported" to
// standard error and ends the process with 3. A thread without an alternate stack cannot
// run it and dies by the signal instead.
void install_overflow_reporter();

} // namespace test_support
