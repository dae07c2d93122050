/* A stand-in game module for the loader's tests; TEST_MODULE_KIND picks the record it
 * exports (or none). */
#include <kestrune/game_module_api.h>

#define KIND_GOOD 1
#define KIND_WRONG_VERSION 2
#define KIND_NULL_RECORD 3
#define KIND_OTHER_DIGEST 4
#define KIND_NULL_DIGEST 5
#define KIND_NO_EXPORT 6

static void entry(uint8_t* rdram, struct recomp_context* ctx) { (void)rdram; (void)ctx; }
void test_module_audio_ucode(uint8_t* rdram, struct recomp_context* ctx) { (void)rdram; (void)ctx; }
static void rsp_init(void) {}
static void set_host_callbacks(const GameModuleHostCallbacks* callbacks) { (void)callbacks; }
static bool rsp_run_task(uint8_t* rdram, const struct OSTask* task) { (void)rdram; (void)task; return true; }

#if TEST_MODULE_KIND == KIND_WRONG_VERSION
#define RECORD_VERSION 2u
#else
#define RECORD_VERSION 1u
#endif

#if TEST_MODULE_KIND == KIND_OTHER_DIGEST
#define RECORD_DIGEST "0000000000000000000000000000000000000000000000000000000000000000"
#elif TEST_MODULE_KIND == KIND_NULL_DIGEST
/* A null digest has to be caught before any string comparison. The loader's tests expect the same
   text for it as for a differing digest. */
#define RECORD_DIGEST 0
#else
#define RECORD_DIGEST TEST_EXPECTED_DIGEST
#endif

/* Nothing refers to the record in the no-export and null-record builds, so the attribute keeps it
   from being dropped there as unused. The initialisers go by position and must follow the order of
   the struct's fields. */
__attribute__((used)) static const GameModuleApi record = {
    RECORD_VERSION, 0, RECORD_DIGEST, 0, 0, entry, test_module_audio_ucode, rsp_init, set_host_callbacks, rsp_run_task,
};

#if TEST_MODULE_KIND != KIND_NO_EXPORT
/* Left out altogether for KIND_NO_EXPORT: that library still loads, but looking up the symbol
   finds nothing. With KIND_NULL_RECORD the function is found and called and then yields no record. */
__attribute__((visibility("default"))) const GameModuleApi* kestrune_game_api(void) {
#if TEST_MODULE_KIND == KIND_NULL_RECORD
    return 0;
#else
    return &record;
#endif
}
#endif

/* Tells the copies apart in the tests. */
__attribute__((visibility("default"))) int test_module_kind(void) { return TEST_MODULE_KIND; }
