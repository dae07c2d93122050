// Everything the program exports to the game module: the libultra shims, the
// guest-execution entry points and the hooks. Each shim takes the RDRAM base and the
// calling guest thread's register record; see guest_args.h for the argument rule.
#pragma once

#include <cstdint>

#include <kestrune/recomp.h>

extern "C" {

// Threads.
void osCreateThread_recomp(uint8_t* rdram, recomp_context* ctx);
void osStartThread_recomp(uint8_t* rdram, recomp_context* ctx);
void osDestroyThread_recomp(uint8_t* rdram, recomp_context* ctx);
void osGetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx);
void osSetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx);
[[noreturn]] void pause_self(uint8_t* rdram);

// Message queues.
void osCreateMesgQueue_recomp(uint8_t* rdram, recomp_context* ctx);
void osSendMesg_recomp(uint8_t* rdram, recomp_context* ctx);
void osJamMesg_recomp(uint8_t* rdram, recomp_context* ctx);
void osRecvMesg_recomp(uint8_t* rdram, recomp_context* ctx);

// Events, RSP tasks and the video interface.
void osSetEventMesg_recomp(uint8_t* rdram, recomp_context* ctx);
void osSpTaskStartGo_recomp(uint8_t* rdram, recomp_context* ctx);
void osViSetMode_recomp(uint8_t* rdram, recomp_context* ctx);
void osViSetEvent_recomp(uint8_t* rdram, recomp_context* ctx);
void osViSwapBuffer_recomp(uint8_t* rdram, recomp_context* ctx);
void osViBlack_recomp(uint8_t* rdram, recomp_context* ctx);
void osViSetSpecialFeatures_recomp(uint8_t* rdram, recomp_context* ctx);

// Clock and timers.
void osGetCount_recomp(uint8_t* rdram, recomp_context* ctx);
void osGetTime_recomp(uint8_t* rdram, recomp_context* ctx);
void osSetTimer_recomp(uint8_t* rdram, recomp_context* ctx);

// Cartridge DMA.
void osPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx);

// Controllers.
void osContInit_recomp(uint8_t* rdram, recomp_context* ctx);
void osContStartReadData_recomp(uint8_t* rdram, recomp_context* ctx);
void osContGetReadData_recomp(uint8_t* rdram, recomp_context* ctx);

// Serial interface: the PIF RAM block of controller pak commands.
void __osSiRawStartDma_recomp(uint8_t* rdram, recomp_context* ctx);

// Memory.
void osVirtualToPhysical_recomp(uint8_t* rdram, recomp_context* ctx);

// Shims with nothing to do.
void osInitialize_recomp(uint8_t* rdram, recomp_context* ctx);
void osSpTaskYielded_recomp(uint8_t* rdram, recomp_context* ctx);
void __osSetFpcCsr_recomp(uint8_t* rdram, recomp_context* ctx);
void osInvalDCache_recomp(uint8_t* rdram, recomp_context* ctx);
void osInvalICache_recomp(uint8_t* rdram, recomp_context* ctx);
void osWritebackDCache_recomp(uint8_t* rdram, recomp_context* ctx);
void osWritebackDCacheAll_recomp(uint8_t* rdram, recomp_context* ctx);
void osSpTaskLoad_recomp(uint8_t* rdram, recomp_context* ctx);
void osSpTaskYield_recomp(uint8_t* rdram, recomp_context* ctx);
void osSetIntMask_recomp(uint8_t* rdram, recomp_context* ctx);
void osCreatePiManager_recomp(uint8_t* rdram, recomp_context* ctx);
void osCreateViManager_recomp(uint8_t* rdram, recomp_context* ctx);
void __osSpSetPc_recomp(uint8_t* rdram, recomp_context* ctx);
void __osSiGetAccess_recomp(uint8_t* rdram, recomp_context* ctx);
void __osSiRelAccess_recomp(uint8_t* rdram, recomp_context* ctx);
void __osDisableInt_recomp(uint8_t* rdram, recomp_context* ctx);
void __osRestoreInt_recomp(uint8_t* rdram, recomp_context* ctx);

// libultra internals that recompiled code must never reach.
[[noreturn]] void __osEnqueueAndYield_recomp(uint8_t* rdram, recomp_context* ctx);
[[noreturn]] void __osEnqueueThread_recomp(uint8_t* rdram, recomp_context* ctx);
[[noreturn]] void __osPiRawStartDma_recomp(uint8_t* rdram, recomp_context* ctx);
[[noreturn]] void __osPopThread_recomp(uint8_t* rdram, recomp_context* ctx);

// Guest-execution entry points.
recomp_func_t get_function(uint32_t guest_address);
[[noreturn]] void do_break(uint32_t guest_pc);
[[noreturn]] void switch_error(const char* function_name, uint32_t guest_address, uint32_t table_address);
uint32_t cop0_status_read(recomp_context* ctx);
void cop0_status_write(recomp_context* ctx, uint32_t value);

// Hooks placed by the recompiler.
void kestrune_safe_point(uint8_t* rdram, recomp_context* ctx, uint32_t pc);

} // extern "C"
