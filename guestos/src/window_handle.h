// The game window as the runtime passes it on: its native handle and the id of the
// thread that owns it, 16 bytes, always by copy.
#pragma once

#include <cstdint>

namespace guestos {

struct WindowHandle {
    void* window = nullptr;
    uint64_t thread_id = 0;
};
static_assert(sizeof(WindowHandle) == 16, "WindowHandle is 16 bytes");

} // namespace guestos
