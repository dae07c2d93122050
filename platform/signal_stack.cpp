#include "platform/signal_stack.h"

#include <csignal>
#include <cstdlib>

namespace platform {

namespace {

constexpr size_t kSignalStackSize = 256 * 1024;

// The stack this thread was given here; switched off and freed when the thread ends.
struct OwnedSignalStack {
    void* memory = nullptr;
    ~OwnedSignalStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Still in use (a handler runs on it): keep the memory rather than pull it away.
        if (sigaltstack(&off, nullptr) == 0) std::free(memory);
    }
};

thread_local OwnedSignalStack tl_signal_stack;

} // namespace

void prepare_signal_stack_for_this_thread() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = std::malloc(kSignalStackSize);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    tl_signal_stack.memory = memory;
}

} // namespace platform
