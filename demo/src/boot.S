# Entry point of the demo (the cartridge header names it): sets up the boot stack,
# clears .bss, writes the boot marker and runs demo_boot_main.
        .set noreorder
        .set noat

        .section .text.entry, "ax"
        .globl demo_entry
        .type demo_entry, @function
demo_entry:
        move    $s0, $ra
        lui     $sp, %hi(demo_boot_stack_top)
        addiu   $sp, $sp, %lo(demo_boot_stack_top)
        lui     $t0, %hi(__bss_start)
        addiu   $t0, $t0, %lo(__bss_start)
        lui     $t1, %hi(__bss_end)
        addiu   $t1, $t1, %lo(__bss_end)
1:      sltu    $at, $t0, $t1
        beq     $at, $zero, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      lui     $t2, %hi(demo_boot_marker)
        lui     $t3, 0x4B45              # "KEST"
        ori     $t3, $t3, 0x5354
        sw      $t3, %lo(demo_boot_marker)($t2)
        jal     demo_boot_main
        nop
        move    $ra, $s0
        jr      $ra
        nop
        .size demo_entry, . - demo_entry

        .section .bss.boot_stack, "aw", @nobits
        .balign 16
        .space  0x800
demo_boot_stack_top:

# The idle thread's spin loop: a branch to itself at a fixed address, which the
# console OS recognises as the game being idle.
        .section .pin.800555B4, "ax"
        .globl demo_idle_spin
        .type demo_idle_spin, @function
demo_idle_spin:
        b       demo_idle_spin
        nop
        .size demo_idle_spin, . - demo_idle_spin
