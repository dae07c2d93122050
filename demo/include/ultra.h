/* The demo's own declarations of the console OS calls it makes and of the records
 * those calls share with the console. Record layouts follow the console's ABI. */
#ifndef DEMO_ULTRA_H
#define DEMO_ULTRA_H

typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef signed short s16;
typedef unsigned int u32;
typedef signed int s32;
typedef unsigned long long u64;
typedef signed long long s64;
/* Pointers are 32 bits wide on the console; the record layouts below depend on that. */
typedef u32 uintptr;

#define NULL ((void *)0)

typedef void *OSMesg;

typedef struct OSThread {
    /* 0x1B0 bytes, or 108 words. The size is a multiple of the 8-byte alignment, so arrays of
       threads have no gaps. */
    u32 words[0x1B0 / 4]; /* opaque to the game; the OS owns the layout */
} __attribute__((aligned(8))) OSThread;

/* A ring over the caller's msg array, which has to outlive the queue. With 8 slots, first 6 and
   valid_count 3, the messages sit in slots 6, 7 and 0, and the next one goes to slot 1. */
typedef struct OSMesgQueue {
    OSThread *mtqueue;
    OSThread *fullqueue;
    s32 valid_count;
    s32 first;
    s32 msg_count;
    OSMesg *msg;
} OSMesgQueue;

typedef struct OSTimer {
    struct OSTimer *next;
    struct OSTimer *prev;
    u64 interval;
    u64 value;
    OSMesgQueue *mq;
    OSMesg msg;
} OSTimer;

/* Describes a transfer that runs on after the call returns, so the record has to stay in place
   until its message arrives on ret_queue. */
typedef struct OSIoMesg {
    u16 type;
    u8 pri;
    u8 status;
    OSMesgQueue *ret_queue;
    u32 dev_addr;
    void *dram_addr;
    u32 size;
    void *pi_handle;
} OSIoMesg;

/* Sixteen 4-byte fields, 64 bytes in all; their order is fixed by the ABI. */
typedef struct OSTask {
    u32 type;
    u32 flags;
    u64 *ucode_boot;
    u32 ucode_boot_size;
    u64 *ucode;
    u32 ucode_size;
    u64 *ucode_data;
    u32 ucode_data_size;
    u64 *dram_stack;
    u32 dram_stack_size;
    u64 *output_buff;
    u64 *output_buff_size;
    u64 *data_ptr;
    u32 data_size;
    u64 *yield_data_ptr;
    u32 yield_data_size;
} __attribute__((aligned(8))) OSTask;

typedef struct OSViFieldRegs {
    u32 origin;
    u32 y_scale;
    u32 v_start;
    u32 v_burst;
    u32 v_intr;
} OSViFieldRegs;

typedef struct OSViMode {
    u8 type;
    u32 ctrl;
    u32 width;
    u32 burst;
    u32 v_sync;
    u32 h_sync;
    u32 leap;
    u32 h_start;
    u32 x_scale;
    u32 v_current;
    OSViFieldRegs fld[2];
} OSViMode;

typedef struct OSContStatus {
    u16 type;
    u8 status;
    u8 err;
} OSContStatus;

/* When err is not 0, the buttons and stick hold no fresh reading. */
typedef struct OSContPad {
    u16 button;
    s8 stick_x;
    s8 stick_y;
    u8 err;
} OSContPad;

/* Message flags, events, task types. */
#define OS_MESG_NOBLOCK 0
#define OS_MESG_BLOCK 1
#define OS_EVENT_SP 4
#define OS_EVENT_SI 5
#define OS_EVENT_AI 6
#define OS_EVENT_DP 9
#define OS_READ 0
#define OS_MESG_PRI_NORMAL 0
#define M_GFXTASK 1
#define M_AUDTASK 2

#define OS_VI_GAMMA_OFF 0x0002
#define OS_VI_DITHER_FILTER_ON 0x0040

/* Controller buttons. */
#define CONT_A 0x8000
#define CONT_B 0x4000
#define CONT_Z 0x2000
#define CONT_START 0x1000
#define CONT_UP 0x0800
#define CONT_DOWN 0x0400
#define CONT_LEFT 0x0200
#define CONT_RIGHT 0x0100

/* CPU counter: half the 93.75 MHz CPU clock. */
#define OS_CPU_COUNTS_PER_SECOND 46875000u

/* Drops the top three address bits, so the framebuffer at 0x80300000 becomes 0x00300000. This
   holds only for directly mapped addresses. */
#define K0_TO_PHYS(p) ((u32)(uintptr)(p) & 0x1FFFFFFFu)

void osInitialize(void);
void osCreateThread(OSThread *t, s32 id, void (*entry)(void *), void *arg, void *sp, s32 pri);
void osStartThread(OSThread *t);
void osDestroyThread(OSThread *t);
void osSetThreadPri(OSThread *t, s32 pri);
s32 osGetThreadPri(OSThread *t);
void osCreateMesgQueue(OSMesgQueue *q, OSMesg *msgs, s32 count);
s32 osSendMesg(OSMesgQueue *q, OSMesg m, s32 flag);
s32 osJamMesg(OSMesgQueue *q, OSMesg m, s32 flag);
s32 osRecvMesg(OSMesgQueue *q, OSMesg *m, s32 flag);
void osSetEventMesg(u32 event, OSMesgQueue *q, OSMesg m);
void osCreatePiManager(s32 pri, OSMesgQueue *q, OSMesg *msgs, s32 count);
void osCreateViManager(s32 pri);
void osViSetMode(const OSViMode *mode);
void osViSetSpecialFeatures(u32 features);
void osViBlack(u8 active);
void osViSetEvent(OSMesgQueue *q, OSMesg m, u32 retrace_count);
void osViSwapBuffer(void *fb);
s32 osPiStartDma(OSIoMesg *mb, s32 pri, s32 dir, u32 dev_addr, void *dram, u32 size, OSMesgQueue *q);
s32 osContInit(OSMesgQueue *q, u8 *pattern, OSContStatus *status);
/* Only starts the read: wait for the message on the queue before calling osContGetReadData. */
s32 osContStartReadData(OSMesgQueue *q);
void osContGetReadData(OSContPad *pads);
/* Times are in CPU counts: a sixtieth of a second is 46875000 / 60 = 781250. An interval of 0
   fires once. */
s32 osSetTimer(OSTimer *t, u64 countdown, u64 interval, OSMesgQueue *q, OSMesg m);
u64 osGetTime(void);
/* Wraps after about 91 seconds, so compare two readings by unsigned subtraction. */
u32 osGetCount(void);
s32 osAiSetFrequency(u32 hz);
s32 osAiSetNextBuffer(void *buf, u32 size);
u32 osAiGetLength(void);
void osSpTaskLoad(OSTask *t);
void osSpTaskStartGo(OSTask *t);
void osWritebackDCacheAll(void);
/* Needed before other hardware reads memory that the CPU wrote; osInvalDCache is the counterpart
   for memory that a DMA fills. */
void osWritebackDCache(void *p, s32 size);
void osInvalDCache(void *p, s32 size);
u32 osVirtualToPhysical(void *p);

#endif
