# A microcode with a vector multiply, which UcodeRecomp does not translate.
        .set noreorder
        .text
        .word   0x4A0208C0              # vmulf $v3, $v1, $v2
        break
        nop
