// Fields of a MIPS (VR4300) instruction word.
#pragma once

#include <cstdint>

namespace guestrecomp {

// Holds the raw word and cuts fields out of it on demand, so there is no decoded state to keep in
// step. The fields overlap: rd, sa and funct share their bits with imm, and target26 covers
// everything below the opcode. Check op() first to know which of them mean anything.
struct MipsInstruction {
    uint32_t word = 0;

    uint32_t op() const { return word >> 26; }
    uint32_t rs() const { return (word >> 21) & 31; }
    uint32_t rt() const { return (word >> 16) & 31; }
    uint32_t rd() const { return (word >> 11) & 31; }
    uint32_t sa() const { return (word >> 6) & 31; }
    uint32_t funct() const { return word & 63; }
    uint32_t imm() const { return word & 0xFFFF; }
    // The cast to int16_t extends the sign: 0xFFFC reads as -4 here but as 65532 through imm().
    // Address offsets and ADDIU need this form, ORI and ANDI the other.
    int32_t simm() const { return static_cast<int16_t>(word & 0xFFFF); }
    uint32_t target26() const { return word & 0x03FFFFFF; }
    // Floating-point fields.
    uint32_t fmt() const { return rs(); }
    // Floating-point instructions reuse the integer field positions, so these are aliases; note
    // that fs is rd and fd is sa, not rs and rd.
    uint32_t ft() const { return rt(); }
    uint32_t fs() const { return rd(); }
    uint32_t fd() const { return sa(); }
};

namespace op {
// Values of op(), the top six bits. SPECIAL, REGIMM and COP1 are groups, in which another field
// selects the operation.
constexpr uint32_t SPECIAL = 0, REGIMM = 1, J = 2, JAL = 3, BEQ = 4, BNE = 5, BLEZ = 6, BGTZ = 7,
                   ADDI = 8, ADDIU = 9, SLTI = 10, SLTIU = 11, ANDI = 12, ORI = 13, XORI = 14,
                   LUI = 15, COP0 = 16, COP1 = 17, BEQL = 20, BNEL = 21, BLEZL = 22, BGTZL = 23,
                   DADDI = 24, DADDIU = 25, LDL = 26, LDR = 27, LB = 32, LH = 33, LWL = 34,
                   LW = 35, LBU = 36, LHU = 37, LWR = 38, LWU = 39, SB = 40, SH = 41, SWL = 42,
                   SW = 43, SDL = 44, SDR = 45, SWR = 46, CACHE = 47, LWC1 = 49, LDC1 = 53,
                   LD = 55, SWC1 = 57, SDC1 = 61, SD = 63;
}

namespace fn {
// Values of funct(), meaningful only when op() is SPECIAL. SLL being 0 means that the all-zero
// word, the usual nop, decodes as a shift into register 0.
constexpr uint32_t SLL = 0, SRL = 2, SRA = 3, SLLV = 4, SRLV = 6, SRAV = 7, JR = 8, JALR = 9,
                   SYSCALL = 12, BREAK = 13, SYNC = 15, MFHI = 16, MTHI = 17, MFLO = 18,
                   MTLO = 19, DSLLV = 20, DSRLV = 22, DSRAV = 23, MULT = 24, MULTU = 25,
                   DIV = 26, DIVU = 27, DMULT = 28, DMULTU = 29, DDIV = 30, DDIVU = 31,
                   ADD = 32, ADDU = 33, SUB = 34, SUBU = 35, AND = 36, OR = 37, XOR = 38,
                   NOR = 39, SLT = 42, SLTU = 43, DADD = 44, DADDU = 45, DSUB = 46, DSUBU = 47,
                   TGE = 48, TGEU = 49, TLT = 50, TLTU = 51, TEQ = 52, TNE = 54, DSLL = 56,
                   DSRL = 58, DSRA = 59, DSLL32 = 60, DSRL32 = 62, DSRA32 = 63;
}

// The kinds of control transfer the translator distinguishes.
enum class Flow {
    Plain,          // falls through to the next instruction
    Branch,         // conditional branch (delay slot always runs)
    BranchLikely,   // conditional branch (delay slot runs only when taken)
    BranchLink,     // conditional call (BLTZAL family)
    Jump,           // J
    Call,           // JAL
    JumpRegister,   // JR
    CallRegister,   // JALR
};

// Decides from the encoding alone, not from register contents. Unknown opcodes come out as Plain,
// so this does not tell whether a word is a valid instruction.
inline Flow flow_of(const MipsInstruction& i) {
    switch (i.op()) {
    case op::SPECIAL:
        if (i.funct() == fn::JR) return Flow::JumpRegister;
        if (i.funct() == fn::JALR) return Flow::CallRegister;
        return Flow::Plain;
    case op::REGIMM:
        // In this group rt is no register but selects the operation. The values not listed, which
        // include the trap-immediate instructions, do not transfer control to a target and so
        // count as Plain.
        switch (i.rt()) {
        case 0: case 1: return Flow::Branch;
        case 2: case 3: return Flow::BranchLikely;
        case 16: case 17: case 18: case 19: return Flow::BranchLink;
        default: return Flow::Plain;
        }
    case op::J: return Flow::Jump;
    case op::JAL: return Flow::Call;
    case op::BEQ: case op::BNE: case op::BLEZ: case op::BGTZ: return Flow::Branch;
    case op::BEQL: case op::BNEL: case op::BLEZL: case op::BGTZL: return Flow::BranchLikely;
    case op::COP1:
        // An rs of 8 marks the branches on the floating-point condition. Bit 1 of rt selects the
        // likely form and bit 0 the condition tested: rt 1 (BC1T) gives Branch, rt 3 (BC1TL) gives
        // BranchLikely.
        if (i.rs() == 8) return (i.rt() & 2) ? Flow::BranchLikely : Flow::Branch;
        return Flow::Plain;
    default: return Flow::Plain;
    }
}

inline bool has_delay_slot(Flow f) { return f != Flow::Plain; }

// What a conditional branch does whatever the registers hold: "b" is "beq $0, $0"; beq of
// a register with itself and blez/bgez of $0 always branch, bne of a register with itself
// and bgtz/bltz of $0 never do.
enum class BranchOutcome { Conditional, Always, Never };

// Meant for words that flow_of reports as conditional branches. Other REGIMM operations with rs 0
// would also get Always or Never here, which says nothing about them.
inline BranchOutcome branch_outcome(const MipsInstruction& i) {
    const bool zero = i.rs() == 0;
    switch (i.op()) {
    // Compares register numbers, not values: two different registers that happen to hold the same
    // value remain Conditional.
    case op::BEQ: case op::BEQL: return i.rs() == i.rt() ? BranchOutcome::Always : BranchOutcome::Conditional;
    case op::BNE: case op::BNEL: return i.rs() == i.rt() ? BranchOutcome::Never : BranchOutcome::Conditional;
    case op::BLEZ: case op::BLEZL: return zero ? BranchOutcome::Always : BranchOutcome::Conditional;
    case op::BGTZ: case op::BGTZL: return zero ? BranchOutcome::Never : BranchOutcome::Conditional;
    case op::REGIMM:
        if (!zero) return BranchOutcome::Conditional;
        return (i.rt() & 1) ? BranchOutcome::Always : BranchOutcome::Never;  // BGEZ(L) : BLTZ(L)
    default: return BranchOutcome::Conditional;
    }
}

// The offset counts instructions from the delay slot, not from the branch. At pc 0x80001000 an
// immediate of 0xFFFF is -1, so the target is 0x80001004 - 4, the branch itself. The unsigned cast
// lets negative offsets wrap correctly.
inline uint32_t branch_target(uint32_t pc, const MipsInstruction& i) {
    return pc + 4 + static_cast<uint32_t>(i.simm() * 4);
}

// The word holds only 28 bits of the address, so the top four come from the delay slot's address.
// With pc 0x80001000 and a target26 of 0x100400, the result is 0x80000000 | 0x00401000 =
// 0x80401000.
inline uint32_t jump_target(uint32_t pc, const MipsInstruction& i) {
    return ((pc + 4) & 0xF0000000u) | (i.target26() << 2);
}

}  // namespace guestrecomp
