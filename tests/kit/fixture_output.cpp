// The fixtures' output functions in the recompiled run: each value the program puts, and
// each hook that runs, becomes a line of the run's output.
#include <cstdio>

#include "kestrune/recomp.h"
#include "tests/kit/guest_harness.h"

namespace {

void append(const char* fmt, uint32_t a, uint32_t b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    kit_test::guest_output() += buf;
}

}  // namespace

extern "C" {

void fx_test_put(uint8_t*, recomp_context* ctx) { append("%08x\n", static_cast<uint32_t>(ctx->r4)); }
void fx_test_put64(uint8_t*, recomp_context* ctx) {
    append("%08x%08x\n", static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}
void fx_test_done(uint8_t*, recomp_context*) {}
void fx_test_hook(uint8_t*, recomp_context* ctx, int which) {
    append("hook %u a0=%08x\n", static_cast<uint32_t>(which), static_cast<uint32_t>(ctx->r4));
}

}  // extern "C"
