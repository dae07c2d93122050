/*
 * Copies the environment's pointer array without the variable's old entries, appends the new one,
 * then swaps the copy in.
 */
#include "platform/environment_publish.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {

void publish_environment_variable(const std::string& name, const std::string& value) {
    static std::mutex publish_mutex;
    // Without the lock, two callers could copy the same array and one's variable would be lost.
    std::lock_guard lock(publish_mutex);

    const std::string entry = name + "=" + value;
    size_t count = 0;
    while (environ[count]) count++;

    char** next = new char*[count + 2];
    size_t kept = 0;
    for (size_t i = 0; i < count; i++) {
        const char* old = environ[i];
        // Checking for '=' spares longer names: setting AB keeps ABC=1.
        if (std::strncmp(old, name.c_str(), name.size()) == 0 && old[name.size()] == '=') continue;
        next[kept++] = environ[i];
    }
    // The array needs a heap copy because entry is destroyed on return.
    next[kept++] = strdup(entry.c_str());
    next[kept] = nullptr;
    // Readers load `environ` once and walk that array: publish the finished one.
    std::atomic_thread_fence(std::memory_order_release);
    environ = next;
}

} // namespace platform
