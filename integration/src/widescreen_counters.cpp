/*
 * Gathers figures for a periodic report: three atomic tallies raised by the hooks, and three plain
 * values noted by the rewrite. Each take function hands over what has built up and starts a new
 * interval, so two readers would split the figures between them.
 */
#include "integration/src/widescreen_counters.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint32_t> unculledCount{0};
std::atomic<uint32_t> spriteCount{0};
std::atomic<uint32_t> shiftedCount{0};

// Written and read on the Gfx Thread only.
int32_t cameraXCounter = 0;
int32_t clampCounter = 0;
int32_t needCounter = 0;

// |v| without overflow for the most negative value.
int64_t magnitude(int32_t v) { return std::llabs(static_cast<int64_t>(v)); }

} // namespace

void count_widescreen_unculled() { unculledCount.fetch_add(1); }

void count_widescreen_sprite(bool shifted) {
    spriteCount.fetch_add(1);
    if (shifted) shiftedCount.fetch_add(1);
}

uint32_t take_widescreen_counters(uint32_t& sprites, uint32_t& shifted) {
    // Each exchange reads and clears in one step, so no increment is lost, but the three are not
    // one snapshot.
    sprites = spriteCount.exchange(0);
    shifted = shiftedCount.exchange(0);
    return unculledCount.exchange(0);
}

void record_widescreen_camera_counters(int32_t camera_x, int32_t clamp, int32_t need) {
    cameraXCounter = camera_x;
    // The sign is kept: after -12, a 9 is ignored and a 13 replaces it.
    if (magnitude(clamp) > magnitude(clampCounter)) clampCounter = clamp;
    if (magnitude(need) > magnitude(needCounter)) needCounter = need;
}

void take_widescreen_camera_counters(int32_t& camera_x, int32_t& clamp, int32_t& need) {
    camera_x = cameraXCounter;
    clamp = clampCounter;
    need = needCounter;
    clampCounter = 0;
    needCounter = 0;
}
