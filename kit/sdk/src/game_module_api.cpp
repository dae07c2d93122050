// The game module's record for the program: the ROM it was built from, the recompiled
// functions by section, the entry function and the RSP entries. Compiled into every module
// together with the sources that GuestRecomp and UcodeRecomp generate.
#include <cstdint>

#include "kestrune/game_module_api.h"
#include "kestrune/guest_code.h"
#include "kestrune/rsp.h"
#include "game_tables.h"

extern "C" void kestrune_sdk_set_host_callbacks(const GameModuleHostCallbacks* callbacks);
extern "C" void kestrune_sdk_rsp_init(void);
extern "C" bool kestrune_sdk_rsp_run_task(uint8_t* rdram, const OSTask* task);

namespace {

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

#if defined(_WIN32)
#define KESTRUNE_MODULE_EXPORT __declspec(dllexport)
#else
#define KESTRUNE_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KESTRUNE_MODULE_EXPORT const GameModuleApi* kestrune_game_api(void) { return &game_api; }
