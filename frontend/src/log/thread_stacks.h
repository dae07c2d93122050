// The stack dump of every other thread of the process, and the --sample watchdog.
#pragma once

// Writes "THREAD %lu\n" and the stack lines of each thread of the process other than
// the caller, one thread at a time. A thread that does not answer within half a second
// (it blocks the dump signal, or is stopped) is passed over.
void dump_all_thread_stacks();

// Thread body for --sample: sleeps the given seconds, dumps every thread's stack once.
void stack_sample_thread(int seconds);
