// Guest functions written by hand as the recompiler would emit them: each takes the
// RDRAM base and the register record, reads its arguments from r4 on, and calls the
// program's exports by name.
#include "tests/support/synthetic_game/synthetic_game.h"

#include <cstring>

#include <kestrune/game_module_api.h>
#include <kestrune/recomp.h>

#include "runtime/src/guest_interface.h"

namespace {

using namespace synthetic_game;

uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

void mem_w32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + (address & 0x1FFFFFFFu), &value, 4);
}

void add_args(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sext(static_cast<uint32_t>(ctx->r4) + static_cast<uint32_t>(ctx->r5));
}

void indirect_call(uint8_t* rdram, recomp_context* ctx) {
    recomp_func_t target = get_function(static_cast<uint32_t>(ctx->r4));
    ctx->r4 = ctx->r5;
    ctx->r5 = ctx->r6;
    target(rdram, ctx);
}

void to_physical(uint8_t* rdram, recomp_context* ctx) {
    osVirtualToPhysical_recomp(rdram, ctx);
}

void store_marker(uint8_t* rdram, recomp_context* ctx) {
    mem_w32(rdram, kMarkerWord, static_cast<uint32_t>(ctx->r4));
}

void section1_first(uint8_t* rdram, recomp_context* ctx) {
    mem_w32(rdram, kMarkerWord, static_cast<uint32_t>(ctx->r4) + 1u);
}

const GameModuleFunction kSection0Functions[] = {
    {add_args, kAddArgs - kSection0, 0},
    {indirect_call, kIndirectCall - kSection0, 0},
    {to_physical, kToPhysical - kSection0, 0},
    {store_marker, kStoreMarker - kSection0, 0},
};

const GameModuleFunction kSection1Functions[] = {
    {section1_first, kSection1First - kSection1, 0},
};

const GameModuleSection kSections[] = {
    {0x1000, kSection0, 0x100, 0, kSection0Functions, sizeof(kSection0Functions) / sizeof(kSection0Functions[0]), {}},
    {0x2000, kSection1, 0x100, 1, kSection1Functions, sizeof(kSection1Functions) / sizeof(kSection1Functions[0]), {}},
};

const GameModuleApi kApi = {
    KESTRUNE_GAME_MODULE_API_VERSION,
    0,
    "0000000000000000000000000000000000000000000000000000000000000000",
    kSections,
    sizeof(kSections) / sizeof(kSections[0]),
    store_marker,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const GameModuleApi* kestrune_game_api() {
    return &kApi;
}
