// The SP Task Thread: runs every non-graphics RSP task through the game module.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>

namespace guestos {

// Releases `ready`, then runs tasks forever. A task that the game module cannot run
// ends the process with status 1.
void sp_task_thread_func(uint8_t* rdram, std::shared_ptr<std::binary_semaphore> ready);

} // namespace guestos
