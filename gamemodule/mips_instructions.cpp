#include "gamemodule/mips_instructions.h"

namespace gamemodule {

bool is_conditional_branch(uint32_t w) {
    uint32_t op = mips_opcode(w);
    if (op >= 4 && op <= 7) return true;    // beq bne blez bgtz
    if (op >= 20 && op <= 23) return true;  // beql bnel blezl bgtzl
    if (op == 1) {
        uint32_t rt = mips_rt(w);
        return rt <= 3 || (rt >= 16 && rt <= 19);  // bltz bgez bltzl bgezl and the -al forms
    }
    if (op == 17) return mips_rs(w) == 8;  // bc1f bc1t bc1fl bc1tl
    return false;
}

uint32_t jal_target(uint32_t pc, uint32_t w) {
    return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
}

bool branch_target(uint32_t pc, uint32_t w, uint32_t& target) {
    if (!is_conditional_branch(w)) return false;
    target = pc + 4 + uint32_t(mips_simm(w)) * 4u;
    return true;
}

bool has_delay_slot(uint32_t w) {
    return is_conditional_branch(w) || is_j(w) || is_jal(w) || is_jr(w) || is_jalr(w);
}

}  // namespace gamemodule
