/*
 * Keeps each thread's full name in thread-local storage and gives the system a shortened copy.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

namespace {
constexpr size_t kSystemNameLimit = 15;
thread_local std::string tl_thread_name;
} // namespace

void set_thread_name(const std::string& name) {
    tl_thread_name = name;
    // Linux refuses a longer name outright instead of cutting it.
    pthread_setname_np(pthread_self(), name.substr(0, kSystemNameLimit).c_str());
}

const std::string& thread_name() { return tl_thread_name; }

} // namespace platform
