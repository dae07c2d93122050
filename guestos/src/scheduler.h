// The hand-over between guest threads: exactly one guest thread holds the running
// right; it gives it up only inside runtime calls, by releasing another thread's
// running semaphore and waiting on its own.
#pragma once

#include <cstdint>

namespace guestos {

struct UltraThreadContext;

// Guest address of the thread record this host thread runs; 0 on host threads without
// a guest thread (the Game Start Thread included).
uint32_t current_thread();
void set_current_thread(uint32_t t);
// Whether message sends of this host thread go straight into guest queues.
bool is_game_thread();
void mark_game_thread();

// The current guest thread; on a host thread without one, `what` is fatal.
uint32_t require_current_thread(const char* what);

// Puts `t` on the ready queue, state 1.
void schedule_thread(uint8_t* rdram, uint32_t t);
// Lets `t` run and waits until this thread may run again.
void switch_to_thread(uint8_t* rdram, uint32_t t);
// Hands over to the first ready thread when it has a strictly higher priority. Does
// nothing on a host thread without a guest thread.
void yield_if_outranked(uint8_t* rdram);
// Lets the first ready thread run; with none, a runtime error "No threads left to run!\n".
void run_next_thread(uint8_t* rdram);
// Gives up the processor until woken; the caller has put the thread in a wait list.
void block_current_thread(uint8_t* rdram);
// Waits on the context's running semaphore; throws thread_terminated when the current
// record no longer holds the context (the thread was destroyed meanwhile).
void wait_until_running(uint8_t* rdram, UltraThreadContext* context);

} // namespace guestos
