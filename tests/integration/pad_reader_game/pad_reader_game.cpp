// A game module for the input and audio road through the whole program: its entry
// enters game mode 3, reads the controllers 45 times through the libultra calls and
// keeps each read's pad record, reaches the matchup screen once (the cheats hook, with
// player 1 human), and plays one sound buffer.
#include "tests/integration/pad_reader_game/pad_reader_game.h"

#include <cstring>
#include <ctime>

#include <kestrune/game_module_api.h>
#include <kestrune/recomp.h>

#include "frontend/src/audio/ai_shims.h"
#include "frontend/src/input/cheats.h"
#include "runtime/src/guest_interface.h"

namespace {

using namespace pad_reader_game;

uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

void w32(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(rdram + (address & 0x1FFFFFFFu), &value, 4); }
uint32_t r32(const uint8_t* rdram, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, rdram + (address & 0x1FFFFFFFu), 4);
    return v;
}
void w16(uint8_t* rdram, uint32_t address, uint16_t value) { std::memcpy(rdram + ((address ^ 2u) & 0x1FFFFFFFu), &value, 2); }
uint16_t r16(const uint8_t* rdram, uint32_t address) {
    uint16_t v;
    std::memcpy(&v, rdram + ((address ^ 2u) & 0x1FFFFFFFu), 2);
    return v;
}

void call(void (*shim)(uint8_t*, recomp_context*), uint8_t* rdram, recomp_context* ctx, uint32_t a0 = 0,
          uint32_t a1 = 0, uint32_t a2 = 0) {
    ctx->r4 = sext(a0);
    ctx->r5 = sext(a1);
    ctx->r6 = sext(a2);
    shim(rdram, ctx);
}

// The game's matchup-code handler: notes the player and the code in its slot.
void code_handler(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t player = static_cast<uint32_t>(ctx->r4);
    const uint32_t count = r32(rdram, kHandlerLog);
    w32(rdram, kHandlerLog + 4 + 8 * count, player);
    w32(rdram, kHandlerLog + 8 + 8 * count, r16(rdram, 0x800A7738u + 2 * player));
    w32(rdram, kHandlerLog, count + 1);
}

void entry(uint8_t* rdram, recomp_context* ctx) {
    ctx->r29 = sext(0x801F0000u);
    w16(rdram, kGameMode, 3);
    call(osContInit_recomp, rdram, ctx, 0x80300000u, kBitPattern, kStatus);
    for (uint32_t i = 0; i < kReads; ++i) {
        call(osContStartReadData_recomp, rdram, ctx, 0x80300000u);
        call(osContGetReadData_recomp, rdram, ctx, kPads);
        w32(rdram, kReadLog + 8 * i, r32(rdram, kPads));
        w32(rdram, kReadLog + 8 * i + 4, r32(rdram, kPads + 4));
    }

    w16(rdram, 0x800A6EAEu, 0x1);
    kestrune_cheats_matchup(rdram, ctx);

    call(osAiSetFrequency_recomp, rdram, ctx, 32000);
    w32(rdram, kFrequency, static_cast<uint32_t>(ctx->r2));
    for (uint32_t f = 0; f < 16; ++f) {
        w16(rdram, kSound + 4 * f, static_cast<uint16_t>(100 + f));
        w16(rdram, kSound + 4 * f + 2, static_cast<uint16_t>(-100 - static_cast<int>(f)));
    }
    call(osAiSetNextBuffer_recomp, rdram, ctx, kSound, 64);
    w32(rdram, kDone, 1);
    // Polls go on so that the dump's clock (polls since mode 3) keeps running.
    for (;;) {
        call(osContStartReadData_recomp, rdram, ctx, 0x80300000u);
        call(osContGetReadData_recomp, rdram, ctx, kPads);
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

const GameModuleFunction kHandlerRows[] = {{code_handler, 0, 0}};
const GameModuleFunction kEntryRows[] = {{entry, 0, 0}};
const GameModuleSection kSections[] = {
    {0x1000, 0x80048F70u, 0x10, 0, kHandlerRows, 1, {}},
    {0x2000, 0x80100000u, 0x10, 1, kEntryRows, 1, {}},
};

const GameModuleApi kApi = {
    KESTRUNE_GAME_MODULE_API_VERSION,
    0,
    "0000000000000000000000000000000000000000000000000000000000000000",
    kSections,
    2,
    entry,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const GameModuleApi* kestrune_game_api() { return &kApi; }
