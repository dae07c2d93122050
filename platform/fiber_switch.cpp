// The x86-64 stack switch under the fiber layer.
//
// A suspended context is a small frame on its own stack, with the stack pointer pointing
// at its lowest word:
//
//   +0   MXCSR (4 bytes), x87 control word (2 bytes), 2 bytes unused
//   +8   r15
//   +16  r14
//   +24  r13
//   +32  r12
//   +40  rbx
//   +48  rbp
//   +56  address to resume at
//
// The frame of a new fiber resumes at `kestrune_fiber_entry` with the entry function in
// r12 and its argument in r13.
#include "platform/fiber_switch.h"

#include <cstdint>
#include <cstring>

#if !defined(__x86_64__)
#error "the fiber stack switch is written for x86-64"
#endif

extern "C" void kestrune_fiber_entry();

__asm__(R"(
    .text
    .p2align 4
    .globl kestrune_fiber_stack_switch
    .hidden kestrune_fiber_stack_switch
    .type kestrune_fiber_stack_switch, @function
kestrune_fiber_stack_switch:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    # From here on the stack is the resumed context's; its frame has the same layout,
    # so the unwind rules above describe it as well.
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r15
    popq %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r14
    popq %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r13
    popq %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r12
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    popq %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbp
    ret
    .cfi_endproc
    .size kestrune_fiber_stack_switch, .-kestrune_fiber_stack_switch

    # First code of a new fiber, reached by the switch's return. The stack is 16-byte
    # aligned here, so it is at the call as the calling convention wants. There is no
    # caller: the return address column is undefined, which ends every unwind (exception
    # search, backtrace) at this frame.
    .p2align 4
    .globl kestrune_fiber_entry
    .hidden kestrune_fiber_entry
    .type kestrune_fiber_entry, @function
kestrune_fiber_entry:
    .cfi_startproc
    .cfi_undefined %rip
    movq %r13, %rdi
    callq *%r12
    ud2
    .cfi_endproc
    .size kestrune_fiber_entry, .-kestrune_fiber_entry
)");

namespace platform {

void* fiber_stack_prepare(void* stack_top, FiberEntry entry, void* argument) {
    unsigned int mxcsr = 0;
    unsigned short x87_control = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(x87_control));
    // Sixteen bytes of zeros stay above the frame; the entry's stack pointer, just past
    // the frame, is 16-byte aligned.
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(stack_top) & ~std::uintptr_t{15};
    auto* frame = reinterpret_cast<std::uint64_t*>(top - 16 - 8 * 8);
    std::memset(frame, 0, 8 * 8 + 16);
    frame[0] = static_cast<std::uint64_t>(mxcsr) | (static_cast<std::uint64_t>(x87_control) << 32);
    frame[3] = reinterpret_cast<std::uintptr_t>(argument);  // r13
    frame[4] = reinterpret_cast<std::uintptr_t>(entry);     // r12
    frame[6] = 0;                                           // rbp: end of the frame chain
    frame[7] = reinterpret_cast<std::uintptr_t>(&kestrune_fiber_entry);
    return frame;
}

} // namespace platform
