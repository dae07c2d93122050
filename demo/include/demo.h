/* Shared declarations of the demo game. */
#ifndef DEMO_DEMO_H
#define DEMO_DEMO_H

#include "ultra.h"

/* Pinned code lives in sections the linker script places at fixed addresses. */
#define PINNED(addr) __attribute__((section(".pin." #addr), noinline, noclone, used))

#define SCREEN_W 320
#define SCREEN_H 240

/* Word written by the boot code, at a fixed address (see the linker script). */
#define DEMO_BOOT_MARKER_VALUE 0x4B455354u /* "KEST" */
extern volatile u32 demo_boot_marker;

/* Framebuffers and the depth image at fixed RDRAM addresses (16-bit, 320 x 240). */
#define DEMO_FB0 ((u16 *)0x80300000)
#define DEMO_FB1 ((u16 *)0x80340000)
#define DEMO_ZBUFFER ((u16 *)0x80380000)

/* Depths: model z from -DEPTH_RANGE (far) to DEPTH_RANGE (near). Each thing drawn lies
 * in front of what it may cover, so depth testing keeps the picture that the drawing
 * order gives. The sprites come last, as texture rectangles without depth. */
#define DEPTH_RANGE 1024
#define DEPTH_FLOOR (-512)
#define DEPTH_BANNER (-256)
#define DEPTH_HOOP (-128)
#define DEPTH_PLAYER 0
#define DEPTH_BALL 128
/* The depth image's clear value: the farthest depth, no slope, in both halves. */
#define DEPTH_CLEAR 0xFFFCFFFCu

/* Cartridge layout of the assets the boot code loads by PI DMA. */
#define DEMO_ASSET_ROM 0x00200000u
#define DEMO_TEX_SIZE (32 * 32 * 2)
#define DEMO_TEX_COUNT 2
#define DEMO_ASSET_BYTES (DEMO_TEX_SIZE * DEMO_TEX_COUNT)
extern u16 demo_textures[DEMO_TEX_COUNT][32 * 32];

/* Game state at fixed RDRAM addresses (halfwords), shared with the cheats. */
extern volatile u16 demo_human_mask;
extern volatile u16 demo_game_mode;
extern volatile u16 demo_matchup_codes[4];
extern volatile u16 demo_cheat_flags[22];
extern volatile s16 demo_fire_streak;
extern volatile u16 demo_fire_timer;
/* Words the program's display hooks read at fixed addresses: the display-list write
 * pointer (the next command's address; the next frame's list start between frames) and
 * the camera x, written before the floor is drawn. */
extern struct Gfx *demo_dl;
extern volatile s32 demo_camera_x;
#define GAME_MODE_MATCHUP 1
#define GAME_MODE_MATCH 3
#define CHEAT_BIG_HEAD 0
#define CHEAT_ABA_BALL 6
#define CHEAT_ROOFTOP 7

/* Objects. */
typedef struct DemoObject {
    s32 x, y;       /* centre, pixels (16.16 for the ball's motion below) */
    s32 vx, vy;     /* velocity, 16.16 pixels per frame */
    s32 angle;      /* 0..1023 per turn */
    s32 spin;       /* angle step per frame */
    s32 half_w, half_h;
    s32 left, right; /* screen edges, pixels; the player's cull code reads these */
    u32 color;      /* RGBA8888 shade */
    const u16 *mode; /* the object's mode word (OBJ_MODE_*), read by the display hooks */
    s32 texture;
    u16 mode_word;  /* what `mode` points at */
} DemoObject;

#define OBJ_LEFT_OFFSET 32
#define OBJ_RIGHT_OFFSET 36
#define OBJ_MODE_OFFSET 44
/* Mode word bits: the object is drawn in screen space; it is drawn as sprites (its draw
 * routine draws its panel of sprites rather than a quad). */
#define OBJ_MODE_SCREEN_SPACE 0x400
#define OBJ_MODE_SPRITES 0x1

/* A sprite record, as the sprite dispatcher takes it: the pixel box is
 * (x + x_offset, y + y_offset) to (x + x_offset + width - 1, y + y_offset + height - 1);
 * the whole texture is scaled into it and multiplied by the colour. */
typedef struct DemoSprite {
    u32 color;       /* +0: RGBA8888 */
    s32 texture;     /* +4 */
    u32 reserved[2]; /* +8 */
    u16 reserved16;  /* +16 */
    s16 x, y;        /* +18, +20 */
    s16 x_offset, y_offset; /* +22, +24 */
    u16 width, height;      /* +26, +28 */
    u16 flags;       /* +30: always 0 here (no point or mirrored sprites) */
} DemoSprite;

#define SPRITE_X_OFFSET 18
#define SPRITE_FLAGS_OFFSET 30
#define SPRITE_RECORD_SIZE 32
#define HUD_SPRITES 12

extern DemoObject demo_player;
extern DemoObject demo_ball;
extern DemoObject demo_hoop;
extern DemoObject demo_banner;
extern DemoObject demo_hud;
extern DemoObject demo_tally;
extern DemoSprite demo_hud_sprites[HUD_SPRITES];
extern volatile s32 demo_running;
extern u32 demo_frame_count;
extern u32 demo_seconds;
extern s32 demo_score;
extern s32 demo_baby_mode;
extern OSContPad demo_pads[4];
extern u8 demo_pad_present;

/* Fixed-address functions. */
void demo_matchup_screen(void);
void demo_matchup_code(s32 player);
void demo_idle_spin(void);
void demo_frame_begin(u16 *fb);
void demo_sprite_dispatch(DemoSprite *sprite);
void demo_object_draw(DemoObject *o);
void demo_player_draw(DemoObject *o);
void demo_player_prepare(DemoObject *o);
void demo_floor_draw(void);
void demo_hoop_draw(DemoObject *o);
void demo_banner_draw(DemoObject *o);

/* Context save, restore and stack switch (cooperative processes). */
s32 demo_ctx_save(u32 *buf) __attribute__((returns_twice));
void demo_ctx_restore(u32 *buf, s32 value);
void demo_stack_enter(void *stack_top, void (*entry)(void *), void *arg);

/* Graphics. */
void gfx_init(void);
void gfx_quad(const DemoObject *o, s32 angle, s32 depth);
void gfx_rect(s32 x, s32 y, s32 w, s32 h, u32 color, s32 texture, s32 depth);
void gfx_use_texture(s32 texture);
void gfx_finish_and_submit(OSMesgQueue *sp_q, OSMesgQueue *dp_q);
void gfx_sprite(const DemoSprite *sprite);
void hud_draw(const DemoObject *o);
s32 sin1024(s32 angle);

/* Audio. */
void audio_init(void);
void audio_frame(OSMesgQueue *sp_q);

/* Game. */
void game_init(void);
void game_update(void);
void game_draw(u16 *fb);

/* Support. */
void *memset(void *d, int c, unsigned int n);
void *memcpy(void *d, const void *s, unsigned int n);

#endif
