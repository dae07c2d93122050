/*
 * Tracks the lengths of up to two guest audio buffers and derives playback progress from the bytes
 * still queued on the output device. Both the submit and the length call first retire what has
 * been played, then act on what remains. The pending array and its count are shared state under
 * ai_mutex. Setting the frequency does not touch that state.
 */
#include "frontend/src/audio/ai_shims.h"

#include "frontend/src/audio/audio_output.h"
#include "guestos/src/guest_fail.h"
#include "runtime/src/audio.h"
#include "runtime/src/guest_args.h"

#include <mutex>

namespace {

constexpr uint32_t vi_clock = 48681812;

std::mutex ai_mutex;
uint32_t pending[2];
unsigned pending_count = 0;

// Needs pending_count of at least 1 and ai_mutex held; the old second slot is left as it was,
// because the count alone says what is valid.
void pop_front() {
    pending[0] = pending[1];
    --pending_count;
}

// Drops from the pending lengths what the device has played since the last look.
void retire_played_audio() {
    const uint64_t queued = audio_queued_bytes();
    uint64_t sum = 0;
    for (unsigned i = 0; i < pending_count; ++i) sum += pending[i];
    // With more bytes queued than are pending there is nothing to retire, and the unsigned
    // subtraction below would wrap.
    if (queued >= sum) return;
    uint64_t played = sum - queued;
    // With two pending lengths of 4000 and 3000 bytes queued, played is 5000: the first is popped,
    // 1000 carries over and the second shrinks to 3000.
    while (pending_count > 0 && pending[0] <= played) {
        played -= pending[0];
        pop_front();
    }
    if (pending_count > 0) pending[0] -= static_cast<uint32_t>(played);
}

} // namespace

bool ai_actual_frequency(uint32_t requested, uint32_t& actual) {
    if (requested == 0) return false;
    const float divider = static_cast<float>(vi_clock) / static_cast<float>(requested) + 0.5f;
    // Adding 0.5 and truncating rounds to the nearest divider: 32000 Hz gives 1521.8, so 1521, and
    // an actual rate of 32006.
    const auto dac = static_cast<uint32_t>(divider);
    if (dac == 0) return false;
    actual = vi_clock / dac;
    return true;
}

unsigned ai_pending_count() {
    std::lock_guard lock(ai_mutex);
    return pending_count;
}

void reset_ai_state() {
    std::lock_guard lock(ai_mutex);
    pending_count = 0;
}

extern "C" {

void osAiSetFrequency_recomp(uint8_t*, recomp_context* ctx) {
    const uint32_t requested = static_cast<uint32_t>(ctx->r4);
    uint32_t actual = 0;
    if (!ai_actual_frequency(requested, actual)) guestos::guest_fail(true, "invalid AI frequency %u\n", requested);
    runtime::set_audio_frequency(actual);
    runtime::set_result(ctx, actual);
}

void osAiSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    const uint32_t length = static_cast<uint32_t>(ctx->r5);
    std::lock_guard lock(ai_mutex);
    // Retiring comes before the full check, so a buffer that has just finished frees its slot for
    // this call; if both are still in use, the guest gets -1 and nothing is queued.
    retire_played_audio();
    if (pending_count == 2) {
        runtime::set_result(ctx, static_cast<uint32_t>(-1));
        return;
    }
    if (length == 0 || length % 8 != 0 || length > 0x3FFF8)
        guestos::guest_fail(true, "invalid AI DMA length %u from 0x%08X\n", length, address);
    runtime::queue_audio_buffer(rdram, address, length);
    pending[pending_count++] = length;
    runtime::set_result(ctx, 0);
}

void osAiGetLength_recomp(uint8_t*, recomp_context* ctx) {
    std::lock_guard lock(ai_mutex);
    retire_played_audio();
    // A partly played length need not be a multiple of 8, so it is rounded down: 1004 is reported
    // as 1000.
    runtime::set_result(ctx, pending_count ? pending[0] & ~7u : 0);
}

} // extern "C"
