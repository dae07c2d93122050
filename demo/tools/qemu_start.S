# Stand-in start-up for running the demo's code under qemu-mips (Linux user mode), with
# the image linked 0x70000000 lower than on the console (qemu cannot map addresses from
# 0x80000000 up). It maps the memory the game writes above the image, runs the demo's
# entry (whose OS calls are the demo's own minimal routines), writes the boot marker word
# to standard output, then runs FRAMES frames of the game without waiting for anything.
# osSpTaskStartGo is replaced here: it writes each task record (64 bytes) followed by the
# task's data (data_size bytes from data_ptr) to standard output. After each frame follow
# the ball's object record (44 bytes), the display-list write pointer as it was when the
# frame's drawing began (4 bytes) and the camera x (4 bytes).
        .set noreorder
        .set noat

        FRAMES = 3

        .macro SYS number
        li      $v0, \number
        syscall
        nop
        .endm

        .section .qemu_start, "ax"
        .globl qemu_start
qemu_start:
        addiu   $sp, $sp, -64
        lui     $a0, 0x100A              # mmap(0x100A4000, 1 MiB, RW, FIXED | PRIVATE | ANON)
        ori     $a0, $a0, 0x4000
        lui     $a1, 0x10
        li      $a2, 3
        li      $a3, 0x812
        sw      $zero, 16($sp)
        sw      $zero, 20($sp)
        SYS     4090
        move    $s1, $sp                 # the entry leaves sp on its boot stack
        jal     demo_entry
        nop
        move    $sp, $s1
        li      $a0, 1                   # write(1, &demo_boot_marker, 4)
        lui     $a1, %hi(demo_boot_marker)
        addiu   $a1, $a1, %lo(demo_boot_marker)
        li      $a2, 4
        SYS     4004

        jal     gfx_init
        nop
        jal     game_init
        nop
        li      $s0, FRAMES
1:      jal     game_update
        nop
        addiu   $a0, $sp, 24             # a message queue nobody looks at
        jal     audio_frame
        nop
        lui     $t0, %hi(demo_dl)        # the write pointer where the frame begins
        lw      $t0, %lo(demo_dl)($t0)
        sw      $t0, 56($sp)
        lui     $a0, 0x1030              # the first framebuffer
        jal     game_draw
        nop
        addiu   $a0, $sp, 24
        addiu   $a1, $sp, 24
        jal     gfx_finish_and_submit
        nop
        li      $a0, 1                   # write(1, &demo_ball, 44)
        lui     $a1, %hi(demo_ball)
        addiu   $a1, $a1, %lo(demo_ball)
        li      $a2, 44
        SYS     4004
        li      $a0, 1                   # write(1, the saved write pointer, 4)
        addiu   $a1, $sp, 56
        li      $a2, 4
        SYS     4004
        li      $a0, 1                   # write(1, &demo_camera_x, 4)
        lui     $a1, %hi(demo_camera_x)
        addiu   $a1, $a1, %lo(demo_camera_x)
        li      $a2, 4
        SYS     4004
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 1b
        nop

        li      $a0, 0                   # exit(0)
        SYS     4001

        .globl osSpTaskStartGo
osSpTaskStartGo:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a0, 24($sp)
        move    $a1, $a0                 # write(1, task, 64)
        li      $a0, 1
        li      $a2, 64
        SYS     4004
        lw      $t0, 24($sp)             # write(1, data_ptr, data_size)
        lw      $a1, 0x30($t0)
        lw      $a2, 0x34($t0)
        li      $a0, 1
        SYS     4004
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32
