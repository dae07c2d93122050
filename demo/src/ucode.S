# The demo's own RSP microcode: a boot stub, a graphics microcode (the program draws
# graphics tasks itself, so its code only has to identify it) and a small audio
# microcode that synthesises a square wave. RSP code sees the task record at DMEM
# 0xFC0 (data_ptr at 0xFF0, data_size at 0xFF4) and its data segment at DMEM 0.
        .set noreorder
        .set noat

        .section .ucode.gfx, "a"
        .balign 16
        .globl demo_rsp_boot, demo_rsp_boot_end
demo_rsp_boot:
        break
        nop
        nop
        nop
demo_rsp_boot_end:

        .balign 16
        .globl demo_gfx_ucode_text, demo_gfx_ucode_text_end
demo_gfx_ucode_text:
        lw      $8, 0xFF0($0)            # display list
        lw      $9, 0xFF4($0)            # its size
        ori     $10, $0, 0
        mtc0    $10, $0
        break
        nop
        .balign 16
demo_gfx_ucode_text_end:

        .balign 16
        .globl demo_gfx_ucode_data, demo_gfx_ucode_data_end
demo_gfx_ucode_data:
        .ascii  "KestruneDemo graphics microcode 1.0"
        .space  0x40 - (. - demo_gfx_ucode_data), 0
demo_gfx_ucode_data_end:

# Audio microcode. Parameter block at data_ptr (16 bytes): output RDRAM address,
# stereo frame count (1 to 704), phase (16.16), step << 16 | volume. Writes frame count
# 16-bit stereo samples of a square wave to the output.
        .section .ucode.audio_text, "a"
        .globl demo_audio_ucode_text, demo_audio_ucode_text_end
demo_audio_ucode_text:
        lw      $8, 0xFF0($0)            # parameter block
        ori     $9, $0, 0x200
        mtc0    $9, $0                   # SP_MEM_ADDR
        mtc0    $8, $1                   # SP_DRAM_ADDR
        ori     $10, $0, 15
        mtc0    $10, $2                  # SP_RD_LEN: 16 bytes in
1:      mfc0    $11, $6                  # SP_DMA_BUSY
        bne     $11, $0, 1b
        nop
        lw      $16, 0x200($0)           # output address
        lw      $17, 0x204($0)           # frame count
        lw      $18, 0x208($0)           # phase
        lw      $19, 0x20C($0)           # step, volume
        beq     $17, $0, 5f
        srl     $20, $19, 16
        andi    $21, $19, 0xFFFF
        subu    $22, $0, $21
        ori     $12, $0, 0x400           # output cursor in DMEM
        or      $13, $17, $0
2:      andi    $14, $18, 0x8000
        beq     $14, $0, 3f
        or      $15, $22, $0
        or      $15, $21, $0
3:      sh      $15, 0($12)
        sh      $15, 2($12)
        addu    $18, $18, $20
        addiu   $13, $13, -1
        bne     $13, $0, 2b
        addiu   $12, $12, 4
        ori     $9, $0, 0x400
        mtc0    $9, $0
        mtc0    $16, $1
        sll     $10, $17, 2
        addiu   $10, $10, -1
        mtc0    $10, $3                  # SP_WR_LEN: samples out
4:      mfc0    $11, $6
        bne     $11, $0, 4b
        nop
5:      break
        nop
        .balign 16
demo_audio_ucode_text_end:

        .section .ucode.audio_data, "a"
        .globl demo_audio_ucode_data, demo_audio_ucode_data_end
demo_audio_ucode_data:
        .ascii  "KestruneDemo audio microcode 1.0"
        .balign 16, 0
demo_audio_ucode_data_end:
