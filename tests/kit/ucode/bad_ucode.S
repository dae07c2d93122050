# A microcode with a vector load form that the RSP does not have, which UcodeRecomp refuses.
        .set noreorder
        .text
        .word   0xC8016000              # LWC2 form 12
        break
        nop
