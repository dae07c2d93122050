/*
 * Turns program counters into text lines for the crash report and the thread dump. Lines are
 * formatted in a buffer on the stack and go out through write, so no stdio stream or its lock is
 * involved.
 */
#include "frontend/src/log/stack_trace.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>

int format_stack_line(char* buffer, size_t size, int index, const void* pc) {
    Dl_info info{};
    const char* module = "?";
    unsigned long long offset = reinterpret_cast<uintptr_t>(pc);
    if (dladdr(pc, &info) != 0 && info.dli_fbase) {
        if (info.dli_fname && *info.dli_fname) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            module = slash ? slash + 1 : info.dli_fname;
        }
        // An offset stays the same wherever the module is loaded: pc 0x401234 in a module based at
        // 0x400000 gives 0x1234.
        offset = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    const int n = std::snprintf(buffer, size, "  STACK %02d %s+0x%llX\n", index, module, offset);
    if (n < 0) return 0;
    // snprintf returns the length it wanted, so a 600-character line in a 512-byte buffer is
    // reported as the 511 characters really there.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int frames_from_signal_context(void* context, void** frames, int max) {
    // The eight extra slots make room for the handler's own frames, which come before the
    // interrupted one and are dropped below.
    void* raw[max_stack_frames + 8];
    const int raw_count = backtrace(raw, max_stack_frames + 8);
    void* pc = nullptr;
#if defined(__x86_64__)
    if (context) pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    int start = -1;
    for (int i = 0; i < raw_count; ++i) {
        if (raw[i] == pc) {
            start = i;
            break;
        }
    }
    int count = 0;
    if (start < 0) {
        // The unwinder did not pass through the interrupted frame: give its pc alone.
        if (pc && max > 0) frames[count++] = pc;
        return count;
    }
    for (int i = start; i < raw_count && count < max; ++i) frames[count++] = raw[i];
    return count;
}

void write_stack_lines(int fd, void* const* frames, int count) {
    char line[512];
    for (int i = 0; i < count && i < max_stack_frames; ++i) {
        if (!frames[i]) break;
        const int n = format_stack_line(line, sizeof line, i, frames[i]);
        if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) return;
    }
}
