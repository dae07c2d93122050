# A test microcode: reads a 32-byte block by DMA from the task's data pointer, sums its
# first eight halfwords through a JAL'd subroutine, runs the vector operations UcodeRecomp
# supports, writes 64 bytes of results back by DMA, raises signal 2 and breaks.
# Vector instructions are spelled as words (the assembler knows no RSP vector unit).
        .set noreorder
        .set noat
        .text
start:
        lw      $8, 0xFF0($0)           # task data_ptr
        ori     $9, $0, 0x100
        mtc0    $9, $0                  # SP_MEM_ADDR
        mtc0    $8, $1                  # SP_DRAM_ADDR
        ori     $10, $0, 31
        mtc0    $10, $2                 # 32 bytes in
1:      mfc0    $11, $6
        bne     $11, $0, 1b
        nop
        ori     $13, $0, 0x100
        ori     $14, $0, 8
        or      $12, $0, $0
2:      jal     add_half
        addiu   $14, $14, -1
        bne     $14, $0, 2b
        addiu   $13, $13, 2
        sw      $12, 0x200($0)
        .word   0xC9212000              # lqv  $v1[0], 0x00($9)
        .word   0xC9222001              # lqv  $v2[0], 0x10($9)
        .word   0x4A0208D0              # vadd $v3, $v1, $v2
        .word   0x4A42092C              # vxor $v4, $v1, $v2[0q]
        .word   0x4B620951              # vsub $v5, $v1, $v2[3]
        ori     $9, $0, 0x200
        .word   0xE9232001              # sqv  $v3[0], 0x10($9)
        .word   0xE9242002              # sqv  $v4[0], 0x20($9)
        .word   0xE9252003              # sqv  $v5[0], 0x30($9)
        .word   0x480F1A00              # mfc2 $15, $v3[4]
        sw      $15, 0x20C($0)
        sh      $14, 0x208($0)
        sb      $13, 0x20A($0)
        mtc0    $9, $0
        addiu   $15, $8, 0x40
        mtc0    $15, $1
        ori     $10, $0, 63
        mtc0    $10, $3                 # 64 bytes out
        ori     $9, $0, 0x4000
        mtc0    $9, $4                  # set signal 2
        break
        nop

add_half:
        lh      $15, 0($13)
        jr      $31
        addu    $12, $12, $15
