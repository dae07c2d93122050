/* Sound: each frame an audio task renders a square wave into the next buffer, which
 * then goes to the audio interface. Button A plays a tone whose pitch follows the
 * stick; each bounce of the ball gives a short blip. */
#include "demo.h"

#define AUDIO_RATE 32000
#define AUDIO_FRAMES 536 /* stereo frames per buffer: one video frame, rounded up to 8 */
#define AUDIO_BYTES (AUDIO_FRAMES * 4)

extern u64 demo_audio_ucode_text[], demo_audio_ucode_text_end[];
extern u64 demo_audio_ucode_data[], demo_audio_ucode_data_end[];
extern u64 demo_rsp_boot[], demo_rsp_boot_end[];
s32 game_bounces(void);

static s16 audio_buffers[3][AUDIO_FRAMES * 2] __attribute__((aligned(16)));
static u32 params[4] __attribute__((aligned(16)));
static OSTask audio_task;
static s32 next_buffer;
static u32 phase;
static s32 last_bounces;
static s32 blip_frames;

void audio_init(void)
{
    osAiSetFrequency(AUDIO_RATE);
}

void audio_frame(OSMesgQueue *sp_q)
{
    OSMesg m;
    const OSContPad *pad = &demo_pads[0];
    u32 step = 0, volume = 0;
    s16 *buf = audio_buffers[next_buffer];

    /* Keep about two buffers queued. */
    if (osAiGetLength() > AUDIO_BYTES * 2)
        return;

    if (game_bounces() != last_bounces) {
        last_bounces = game_bounces();
        blip_frames = 4;
    }
    if (pad->button & CONT_A) {
        /* 220 Hz to 880 Hz: step = f * 65536 / rate. */
        step = (u32)(450 + (pad->stick_y + 80) * 9);
        volume = 0x1800;
    } else if (blip_frames > 0) {
        blip_frames--;
        step = 1600;
        volume = 0x1000;
    }

    params[0] = K0_TO_PHYS(buf);
    params[1] = AUDIO_FRAMES;
    params[2] = phase;
    params[3] = (step << 16) | volume;
    phase += step * AUDIO_FRAMES;

    audio_task.type = M_AUDTASK;
    audio_task.flags = 0;
    audio_task.ucode_boot = demo_rsp_boot;
    audio_task.ucode_boot_size = (u32)((u8 *)demo_rsp_boot_end - (u8 *)demo_rsp_boot);
    audio_task.ucode = demo_audio_ucode_text;
    audio_task.ucode_size = (u32)((u8 *)demo_audio_ucode_text_end - (u8 *)demo_audio_ucode_text);
    audio_task.ucode_data = demo_audio_ucode_data;
    audio_task.ucode_data_size = (u32)((u8 *)demo_audio_ucode_data_end - (u8 *)demo_audio_ucode_data);
    audio_task.data_ptr = (u64 *)params;
    audio_task.data_size = sizeof(params);

    osWritebackDCache(params, sizeof(params));
    osInvalDCache(buf, AUDIO_BYTES);
    osSpTaskLoad(&audio_task);
    osSpTaskStartGo(&audio_task);
    osRecvMesg(sp_q, &m, OS_MESG_BLOCK);
    osAiSetNextBuffer(buf, AUDIO_BYTES);
    next_buffer = (next_buffer + 1) % 3;
}
