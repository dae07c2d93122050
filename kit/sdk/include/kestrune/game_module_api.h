/* The binary interface between the program and a game module built from the kit.
 * Both sides are compiled apart, so the layout is fixed (x86-64, checked below). */
#ifndef KESTRUNE_GAME_MODULE_API_H
#define KESTRUNE_GAME_MODULE_API_H

#include <stdint.h>
#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct recomp_context;
struct OSTask;

typedef void (*GameModuleFunctionPtr)(uint8_t* rdram, struct recomp_context* ctx);
typedef void (*GameModuleMicrocode)(uint8_t* rdram, struct recomp_context* ctx);

typedef struct GameModuleFunction {
    GameModuleFunctionPtr func; /* host function of one recompiled guest function */
    uint32_t offset;            /* from the section's vram */
    uint32_t reserved;
} GameModuleFunction;

typedef struct GameModuleSection {
    uint32_t rom_offset;        /* the module's own */
    uint32_t vram;              /* guest address of the section's start */
    uint32_t size;              /* the module's own */
    uint32_t index;             /* the module's own */
    const GameModuleFunction* functions;
    uint64_t function_count;
    uint64_t reserved[3];       /* the module's own */
} GameModuleSection;

typedef const void* (*GameModuleMicrocodeLookup)(const struct OSTask* task);

typedef struct GameModuleHostCallbacks {
    GameModuleMicrocodeLookup rsp_microcode_for_task;
} GameModuleHostCallbacks;

typedef struct GameModuleApi {
    uint32_t api_version;       /* KESTRUNE_GAME_MODULE_API_VERSION */
    uint32_t reserved;
    const char* rom_sha256;     /* 64 lower-case hex digits of the ROM it was built from */
    const GameModuleSection* sections;
    uint64_t section_count;
    void (*entry)(uint8_t* rdram, struct recomp_context* ctx);
    GameModuleMicrocode audio_ucode;
    void (*rsp_init)(void);
    void (*set_host_callbacks)(const GameModuleHostCallbacks* callbacks);
    bool (*rsp_run_task)(uint8_t* rdram, const struct OSTask* task);
} GameModuleApi;

#define KESTRUNE_GAME_MODULE_API_VERSION 1u

/* The module's one export. */
typedef const GameModuleApi* (*GameModuleApiExport)(void);
#define KESTRUNE_GAME_MODULE_EXPORT "kestrune_game_api"

#ifdef __cplusplus
}
#define KESTRUNE_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KESTRUNE_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

KESTRUNE_LAYOUT_CHECK(sizeof(GameModuleFunction) == 16, "GameModuleFunction is 16 bytes");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleFunction, offset) == 8, "function offset at 8");
KESTRUNE_LAYOUT_CHECK(sizeof(GameModuleSection) == 56, "GameModuleSection is 56 bytes");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleSection, vram) == 4, "section vram at 4");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleSection, functions) == 16, "section functions at 16");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleSection, function_count) == 24, "section count at 24");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, rom_sha256) == 8, "rom_sha256 at 8");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, sections) == 16, "sections at 16");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, section_count) == 24, "section_count at 24");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, entry) == 32, "entry at 32");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, audio_ucode) == 40, "audio_ucode at 40");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, rsp_init) == 48, "rsp_init at 48");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, set_host_callbacks) == 56, "set_host_callbacks at 56");
KESTRUNE_LAYOUT_CHECK(offsetof(GameModuleApi, rsp_run_task) == 64, "rsp_run_task at 64");

#endif
