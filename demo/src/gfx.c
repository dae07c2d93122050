/* Display lists and the graphics task. The lists use the command set of the demo's
 * graphics microcode (the same numbering as the game's): G_MTX 0x01, G_MOVEMEM 0x03,
 * G_VTX 0x04, G_SETGEOMETRYMODE 0xB7, G_ENDDL 0xB8, G_SETOTHERMODE_L/_H 0xB9/0xBA,
 * G_TEXTURE 0xBB, G_TRI1 0xBF (vertex slots times 10), G_RDPHALF_2/_1 0xB3/0xB4 (the
 * texture rectangle's texture words); RDP commands and the image commands (0xFD to 0xFF)
 * as the RDP numbers them. Addresses are physical. */
#include "demo.h"

typedef struct Gfx {
    u32 w0, w1;
} Gfx;

typedef struct Vtx {
    s16 x, y, z;
    u16 flag;
    s16 s, t;
    u8 r, g, b, a;
} Vtx;

typedef struct Vp {
    s16 scale[4];
    s16 trans[4];
} Vp;

#define DL_MAX 1024
#define VTX_MAX 256

extern u64 demo_rsp_boot[], demo_rsp_boot_end[];
extern u64 demo_gfx_ucode_text[], demo_gfx_ucode_text_end[];
extern u64 demo_gfx_ucode_data[], demo_gfx_ucode_data_end[];

static Gfx dl_buf[2][DL_MAX] __attribute__((aligned(16)));
static Vtx vtx_buf[2][VTX_MAX] __attribute__((aligned(16)));
static u16 projection[2][32] __attribute__((aligned(16)));
static u16 modelview[32] __attribute__((aligned(16)));
static u64 rsp_stack[0x400 / 8];
static u64 rsp_yield[0xC00 / 8];
static u64 rdp_fifo_size;
static OSTask gfx_task;
static s32 buf_index;
static s32 vtx_count;
static s32 current_texture;
static s32 sprite_state;

/* Viewport: the whole 320 x 240 screen (scale and translation, 2 fraction bits). */
static const Vp viewport __attribute__((aligned(16))) = {
    { SCREEN_W * 2, SCREEN_H * 2, 0x1FF, 0 },
    { SCREEN_W * 2, SCREEN_H * 2, 0x1FF, 0 },
};

/* Quarter-wave sine in 1/65536 steps, 0 to 256 (a quarter of 1024). */
static const u16 sine_quarter[65] = {
    0, 1608, 3216, 4821, 6424, 8022, 9616, 11204, 12785, 14359, 15924, 17479, 19024,
    20557, 22078, 23586, 25080, 26558, 28020, 29466, 30893, 32303, 33692, 35062, 36410,
    37736, 39040, 40320, 41576, 42806, 44011, 45190, 46341, 47464, 48559, 49624, 50660,
    51665, 52639, 53581, 54491, 55368, 56212, 57022, 57798, 58538, 59244, 59914, 60547,
    61145, 61705, 62228, 62714, 63162, 63572, 63944, 64277, 64571, 64827, 65043, 65220,
    65358, 65457, 65516, 65535,
};

/* sin(angle * 2 pi / 1024) in 16.16, by linear steps of 4 over the quarter table. */
s32 sin1024(s32 angle)
{
    s32 a = angle & 1023;
    s32 q = a >> 8;
    s32 i = a & 255;
    s32 v;
    if (q & 1)
        i = 256 - i;
    v = sine_quarter[i >> 2];
    if ((i & 3) && (i >> 2) < 64) {
        s32 next = sine_quarter[(i >> 2) + 1];
        v += ((next - v) * (i & 3)) >> 2;
    }
    return (q & 2) ? -v : v;
}

static inline void gfx_cmd(u32 w0, u32 w1)
{
    Gfx *dl = demo_dl;
    if (dl < &dl_buf[buf_index][DL_MAX - 2]) {
        dl->w0 = w0;
        dl->w1 = w1;
        demo_dl = dl + 1;
    }
}

/* Writes a 16.16 matrix in the console's split layout: integer halves, then fractions. */
static void matrix_store(u16 *m, const s32 v[16])
{
    s32 i;
    for (i = 0; i < 16; i++) {
        m[i] = (u16)((u32)v[i] >> 16);
        m[16 + i] = (u16)((u32)v[i] & 0xFFFF);
    }
}

void gfx_init(void)
{
    /* Orthographic projection of the screen rectangle, y down; model z from -1024 (far)
     * to 1024 (near) maps to 1..-1, so a larger z lies in front. */
    static const s32 ortho[16] = {
        0x10000 / 160, 0, 0, 0,
        0, -(0x10000 / 120), 0, 0,
        0, 0, -(0x10000 / DEPTH_RANGE), 0,
        -0x10000, 0x10000, 0, 0x10000,
    };
    static const s32 identity[16] = {
        0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000,
    };
    matrix_store(modelview, identity);
    matrix_store(projection[0], ortho);
    matrix_store(projection[1], ortho);
    buf_index = 0;
    current_texture = -1;
    demo_dl = dl_buf[0];
}

void gfx_use_texture(s32 texture)
{
    if (texture == current_texture)
        return;
    current_texture = texture;
    gfx_cmd(0xE7000000, 0);                                       /* pipe sync */
    gfx_cmd(0xFD100000, K0_TO_PHYS(demo_textures[texture]));      /* texture image, RGBA16 */
    gfx_cmd(0xF5100000, 0x07000000);                              /* load tile */
    gfx_cmd(0xE6000000, 0);                                       /* load sync */
    gfx_cmd(0xF3000000, 0x073FF100);                              /* load block 1024 texels */
    gfx_cmd(0xE7000000, 0);
    gfx_cmd(0xF5101000, 0x00014050);                              /* render tile 32 x 32, wrap */
    gfx_cmd(0xF2000000, 0x0007C07C);                              /* tile size */
}

/* Starts a frame's display list: depth image and its clear, colour image and its clear,
 * render state, projection. The write pointer already holds the list's start. */
void gfx_frame_start(u16 *fb)
{
    u32 fill;
    u32 tint = demo_cheat_flags[CHEAT_ROOFTOP] ? 0x18C7u : 0x0843u;
    demo_dl = dl_buf[buf_index];
    vtx_count = 0;
    current_texture = -1;
    sprite_state = 0;
    fill = (tint << 1) | 1;
    gfx_cmd(0xE7000000, 0);
    gfx_cmd(0xFE000000, K0_TO_PHYS(DEMO_ZBUFFER));                /* depth image */
    gfx_cmd(0xFF10013F, K0_TO_PHYS(DEMO_ZBUFFER));                /* clear it as a colour image */
    gfx_cmd(0xED000000, 0x005003C0);                              /* scissor 320 x 240 */
    gfx_cmd(0xBA001402, 0x00300000);                              /* fill cycle */
    gfx_cmd(0xF7000000, DEPTH_CLEAR);                             /* farthest depth */
    gfx_cmd(0xF64FC3BC, 0);                                       /* fill (0,0)-(319,239) */
    gfx_cmd(0xE7000000, 0);
    gfx_cmd(0xFF10013F, K0_TO_PHYS(fb));                          /* colour image 320 wide */
    gfx_cmd(0xF7000000, (fill << 16) | fill);                     /* background colour */
    gfx_cmd(0xF64FC3BC, 0);
    gfx_cmd(0xE7000000, 0);
    gfx_cmd(0xBA001402, 0x00000000);                              /* one cycle */
    gfx_cmd(0xB900031D, 0x0F0A4030);                              /* opaque surface, Z compare and update */
    gfx_cmd(0xFC121824, 0xFF33FFFF);                              /* texel x shade */
    gfx_cmd(0xB7000000, 0x00000205);                              /* Z buffer, shade, smooth */
    gfx_cmd(0xBB000001, 0xFFFFFFFF);                              /* texturing on, tile 0 */
    gfx_cmd(0x03800010, K0_TO_PHYS(&viewport));                   /* viewport */
    gfx_cmd(0x01030040, K0_TO_PHYS(projection[buf_index]));       /* load projection */
    gfx_cmd(0x01020040, K0_TO_PHYS(modelview));                   /* load model view */
}

static void gfx_emit_quad(const s32 xs[4], const s32 ys[4], s32 depth, u32 color)
{
    static const s16 st[4][2] = { { 0, 0 }, { 32 << 5, 0 }, { 32 << 5, 32 << 5 }, { 0, 32 << 5 } };
    Vtx *v;
    s32 i;
    if (vtx_count + 4 > VTX_MAX)
        return;
    v = &vtx_buf[buf_index][vtx_count];
    for (i = 0; i < 4; i++) {
        v[i].x = (s16)xs[i];
        v[i].y = (s16)ys[i];
        v[i].z = (s16)depth;
        v[i].flag = 0;
        v[i].s = st[i][0];
        v[i].t = st[i][1];
        v[i].r = (u8)(color >> 24);
        v[i].g = (u8)(color >> 16);
        v[i].b = (u8)(color >> 8);
        v[i].a = (u8)color;
    }
    vtx_count += 4;
    gfx_cmd(0x04300040, K0_TO_PHYS(v));                           /* 4 vertices into 0..3 */
    gfx_cmd(0xBF000000, 0x00000A14);                              /* triangle 0-1-2 */
    gfx_cmd(0xBF000000, 0x0000141E);                              /* triangle 0-2-3 */
}

/* A quad centred on the object, turned by angle (0..1023 per turn). */
void gfx_quad(const DemoObject *o, s32 angle, s32 depth)
{
    static const s32 cx[4] = { -1, 1, 1, -1 };
    static const s32 cy[4] = { -1, -1, 1, 1 };
    s32 xs[4], ys[4], i;
    s32 c = sin1024(angle + 256), s = sin1024(angle);
    gfx_use_texture(o->texture);
    for (i = 0; i < 4; i++) {
        s32 dx = cx[i] * o->half_w, dy = cy[i] * o->half_h;
        xs[i] = o->x + ((dx * c - dy * s) >> 16);
        ys[i] = o->y + ((dx * s + dy * c) >> 16);
    }
    gfx_emit_quad(xs, ys, depth, o->color);
}

void gfx_rect(s32 x, s32 y, s32 w, s32 h, u32 color, s32 texture, s32 depth)
{
    s32 xs[4] = { x, x + w, x + w, x };
    s32 ys[4] = { y, y, y + h, y + h };
    gfx_use_texture(texture);
    gfx_emit_quad(xs, ys, depth, color);
}

/* A sprite as a texture rectangle (one cycle, so the box's right and bottom edges are
 * not drawn): the whole texture scaled into the box and multiplied by the sprite's
 * colour, without depth. A sprite wholly left or right of the screen is not drawn, one
 * across the screen's left or right edge is clipped there; the box must lie within the
 * screen's rows and be at least 2 pixels wide and high. */
void gfx_sprite(const DemoSprite *r)
{
    s32 left = r->x + r->x_offset, top = r->y + r->y_offset;
    s32 right = left + r->width, bottom = top + r->height;
    u32 dsdx, dtdy, s = 0;
    if (r->width < 2 || r->height < 2 || right <= 0 || left >= SCREEN_W || top < 0 || bottom > SCREEN_H)
        return;
    dsdx = (32u << 10) / r->width;                                /* 5.10 texels per pixel */
    dtdy = (32u << 10) / r->height;
    if (left < 0) {
        s = ((u32)-left * dsdx) >> 5;                             /* 10.5 */
        left = 0;
    }
    if (right > SCREEN_W)
        right = SCREEN_W;
    if (!sprite_state) {
        sprite_state = 1;
        gfx_cmd(0xE7000000, 0);
        gfx_cmd(0xB900031D, 0x0F0A4000);                          /* opaque surface, no Z */
        gfx_cmd(0xFC119623, 0xFF2FFFFF);                          /* texel x primitive */
    }
    gfx_use_texture(r->texture);
    gfx_cmd(0xFA000000, r->color);                                /* primitive colour */
    gfx_cmd(0xE4000000 | ((u32)right << 14) | ((u32)bottom << 2), /* lower right, 10.2 */
            ((u32)left << 14) | ((u32)top << 2));                 /* tile 0, upper left */
    gfx_cmd(0xB4000000, s << 16);                                 /* s, t (10.5) */
    gfx_cmd(0xB3000000, (dsdx << 16) | dtdy);                     /* steps (5.10) */
}

/* The player's quad; called by the player's draw routine once it passed the cull. */
void gfx_player_quad(DemoObject *o)
{
    gfx_quad(o, o->angle, DEPTH_PLAYER);
}

void gfx_finish_and_submit(OSMesgQueue *sp_q, OSMesgQueue *dp_q)
{
    OSMesg m;
    Gfx *start = dl_buf[buf_index];
    Gfx *end;
    gfx_cmd(0xE9000000, 0);                                       /* full sync */
    end = demo_dl;
    end->w0 = 0xB8000000;                                         /* end */
    end->w1 = 0;
    demo_dl = ++end;

    gfx_task.type = M_GFXTASK;
    gfx_task.flags = 0;
    gfx_task.ucode_boot = demo_rsp_boot;
    gfx_task.ucode_boot_size = (u32)((u8 *)demo_rsp_boot_end - (u8 *)demo_rsp_boot);
    gfx_task.ucode = demo_gfx_ucode_text;
    gfx_task.ucode_size = (u32)((u8 *)demo_gfx_ucode_text_end - (u8 *)demo_gfx_ucode_text);
    gfx_task.ucode_data = demo_gfx_ucode_data;
    gfx_task.ucode_data_size = (u32)((u8 *)demo_gfx_ucode_data_end - (u8 *)demo_gfx_ucode_data);
    gfx_task.dram_stack = rsp_stack;
    gfx_task.dram_stack_size = sizeof(rsp_stack);
    gfx_task.output_buff = NULL;
    gfx_task.output_buff_size = &rdp_fifo_size;
    gfx_task.data_ptr = (u64 *)start;
    gfx_task.data_size = (u32)((u8 *)end - (u8 *)start);
    gfx_task.yield_data_ptr = rsp_yield;
    gfx_task.yield_data_size = sizeof(rsp_yield);

    osWritebackDCacheAll();
    osSpTaskLoad(&gfx_task);
    osSpTaskStartGo(&gfx_task);
    osRecvMesg(sp_q, &m, OS_MESG_BLOCK);
    osRecvMesg(dp_q, &m, OS_MESG_BLOCK);
    /* The next frame's list starts here: the frame-begin hook reads it. */
    buf_index ^= 1;
    demo_dl = dl_buf[buf_index];
}
