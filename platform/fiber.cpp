// Fibers with guard-paged stacks over a hand-written stack switch.
#include "platform/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/fiber_switch.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_FIBER_ASAN 1
#endif
#endif
#ifdef KESTRUNE_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

struct Fiber {
    // Where the suspended context lies on this fiber's stack (see fiber_switch.h).
    void* stack_pointer = nullptr;
    // Mapping of a created fiber: guard page(s) first, then the stack.
    void* mapping = nullptr;
    std::size_t mapping_bytes = 0;
    // Usable stack (lowest address and size); for a converted thread, the thread's stack.
    void* stack_bottom = nullptr;
    std::size_t stack_bytes = 0;
    FiberProc procedure = nullptr;
    void* argument = nullptr;
    bool converted = false;
#ifdef KESTRUNE_FIBER_ASAN
    void* fake_stack = nullptr;
#endif
};

namespace {

thread_local Fiber* t_current = nullptr;

// The record of a converted thread goes away with its thread.
struct ConvertedThread {
    Fiber* fiber = nullptr;
    ~ConvertedThread() { delete fiber; }
};
thread_local ConvertedThread t_converted;

[[noreturn]] void fiber_abort(const char* what) {
    std::fprintf(stderr, "fiber: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::size_t page_bytes() {
    static const std::size_t bytes = [] {
        long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    return bytes;
}

// Sanitizer bookkeeping around a switch: the sanitizer must know which stack is live.
inline void before_switch([[maybe_unused]] Fiber* from, [[maybe_unused]] Fiber* to,
                          [[maybe_unused]] bool leaving) {
#ifdef KESTRUNE_FIBER_ASAN
    __sanitizer_start_switch_fiber(leaving ? nullptr : &from->fake_stack, to->stack_bottom,
                                   to->stack_bytes);
#endif
}

inline void after_switch([[maybe_unused]] Fiber* self) {
#ifdef KESTRUNE_FIBER_ASAN
    const void* from_bottom = nullptr;
    std::size_t from_bytes = 0;
    __sanitizer_finish_switch_fiber(self->fake_stack, &from_bottom, &from_bytes);
#endif
}

void fiber_start(void* fiber) {
    Fiber* self = static_cast<Fiber*>(fiber);
#ifdef KESTRUNE_FIBER_ASAN
    const void* from_bottom = nullptr;
    std::size_t from_bytes = 0;
    __sanitizer_finish_switch_fiber(nullptr, &from_bottom, &from_bytes);
#endif
    self->procedure(self->argument);
    fiber_abort("fiber procedure returned");
}

} // namespace

Fiber* fiber_convert_thread() {
    if (t_current) {
        return t_current;
    }
    Fiber* fiber = new (std::nothrow) Fiber;
    if (!fiber) {
        return nullptr;
    }
    fiber->converted = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* bottom = nullptr;
        std::size_t bytes = 0;
        if (pthread_attr_getstack(&attributes, &bottom, &bytes) == 0) {
            fiber->stack_bottom = bottom;
            fiber->stack_bytes = bytes;
        }
        pthread_attr_destroy(&attributes);
    }
    t_current = fiber;
    t_converted.fiber = fiber;
    return fiber;
}

Fiber* fiber_current() {
    return t_current;
}

Fiber* fiber_create(std::size_t stack_bytes, FiberProc procedure, void* argument) {
    if (!procedure) {
        return nullptr;
    }
    const std::size_t page = page_bytes();
    const std::size_t usable = (stack_bytes + page - 1) / page * page;
    if (usable == 0) {
        return nullptr;
    }
    const std::size_t mapping_bytes = usable + page;
    void* mapping = mmap(nullptr, mapping_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    // Stacks grow down: the guard page sits at the low end.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, mapping_bytes);
        return nullptr;
    }
    Fiber* fiber = new (std::nothrow) Fiber;
    if (!fiber) {
        munmap(mapping, mapping_bytes);
        return nullptr;
    }
    fiber->mapping = mapping;
    fiber->mapping_bytes = mapping_bytes;
    fiber->stack_bottom = static_cast<char*>(mapping) + page;
    fiber->stack_bytes = usable;
    fiber->procedure = procedure;
    fiber->argument = argument;
    // A new fiber starts with the creator's floating-point control state.
    fiber->stack_pointer = fiber_stack_prepare(
        static_cast<char*>(fiber->stack_bottom) + fiber->stack_bytes, &fiber_start, fiber);
    return fiber;
}

void fiber_switch(Fiber* target, bool leaving) {
    Fiber* self = t_current;
    if (!self) {
        fiber_abort("switch from a thread that is not a fiber");
    }
    if (!target || target == self) {
        fiber_abort("switch to an invalid fiber");
    }
    t_current = target;
    before_switch(self, target, leaving);
    fiber_stack_switch(&self->stack_pointer, target->stack_pointer);
    after_switch(self);
}

void fiber_delete(Fiber* fiber) {
    if (!fiber) {
        return;
    }
    if (fiber == t_current) {
        fiber_abort("delete of the running fiber");
    }
    if (fiber->mapping) {
#ifdef KESTRUNE_FIBER_ASAN
        // Frames that never returned leave poisoned shadow behind; a later mapping at
        // the same address must not inherit it.
        __asan_unpoison_memory_region(fiber->stack_bottom, fiber->stack_bytes);
#endif
        munmap(fiber->mapping, fiber->mapping_bytes);
    }
    if (fiber == t_converted.fiber) {
        t_converted.fiber = nullptr;
    }
    delete fiber;
}

bool fiber_is_converted_thread(const Fiber* fiber) {
    return fiber && fiber->converted;
}

} // namespace platform
