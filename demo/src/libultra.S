# The console OS entry points the game calls, at the addresses the game was linked
# with. The program supplies its own implementation of each of them, so the bodies here
# are minimal: they return 0. The first three routines are the game's context save,
# context restore and stack switch for its cooperative processes, which are real.
        .set noreorder
        .set noat

        .section .pin.80068C40, "ax"

        .macro ENTRY name, addr
        .org    \addr - 0x80068C40
        .globl  \name
        .type   \name, @function
\name:
        .endm

        .macro STUB name, addr
        ENTRY   \name, \addr
        jr      $ra
        move    $v0, $zero
        .size   \name, . - \name
        .endm

# s32 demo_ctx_save(u32 buf[12]): saves ra, sp, fp, s0-s7, gp; returns 0 (and the
# value passed to demo_ctx_restore when control comes back through it).
        ENTRY   demo_ctx_save, 0x80068C40
        sw      $ra, 0($a0)
        sw      $sp, 4($a0)
        sw      $fp, 8($a0)
        sw      $s0, 12($a0)
        sw      $s1, 16($a0)
        sw      $s2, 20($a0)
        sw      $s3, 24($a0)
        sw      $s4, 28($a0)
        sw      $s5, 32($a0)
        sw      $s6, 36($a0)
        sw      $s7, 40($a0)
        sw      $gp, 44($a0)
        jr      $ra
        move    $v0, $zero
        .size   demo_ctx_save, . - demo_ctx_save

# void demo_ctx_restore(u32 buf[12], s32 value): resumes at the save, which then
# returns value (1 when value is 0).
        ENTRY   demo_ctx_restore, 0x80068C8C
        lw      $ra, 0($a0)
        lw      $sp, 4($a0)
        lw      $fp, 8($a0)
        lw      $s0, 12($a0)
        lw      $s1, 16($a0)
        lw      $s2, 20($a0)
        lw      $s3, 24($a0)
        lw      $s4, 28($a0)
        lw      $s5, 32($a0)
        lw      $s6, 36($a0)
        lw      $s7, 40($a0)
        lw      $gp, 44($a0)
        bne     $a1, $zero, 1f
        move    $v0, $a1
        addiu   $v0, $zero, 1
1:      jr      $ra
        nop
        .size   demo_ctx_restore, . - demo_ctx_restore

# void demo_stack_enter(void *top, void (*entry)(void *), void *arg): runs entry(arg)
# on the stack that ends at top. The entry never returns.
        ENTRY   demo_stack_enter, 0x80068D0C
        move    $sp, $a0
        jalr    $a1
        move    $a0, $a2
1:      b       1b
        nop
        .size   demo_stack_enter, . - demo_stack_enter

        STUB    osInvalDCache, 0x80068D60
        STUB    osPiStartDma, 0x80068E10
        STUB    osRecvMesg, 0x80068F20
        STUB    osCreateMesgQueue, 0x80069060
        STUB    osAiSetFrequency, 0x80069090
        STUB    osVirtualToPhysical, 0x80069310
        STUB    osAiSetNextBuffer, 0x80069390
        STUB    osAiGetLength, 0x80069440
        STUB    osInitialize, 0x8006A620
        STUB    osCreateThread, 0x8006A8C0
        STUB    osStartThread, 0x8006AA10
        STUB    osSetThreadPri, 0x8006AB60
        STUB    osSetEventMesg, 0x8006AC40
        STUB    osViSetEvent, 0x8006ACB0
        STUB    osSpTaskYield, 0x8006AD20
        STUB    osSpTaskYielded, 0x8006AD40
        STUB    osWritebackDCacheAll, 0x8006ADC0
        STUB    osSpTaskLoad, 0x8006AF0C
        STUB    osSpTaskStartGo, 0x8006B06C
        STUB    osViSetMode, 0x8006B0F0
        STUB    osViSetSpecialFeatures, 0x8006B160
        STUB    osViBlack, 0x8006B320
        STUB    osViSwapBuffer, 0x8006B390
        STUB    osSetIntMask, 0x8006B420
        STUB    osCreateViManager, 0x8006B4C0
        STUB    viMgrMain, 0x8006B648
        STUB    osCreatePiManager, 0x8006B820
        STUB    osWritebackDCache, 0x8006B9B0
        STUB    osGetTime, 0x8006BA30
        STUB    osContStartReadData, 0x8006BAC0
        STUB    osContGetReadData, 0x8006BB84
        STUB    __osPackReadData, 0x8006BC2C
        STUB    osContInit, 0x8006BD20
        STUB    __osContGetInitData, 0x8006BF18
        STUB    __osPackRequestData, 0x8006BFE8
        STUB    osJamMesg, 0x8006EA80
        STUB    osPiGetCmdQueue, 0x8006EBD0
        STUB    osSendMesg, 0x8006EC00
        STUB    __osDisableInt, 0x8006ED50
        STUB    __osRestoreInt, 0x8006ED70
        STUB    __osDequeueThread, 0x8006ED90
        STUB    __osException, 0x8006EDD0
        STUB    send_mesg, 0x8006F304
        STUB    __osEnqueueAndYield, 0x8006F3EC
        STUB    __osEnqueueThread, 0x8006F4EC
        STUB    __osPopThread, 0x8006F534
        STUB    __osDispatchThread, 0x8006F544
        STUB    __osViInit, 0x8006F6D0
        STUB    __osProbeTLB, 0x8006F830
        STUB    __osAiDeviceBusy, 0x8006F8F0
        STUB    __osSetSR, 0x80072BF0
        STUB    __osGetSR, 0x80072C00
        STUB    __osSetFpcCsr, 0x80072C10
        STUB    __osSiRawReadIo, 0x80072C20
        STUB    __osSiRawWriteIo, 0x80072C70
        STUB    osInvalICache, 0x80072CC0
        STUB    osUnmapTLBAll, 0x80072D40
        STUB    __osPiRawReadIo, 0x80072DA0
        STUB    __osSpSetStatus, 0x80073710
        STUB    __osSpGetStatus, 0x80073720
        STUB    __osSpSetPc, 0x80073A40
        STUB    __osSpRawStartDma, 0x80073A80
        STUB    __osSpDeviceBusy, 0x80073B10
        STUB    __osTimerServicesInit, 0x80073B40
        STUB    __osTimerInterrupt, 0x80073BCC
        STUB    __osSetTimerIntr, 0x80073D44
        STUB    __osInsertTimer, 0x80073DB8
        STUB    osGetThreadPri, 0x80073F40
        STUB    __osViGetCurrentContext, 0x80073F60
        STUB    __osViSwapContext, 0x80073F70
        STUB    osGetCount, 0x800742D0
        STUB    __osPiCreateAccessQueue, 0x800742E0
        STUB    __osPiGetAccess, 0x80074330
        STUB    __osPiRelAccess, 0x80074374
        STUB    __osPiRawStartDma, 0x80074480
        STUB    __osDevMgrMain, 0x80074560
        STUB    __osSiCreateAccessQueue, 0x80074910
        STUB    __osSiGetAccess, 0x80074960
        STUB    __osSiRelAccess, 0x800749A4
        STUB    __osSiRawStartDma, 0x800749D0
        STUB    osSetTimer, 0x80074A80
        STUB    osDestroyThread, 0x80076020
        STUB    __osSiDeviceBusy, 0x80077B70
        STUB    __osSetCompare, 0x80077C90

