// The game module's record for the program: the ROM it was built from, the recompiled
// functions by section, the entry function and the RSP entries. Compiled into every module
// together with the sources that GuestRecomp and UcodeRecomp generate.
#include <cfenv>
#include <cstdint>

#include "kestrune/game_module_api.h"
#include "kestrune/guest_code.h"
#include "kestrune/rsp.h"
#include "game_tables.h"

extern "C" void kestrune_sdk_set_host_callbacks(const GameModuleHostCallbacks* callbacks);
extern "C" void kestrune_sdk_rsp_init(void);
extern "C" bool kestrune_sdk_rsp_run_task(uint8_t* rdram, const OSTask* task);

namespace {

thread_local uint32_t guest_fcsr = 0;

const GameModuleApi game_api = {
    KESTRUNE_GAME_MODULE_API_VERSION,
    0,
    KESTRUNE_GAME_ROM_SHA256,
    kestrune_game_sections,
    KESTRUNE_GAME_SECTION_COUNT,
    KESTRUNE_GAME_ENTRY,
    reinterpret_cast<GameModuleMicrocode>(&kestrune_audio_ucode),
    kestrune_sdk_rsp_init,
    kestrune_sdk_set_host_callbacks,
    kestrune_sdk_rsp_run_task,
};

}  // namespace

extern "C" uint32_t kg_fcsr_read(int condition) {
    return (guest_fcsr & ~(1u << 23)) | (condition ? 1u << 23 : 0u);
}

// The rounding mode goes to the host FPU, whose state is per thread like the guest's.
// Exception enables are kept but cannot trap here.
extern "C" int kg_fcsr_write(uint32_t value) {
    guest_fcsr = value;
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[value & 3]);
    return 1;
}

#if defined(_WIN32)
#define KESTRUNE_MODULE_EXPORT __declspec(dllexport)
#else
#define KESTRUNE_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KESTRUNE_MODULE_EXPORT const GameModuleApi* kestrune_game_api(void) { return &game_api; }
