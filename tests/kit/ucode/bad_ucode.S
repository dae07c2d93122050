# A microcode with a vector operation that the RSP does not define, which UcodeRecomp refuses.
        .set noreorder
        .text
        .word   0x4A0208D2              # vector function 0x12
        break
        nop
