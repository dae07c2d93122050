/* Stand-in for the build kit's kestrune_full.h in the tests: the process macros do nothing,
 * and the tests' own hook function is declared. */
#ifndef KESTRUNE_FULL_STANDIN_H
#define KESTRUNE_FULL_STANDIN_H

#include "kestrune/recomp.h"

#define KS_AFTER_CALL() do { } while (0)
#define KS_AFTER_CALL_RESUMABLE(...) do { } while (0)
#define KS_FORGET_FRAME() do { } while (0)

#ifdef __cplusplus
extern "C" {
#endif
void fx_test_hook(uint8_t* rdram, recomp_context* ctx, int which);
#ifdef __cplusplus
}
#endif

#endif
