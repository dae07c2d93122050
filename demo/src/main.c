/* Boot, threads and the frame loop. */
#include "demo.h"

/* The stacks are u64 arrays, which keeps them 8-byte aligned; 0x2000 bytes become 1024 elements. */
#define STACK_WORDS(bytes) ((bytes) / 8)

u16 demo_textures[DEMO_TEX_COUNT][32 * 32] __attribute__((aligned(16)));
OSContPad demo_pads[4];
u8 demo_pad_present;
u32 demo_seconds;

static OSThread idle_thread, main_thread, clock_thread;
static u64 idle_stack[STACK_WORDS(0x800)];
static u64 main_stack[STACK_WORDS(0x2000)];
static u64 clock_stack[STACK_WORDS(0x800)];

static OSMesgQueue pi_q, dma_q, retrace_q, sp_q, dp_q, si_q, clock_q;
static OSMesg pi_msgs[8], dma_msgs[1], retrace_msgs[4], sp_msgs[2], dp_msgs[2], si_msgs[1],
    clock_msgs[2];
static OSTimer clock_timer;
static OSIoMesg dma_io;
static OSContStatus pad_status[4];

/* NTSC, 320 x 240, 16-bit colour, anti-aliased and resampled. */
static const OSViMode vi_mode_320x240 = {
    2,
    0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0,
    { { 0x280, 0x400, 0x002501FF, 0x000E0204, 2 }, { 0x280, 0x400, 0x002501FF, 0x000E0204, 2 } },
};

static void main_thread_entry(void *arg);
static void idle_thread_entry(void *arg);
static void clock_thread_entry(void *arg);

/* Stacks grow downward, so a thread starts at the address just past the last element. This needs
   the array itself, since sizeof on a pointer would give the wrong end. */
#define STACK_TOP(s) ((void *)&(s)[sizeof(s) / 8])

void demo_boot_main(void)
{
    osInitialize();
    osCreateThread(&idle_thread, 1, idle_thread_entry, NULL, STACK_TOP(idle_stack), 10);
    osStartThread(&idle_thread);
}

/* Brings up the PI and VI managers before the main thread, which relies on both for its DMA and
   display calls. */
static void idle_thread_entry(void *arg)
{
    (void)arg;
    osCreatePiManager(150, &pi_q, pi_msgs, 8);
    osCreateViManager(254);
    osCreateThread(&main_thread, 3, main_thread_entry, NULL, STACK_TOP(main_stack), 10);
    osStartThread(&main_thread);
    /* The main thread has the same priority as this one, 10, so starting it does not preempt.
       Dropping to 0 hands it the CPU and leaves this thread to run only when the others are
       blocked. */
    osSetThreadPri(NULL, 0);
    demo_idle_spin();
}

/* Counts seconds from a periodic timer. */
static void clock_thread_entry(void *arg)
{
    OSMesg m;
    (void)arg;
    while (demo_running) {
        osRecvMesg(&clock_q, &m, OS_MESG_BLOCK);
        demo_seconds++;
    }
}

static void load_assets(void)
{
    OSMesg m;
    /* The DMA writes RAM behind the CPU cache, so old lines are dropped first; otherwise they
       could hide the loaded texels or be written back over them. */
    osInvalDCache(demo_textures, DEMO_ASSET_BYTES);
    osPiStartDma(&dma_io, OS_MESG_PRI_NORMAL, OS_READ, DEMO_ASSET_ROM, demo_textures,
                 DEMO_ASSET_BYTES, &dma_q);
    osRecvMesg(&dma_q, &m, OS_MESG_BLOCK);
}

/* Blocks until the serial transfer is done, because demo_pads can only be unpacked from a finished
   read. */
static void read_controllers(void)
{
    OSMesg m;
    osContStartReadData(&si_q);
    osRecvMesg(&si_q, &m, OS_MESG_BLOCK);
    osContGetReadData(demo_pads);
}

static void main_thread_entry(void *arg)
{
    u16 *framebuffers[2] = { DEMO_FB0, DEMO_FB1 };
    s32 fb = 0;
    OSMesg m;
    (void)arg;

    osCreateMesgQueue(&dma_q, dma_msgs, 1);
    osCreateMesgQueue(&retrace_q, retrace_msgs, 4);
    osCreateMesgQueue(&sp_q, sp_msgs, 2);
    osCreateMesgQueue(&dp_q, dp_msgs, 2);
    osCreateMesgQueue(&si_q, si_msgs, 1);
    osCreateMesgQueue(&clock_q, clock_msgs, 2);

    osViSetMode(&vi_mode_320x240);
    osViSetSpecialFeatures(OS_VI_GAMMA_OFF | OS_VI_DITHER_FILTER_ON);
    osViBlack(1);
    osViSetEvent(&retrace_q, (OSMesg)1, 1);
    /* The queues must exist before events are bound to them, and the SI event must be bound before
       osContInit waits on si_q. */
    osSetEventMesg(OS_EVENT_SP, &sp_q, (OSMesg)2);
    osSetEventMesg(OS_EVENT_DP, &dp_q, (OSMesg)3);
    osSetEventMesg(OS_EVENT_SI, &si_q, (OSMesg)4);

    osContInit(&si_q, &demo_pad_present, pad_status);
    load_assets();
    audio_init();
    gfx_init();
    /* Runs after osContInit because it takes the human player mask from demo_pad_present. */
    game_init();

    /* Priority 12 is above the main thread's 10, so a tick is counted even in the middle of a
       frame. */
    osCreateThread(&clock_thread, 4, clock_thread_entry, NULL, STACK_TOP(clock_stack), 12);
    osStartThread(&clock_thread);
    osSetTimer(&clock_timer, OS_CPU_COUNTS_PER_SECOND, OS_CPU_COUNTS_PER_SECOND, &clock_q,
               (OSMesg)5);

    while (demo_running) {
        osRecvMesg(&retrace_q, &m, OS_MESG_BLOCK);
        read_controllers();
        game_update();
        /* Waits for its own task on sp_q, so the graphics task below finds no leftover audio
           completion there. */
        audio_frame(&sp_q);
        game_draw(framebuffers[fb]);
        gfx_finish_and_submit(&sp_q, &dp_q);
        /* The picture is complete here, since the submit call has waited for both the RSP and the
           RDP. */
        osViSwapBuffer(framebuffers[fb]);
        /* game_update has already raised the count, so this is true on the first pass, once a
           drawn frame has been queued. */
        if (demo_frame_count == 1)
            osViBlack(0);
        fb ^= 1;
    }
}

/* Where the image starts and which word the boot code leaves behind; the entry's
 * address here also marks it as a function for the program's code analysis. */
void demo_entry(void);
const u32 demo_boot_info[3] = { (u32)(uintptr)demo_entry, 0x80000400u, DEMO_BOOT_MARKER_VALUE };
