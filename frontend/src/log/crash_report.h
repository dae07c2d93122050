// The crash report: a fault in any thread (segmentation fault, bus error, illegal
// instruction, arithmetic fault) writes a "CRASH" line and the faulting thread's stack to
// standard error, then the process ends with the fault's signal. A C++ exception that
// nothing catches is reported the same way, with the throwing thread's stack, and the
// process ends as abort ends it. Before the process ends, with an abort too, controller
// pak saves still waiting are given a few seconds to reach the disk.
#pragma once

// Installs the handler on an alternate signal stack of the calling thread (so that a
// stack overflow on it is still reported). Installed first thing in main.
void install_crash_handler();

// Gives the calling thread an alternate signal stack of its own, so that a stack
// overflow on it can be reported too. Threads without one report other faults normally.
void prepare_crash_stack_for_this_thread();
