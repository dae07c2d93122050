/* The game: a player, a bouncing ball, a hoop and a banner; the ball's motion runs as
 * a cooperative process on its own stack. */
#include "demo.h"

_Static_assert(__builtin_offsetof(DemoObject, left) == OBJ_LEFT_OFFSET, "player cull reads left here");
_Static_assert(__builtin_offsetof(DemoObject, right) == OBJ_RIGHT_OFFSET, "player cull reads right here");
_Static_assert(__builtin_offsetof(DemoObject, mode) == OBJ_MODE_OFFSET, "display hooks read the mode here");
_Static_assert(__builtin_offsetof(DemoSprite, x) == SPRITE_X_OFFSET, "display hooks read x here");
_Static_assert(__builtin_offsetof(DemoSprite, flags) == SPRITE_FLAGS_OFFSET, "display hooks read flags here");
_Static_assert(sizeof(DemoSprite) == SPRITE_RECORD_SIZE, "sprite records are 32 bytes");

DemoObject demo_player;
DemoObject demo_ball;
DemoObject demo_hoop;
DemoObject demo_banner;
DemoObject demo_hud;   /* the score pips and the clock, in screen space */
DemoObject demo_tally; /* the bounce counter and the blinker at the court's near edge */
DemoSprite demo_hud_sprites[HUD_SPRITES];
volatile s32 demo_running = 1;
u32 demo_frame_count;
s32 demo_score;
s32 demo_baby_mode;

static u32 root_save[12];
static u32 ball_save[12];
static s32 ball_started;
static u64 ball_stack[0x1000 / 8];
static s32 bounce_count;
static u16 last_buttons;

/* Matchup codes of the demo, one decimal digit per nibble. */
#define CODE_BABY_MODE 0x0025

static void object_set(DemoObject *o, s32 x, s32 y, s32 hw, s32 hh, u32 color, s32 tex)
{
    memset(o, 0, sizeof(*o));
    o->x = x;
    o->y = y;
    o->half_w = hw;
    o->half_h = hh;
    o->color = color;
    o->texture = tex;
    o->mode = &o->mode_word;
}

/* The matchup screen: every human player's (demo_human_mask) matchup code goes through
 * the code handler, then the match starts. */
PINNED(80048E60) void demo_matchup_screen(void)
{
    s32 i;
    demo_game_mode = GAME_MODE_MATCHUP;
    for (i = 0; i < 4; i++) {
        if (demo_human_mask & (1 << i))
            demo_matchup_code(i);
    }
    demo_game_mode = GAME_MODE_MATCH;
}

/* Applies one player's matchup code. */
PINNED(80048F70) void demo_matchup_code(s32 player)
{
    if (demo_matchup_codes[player & 3] == CODE_BABY_MODE)
        demo_baby_mode = 1;
}

/* The ball's process: one step of motion per frame, then back to the game thread. */
static void ball_process(void *arg)
{
    (void)arg;
    while (demo_running) {
        demo_ball.vy += 0x3000; /* gravity */
        demo_ball.x += demo_ball.vx;
        demo_ball.y += demo_ball.vy;
        if (demo_ball.x < (16 << 16) || demo_ball.x > ((SCREEN_W - 16) << 16)) {
            demo_ball.vx = -demo_ball.vx;
            demo_ball.x += demo_ball.vx;
            bounce_count++;
        }
        if (demo_ball.y > (200 << 16)) {
            demo_ball.y = 200 << 16;
            demo_ball.vy = -0x50000;
            bounce_count++;
        }
        demo_ball.angle += demo_ball.spin;
        if (demo_ctx_save(ball_save) == 0)
            demo_ctx_restore(root_save, 1);
    }
}

static void run_ball_process(void)
{
    if (demo_ctx_save(root_save) == 0) {
        if (!ball_started) {
            ball_started = 1;
            demo_stack_enter(&ball_stack[sizeof(ball_stack) / 8], ball_process, NULL);
        } else {
            demo_ctx_restore(ball_save, 1);
        }
    }
}

s32 game_bounces(void)
{
    return bounce_count;
}

void game_init(void)
{
    object_set(&demo_player, 160, 170, 16, 24, 0xFFE0C0FF, 1);
    object_set(&demo_ball, 60 << 16, 80 << 16, 10, 10, 0xFF9030FF, 1);
    demo_ball.vx = 0x18000;
    demo_ball.spin = 9;
    object_set(&demo_hoop, 280, 70, 20, 12, 0xF04020FF, 0);
    demo_hoop.spin = 2;
    object_set(&demo_banner, 160, 28, 70, 12, 0x40C0FFFF, 0);
    object_set(&demo_hud, 0, 0, 0, 0, 0, 1);
    demo_hud.mode_word = OBJ_MODE_SPRITES | OBJ_MODE_SCREEN_SPACE;
    object_set(&demo_tally, 0, 0, 0, 0, 0, 1);
    demo_tally.mode_word = OBJ_MODE_SPRITES;
    demo_human_mask = demo_pad_present & 0xF;
    demo_matchup_screen();
    if (demo_baby_mode) {
        demo_player.half_w /= 2;
        demo_player.half_h /= 2;
    }
}

void game_update(void)
{
    const OSContPad *pad = &demo_pads[0];
    s32 speed = (pad->button & CONT_B) ? 4 : 2;
    if (pad->button & CONT_LEFT)
        demo_player.x -= speed;
    if (pad->button & CONT_RIGHT)
        demo_player.x += speed;
    demo_player.x += pad->stick_x / 16;
    demo_player.y -= pad->stick_y / 16;
    if (demo_player.x < -40)
        demo_player.x = -40;
    if (demo_player.x > SCREEN_W + 40)
        demo_player.x = SCREEN_W + 40;
    if (demo_player.y < 40)
        demo_player.y = 40;
    if (demo_player.y > 210)
        demo_player.y = 210;
    demo_player.angle = (pad->button & CONT_Z) ? demo_player.angle + 16 : 0;
    demo_player.half_h = (demo_cheat_flags[CHEAT_BIG_HEAD] & 1) ? 34 : (demo_baby_mode ? 12 : 24);
    /* START goes back through the matchup screen. */
    if (pad->button & ~last_buttons & CONT_START) {
        demo_human_mask = demo_pad_present & 0xF;
        demo_matchup_screen();
    }
    last_buttons = pad->button;

    run_ball_process();

    demo_hoop.angle += demo_hoop.spin;
    if ((demo_ball.x >> 16) > 262 && (demo_ball.x >> 16) < 298 && (demo_ball.y >> 16) < 80 &&
        demo_ball.vy > 0)
        demo_score++;
    demo_frame_count++;
}

void game_draw(u16 *fb)
{
    demo_frame_begin(fb);
    demo_camera_x = demo_player.x - SCREEN_W / 2;
    demo_floor_draw();
    demo_banner_draw(&demo_banner);
    demo_hoop_draw(&demo_hoop);
    demo_player_draw(&demo_player);
    demo_object_draw(&demo_ball);
    demo_object_draw(&demo_hud);
    demo_object_draw(&demo_tally);
}

/* Sprite kinds: size (square, pixels) and colour. */
static const u32 sprite_colors[4] = { 0xFFFFFFFF, 0xFFD040FF, 0x60FF60FF, 0xFF6060FF };
static const s32 sprite_sizes[4] = { 6, 8, 10, 4 };

/* Fills sprite record i for a sprite of the kind whose box starts at (left, top): the
 * record holds the box's centre and the offsets from it to the corner. */
static DemoSprite *hud_sprite(s32 i, s32 kind, s32 left, s32 top)
{
    DemoSprite *r = &demo_hud_sprites[i];
    s32 k = kind & 3, half = sprite_sizes[k] / 2;
    memset(r, 0, sizeof(*r));
    r->color = sprite_colors[k];
    r->texture = 1;
    r->x = (s16)(left + half);
    r->y = (s16)(top + half);
    r->x_offset = (s16)-half;
    r->y_offset = (s16)-half;
    r->width = (u16)sprite_sizes[k];
    r->height = (u16)sprite_sizes[k];
    return r;
}

/* A sprite object's sprites, each through the sprite dispatcher: the screen-space HUD
 * (four score pips, six clock bits) or the tally (the bounce counter, the blinker). */
void __attribute__((noinline)) hud_draw(const DemoObject *o)
{
    if (*o->mode & OBJ_MODE_SCREEN_SPACE) {
        s32 s = demo_score;
        s32 t = (s32)(demo_seconds & 63);
        demo_sprite_dispatch(hud_sprite(0, (s & 1) ? 1 : 0, 8, 8));
        demo_sprite_dispatch(hud_sprite(1, (s & 2) ? 1 : 0, 16, 8));
        demo_sprite_dispatch(hud_sprite(2, (s & 4) ? 1 : 0, 24, 8));
        demo_sprite_dispatch(hud_sprite(3, (s & 8) ? 1 : 0, 32, 8));
        demo_sprite_dispatch(hud_sprite(4, (t & 1) ? 2 : 0, 260, 8));
        demo_sprite_dispatch(hud_sprite(5, (t & 2) ? 2 : 0, 270, 8));
        demo_sprite_dispatch(hud_sprite(6, (t & 4) ? 2 : 0, 280, 8));
        demo_sprite_dispatch(hud_sprite(7, (t & 8) ? 2 : 0, 290, 8));
        demo_sprite_dispatch(hud_sprite(8, (t & 16) ? 2 : 0, 300, 8));
        demo_sprite_dispatch(hud_sprite(9, (t & 32) ? 2 : 0, 310, 8));
    } else {
        demo_sprite_dispatch(hud_sprite(10, 3, 8 + (bounce_count & 63) * 4, 226));
        demo_sprite_dispatch(hud_sprite(11, (demo_frame_count & 32) ? 3 : 0, 156, 226));
    }
}
