// Decoding the few VR4300 instruction classes that the code analysis looks at.
#pragma once

#include <cstdint>

namespace gamemodule {

inline constexpr uint32_t mips_return = 0x03E00008;     // jr ra
inline constexpr uint32_t mips_self_loop = 0x1000FFFF;  // b . (a branch to itself)

constexpr uint32_t mips_opcode(uint32_t w) { return w >> 26; }
constexpr uint32_t mips_rs(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t mips_rt(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t mips_funct(uint32_t w) { return w & 63; }
constexpr uint32_t mips_imm(uint32_t w) { return w & 0xFFFF; }
constexpr int32_t mips_simm(uint32_t w) { return int16_t(w & 0xFFFF); }

constexpr bool is_j(uint32_t w) { return mips_opcode(w) == 2; }
constexpr bool is_jal(uint32_t w) { return mips_opcode(w) == 3; }
constexpr bool is_jr(uint32_t w) { return mips_opcode(w) == 0 && mips_funct(w) == 8; }
constexpr bool is_jalr(uint32_t w) { return mips_opcode(w) == 0 && mips_funct(w) == 9; }
constexpr bool is_lw(uint32_t w) { return mips_opcode(w) == 35; }
constexpr bool is_lui(uint32_t w) { return mips_opcode(w) == 15; }
constexpr bool is_addiu(uint32_t w) { return mips_opcode(w) == 9; }

// BEQ/BNE/BLEZ/BGTZ and their likely forms, the REGIMM branches (with and without link)
// and the coprocessor-1 condition branches.
bool is_conditional_branch(uint32_t w);

// Upper four bits of pc + 4 joined with the 26-bit index shifted left by 2 (J and JAL).
uint32_t jal_target(uint32_t pc, uint32_t w);

// For a conditional branch: true, with target = pc + 4 + simm * 4. False otherwise.
bool branch_target(uint32_t pc, uint32_t w, uint32_t& target);

// Conditional branches, J, JAL, JR and JALR.
bool has_delay_slot(uint32_t w);

}  // namespace gamemodule
