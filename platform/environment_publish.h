// Setting an environment variable while other threads may read the environment. setenv
// may move and free the environment's pointer array under a getenv running on another
// thread; this builds a new array, switches to it with one pointer store and frees
// nothing, so a reader sees either the old environment or the new one.
#pragma once

#include <string>

namespace platform {

// Sets NAME to value, replacing an earlier value. The old array and strings stay
// allocated for the life of the process: call it a few times, not in a loop.
void publish_environment_variable(const std::string& name, const std::string& value);

} // namespace platform
