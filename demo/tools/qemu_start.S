# Stand-in start-up for running the demo's boot code under qemu-mips (Linux user mode),
# with the image linked 0x70000000 lower than on the console. It maps the memory the
# boot code writes (the boot marker's page and .bss), runs the demo's entry, whose OS
# calls are the demo's own minimal routines, then writes the boot marker word to
# standard output and exits with status 0.
        .set noreorder
        .set noat
        .section .qemu_start, "ax"
        .globl qemu_start
qemu_start:
        addiu   $sp, $sp, -32
        lui     $a0, %hi(__bss_start)    # mmap(.bss, 1 MiB, RW, FIXED | PRIVATE | ANON)
        addiu   $a0, $a0, %lo(__bss_start)
        lui     $a1, 0x10
        li      $a2, 3
        li      $a3, 0x812
        sw      $zero, 16($sp)
        sw      $zero, 20($sp)
        li      $v0, 4090
        syscall
        nop
        jal     demo_entry
        nop
        li      $a0, 1                   # write(1, &demo_boot_marker, 4)
        lui     $a1, %hi(demo_boot_marker)
        addiu   $a1, $a1, %lo(demo_boot_marker)
        li      $a2, 4
        li      $v0, 4004
        syscall
        nop
        li      $a0, 0                   # exit(0)
        li      $v0, 4001
        syscall
        nop
