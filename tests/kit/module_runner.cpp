// Runs a game module recompiled from a differential program (tests/kit/differential.sh): the
// harness's guest memory and entry points, and the program's two system calls, whose output
// goes straight to standard output so that a program that stops shows where.
// Usage: kit_module_runner MODULE.so ROM.z64 o32|n32; exits with the program's exit code.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kestrune/recomp.h"
#include "tests/kit/guest_harness.h"

namespace {

uint8_t guest_byte(uint8_t* rdram, uint32_t address) { return rdram[((address - 0x80000000u) & 0x1FFFFFFFu) ^ 3]; }

}  // namespace

extern "C" {

void fx_kit_sys_write(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t bytes = static_cast<uint32_t>(ctx->r4);
    const int32_t count = static_cast<int32_t>(ctx->r5);
    std::string text;
    for (int32_t i = 0; i < count; i++) text += static_cast<char>(guest_byte(rdram, bytes + uint32_t(i)));
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

void fx_kit_sys_exit(uint8_t*, recomp_context* ctx) { ::_exit(static_cast<int>(ctx->r4 & 0xFF)); }

}  // extern "C"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[3], "o32") && std::strcmp(argv[3], "n32"))) {
        std::fprintf(stderr, "usage: kit_module_runner MODULE.so ROM.z64 o32|n32\n");
        return 2;
    }
    const kit_test::GuestRunResult run = kit_test::run_guest_module(argv[1], argv[2], std::strcmp(argv[3], "n32") == 0);
    if (!run.loaded) {
        std::fprintf(stderr, "kit_module_runner: %s\n", run.error.c_str());
        return 2;
    }
    std::fprintf(stderr, "kit_module_runner: the program returned without exit\n");
    return 3;
}
