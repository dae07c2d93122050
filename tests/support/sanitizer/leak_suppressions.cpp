// Leak reports that an AddressSanitizer build of the tests leaves out, by the name of the
// function that makes the object. Each object lives for the whole process on purpose:
// threads that are never joined use it until the process ends. Every other leak is
// still reported.
extern "C" const char* __lsan_default_suppressions() {
    return
        // The guest OS's cleanup thread: started once and never joined.
        "leak:guestos::start_cleanup_thread\n"
        // Guest memory and game modules of tests whose guest threads, and the runtime's
        // detached threads, run on until the process ends.
        "leak:test_support::ScenarioRunner::ScenarioRunner\n"
        "leak:start_game_runtime\n"
        "leak:guest_memory_for_the_whole_process\n"
        // A published environment: threads may still walk the arrays it replaced.
        "leak:platform::publish_environment_variable\n"
        // The system D-Bus library's own connection state, made when the window system starts.
        "leak:libdbus-1.so\n";
}
