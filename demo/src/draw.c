/* Frame and object draw routines at fixed addresses. */
#include "demo.h"

void gfx_frame_start(u16 *fb);

/* Start of each frame's drawing. */
PINNED(8005643C) void demo_frame_begin(u16 *fb)
{
    gfx_frame_start(fb);
}

/* An object drawn as sprites (its panel, hud_draw) or the ball: a spinning textured
 * quad; red, white and blue with the ABA ball cheat. */
PINNED(8005FFAC) void demo_object_draw(DemoObject *o)
{
    static const u32 aba[3] = { 0xFF4040FF, 0xFFFFFFFF, 0x4060FFFF };
    DemoObject shown;
    if (*o->mode & OBJ_MODE_SPRITES) {
        hud_draw(o);
        return;
    }
    shown = *o;
    shown.x = o->x >> 16;
    shown.y = o->y >> 16;
    if (demo_cheat_flags[CHEAT_ABA_BALL])
        shown.color = aba[(demo_frame_count >> 4) % 3];
    gfx_quad(&shown, o->angle, DEPTH_BALL);
}

/* Screen edges of the player, read by the player's cull code. */
PINNED(80061484) void demo_player_prepare(DemoObject *o)
{
    o->left = o->x - o->half_w;
    o->right = o->x + o->half_w;
}

/* The court: two textured triangles per band, scrolling slowly. */
PINNED(80061594) void demo_floor_draw(void)
{
    s32 band, shift = (demo_frame_count >> 1) & 31;
    for (band = 0; band < 3; band++) {
        u32 color = band == 1 ? 0xC08050FF : 0xA06838FF;
        gfx_rect(-32 + shift, 150 + band * 30, SCREEN_W + 32, 30, color, 0, DEPTH_FLOOR);
    }
}

/* The hoop: a slowly turning quad at a fixed place. */
PINNED(80061BEC) void demo_hoop_draw(DemoObject *o)
{
    gfx_quad(o, o->angle, DEPTH_HOOP);
}

/* The banner: a quad that swings over the court. */
PINNED(8006243C) void demo_banner_draw(DemoObject *o)
{
    DemoObject shown = *o;
    shown.y = o->y + (sin1024(demo_frame_count * 4) >> 13);
    gfx_quad(&shown, sin1024(demo_frame_count * 3) >> 11, DEPTH_BANNER);
}
