// Finished guest threads: their host threads are joined and their contexts freed by one
// cleanup thread, so that a thread never has to join itself.
#pragma once

#include <cstddef>

namespace guestos {

struct UltraThreadContext;

// Hands a context whose host thread is about to end to the cleanup thread.
void post_finished_thread(UltraThreadContext* context);

// Starts the cleanup thread (once); it works until game_exit_requested is raised.
void start_cleanup_thread();

// Number of finished guest threads joined and freed so far.
size_t cleaned_up_thread_count();

} // namespace guestos
