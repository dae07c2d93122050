// A reference model of the RSP for checking translated microcode: an interpreter of the
// scalar instructions that test programs use and of the whole vector unit, written from the
// documented element semantics, table-driven, and sharing no code with the translator or the
// SDK. DMEM is plain big-endian bytes here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rsp_model {

struct ModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Rsp {
    uint8_t dmem[4096] = {};
    uint32_t imem[1024] = {};  // instruction words at IMEM 0
    uint32_t r[32] = {};
    uint16_t v[32][8] = {};    // element 0 first
    uint16_t acc_high[8] = {}, acc_mid[8] = {}, acc_low[8] = {};
    uint16_t vco = 0, vcc = 0;
    uint8_t vce = 0;
    bool div_wide = false;     // the last divide was VRCPH/VRSQH
    uint16_t div_in_high = 0;
    uint32_t div_result = 0;

    // Runs from IMEM 0 until BREAK; returns the number of instructions executed (a delay
    // slot counts as one). Throws ModelError for an instruction the model does not know,
    // and past `limit` instructions.
    uint64_t run(uint64_t limit = 100000000);
};

// Instruction encoders for test programs.
namespace enc {
uint32_t vector_op(uint32_t funct, unsigned vd, unsigned vs, unsigned vt, unsigned e);
uint32_t load(unsigned form, unsigned vt, unsigned e, unsigned base, int offset_units);   // LWC2
uint32_t store(unsigned form, unsigned vt, unsigned e, unsigned base, int offset_units);  // SWC2
uint32_t cfc2(unsigned rt, unsigned control);
uint32_t ctc2(unsigned rt, unsigned control);
uint32_t mfc2(unsigned rt, unsigned vs, unsigned e);
uint32_t mtc2(unsigned rt, unsigned vs, unsigned e);
uint32_t ori(unsigned rt, unsigned rs, uint16_t imm);
uint32_t addiu(unsigned rt, unsigned rs, int16_t imm);
uint32_t lui(unsigned rt, uint16_t imm);
uint32_t sw(unsigned rt, unsigned base, int16_t offset);
uint32_t bgtz(unsigned rs, int16_t word_offset);
uint32_t brk();
constexpr uint32_t nop = 0;
}  // namespace enc

// Vector function codes.
namespace op {
constexpr uint32_t VMULF = 0x00, VMULU = 0x01, VRNDP = 0x02, VMULQ = 0x03, VMUDL = 0x04, VMUDM = 0x05,
                   VMUDN = 0x06, VMUDH = 0x07, VMACF = 0x08, VMACU = 0x09, VRNDN = 0x0A, VMACQ = 0x0B,
                   VMADL = 0x0C, VMADM = 0x0D, VMADN = 0x0E, VMADH = 0x0F, VADD = 0x10, VSUB = 0x11,
                   VABS = 0x13, VADDC = 0x14, VSUBC = 0x15, VSAR = 0x1D, VLT = 0x20, VEQ = 0x21, VNE = 0x22,
                   VGE = 0x23, VCL = 0x24, VCH = 0x25, VCR = 0x26, VMRG = 0x27, VAND = 0x28, VNAND = 0x29,
                   VOR = 0x2A, VNOR = 0x2B, VXOR = 0x2C, VNXOR = 0x2D, VRCP = 0x30, VRCPL = 0x31, VRCPH = 0x32,
                   VMOV = 0x33, VRSQ = 0x34, VRSQL = 0x35, VRSQH = 0x36, VNOP = 0x37;
}

// Load and store forms (the rd field of LWC2/SWC2).
namespace form {
constexpr unsigned B = 0, S = 1, L = 2, D = 3, Q = 4, R = 5, P = 6, U = 7, H = 8, F = 9, W = 10, T = 11;
}

}  // namespace rsp_model
