# Draw routines with a fixed layout: the sprite dispatcher and the player's draw
# routine with its screen cull.
        .set noreorder
        .set noat

# demo_sprite_dispatch(sprite): draws the sprite record (DemoSprite) at a0. Its only
# return sits at the end of its fixed-size body.
        .section .pin.8005B770, "ax"
        .globl demo_sprite_dispatch
        .type demo_sprite_dispatch, @function
demo_sprite_dispatch:
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        jal     gfx_sprite
        nop
        lw      $ra, 0x14($sp)
        b       .Lsprite_return
        nop
        .org    0x8005C140 - 0x8005B770
.Lsprite_return:
        jr      $ra
        addiu   $sp, $sp, 0x18
        .size demo_sprite_dispatch, . - demo_sprite_dispatch

# demo_player_draw(object): computes the player's screen edges, skips the draw when
# the player lies wholly left or right of the screen, else emits its quad.
        .section .pin.800606D4, "ax"
        .globl demo_player_draw
        .type demo_player_draw, @function
demo_player_draw:
        addiu   $sp, $sp, -0xA0
        sw      $ra, 0x9C($sp)
        sw      $a0, 0xA0($sp)
        jal     demo_player_prepare
        nop
        lw      $ra, 0x9C($sp)
        lw      $t0, 0xA0($sp)
        b       .Lplayer_cull
        nop
        .org    0x80060AC0 - 0x800606D4
.Lplayer_cull:
        addiu   $t6, $t0, 36             # &object->right
        addiu   $t8, $t0, 32             # &object->left
        lw      $t9, 0($t6)              # 0x80060AC8
        nop
        bltz    $t9, .Lplayer_return     # 0x80060AD0: right edge left of the screen
        nop
        lw      $t7, 0($t8)              # 0x80060AD8
        nop
        slti    $at, $t7, 320            # 0x80060AE0
        beq     $at, $zero, .Lplayer_return  # 0x80060AE4: left edge right of the screen
        nop
        lw      $a0, 0xA0($sp)           # 0x80060AEC
        jal     gfx_player_quad
        nop
        lw      $ra, 0x9C($sp)
        b       .Lplayer_return
        nop
        .org    0x80061478 - 0x800606D4
.Lplayer_return:
        addiu   $sp, $sp, 0xA0           # 0x80061478
        jr      $ra
        nop
        .size demo_player_draw, . - demo_player_draw
