/*
 * Translates RSP microcode words into the text of one C++ function, with the words either passed
 * in or read from a ROM range that a TOML file names. A first pass follows control flow from the
 * entry address and records which words are reached and which addresses need labels; a second pass
 * writes C++ for the reached words in address order and relies on those records. Jumps with fixed
 * targets become gotos, while register jumps go through one switch at the end of the function.
 * Input that cannot be translated raises RecompError before the output file is opened.
 */
#include "kit/ucoderecomp/src/ucode_recomp.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "kit/guestrecomp/src/mips_instruction.h"
#include "kit/guestrecomp/src/recomp_error.h"

namespace ucoderecomp {

using guestrecomp::MipsInstruction;
using guestrecomp::RecompError;
namespace op = guestrecomp::op;
namespace fn = guestrecomp::fn;

namespace {

std::string hex12(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03X", v & 0xFFF);
    return buf;
}

// Masks to the 12 bits of an IMEM address, so 0x1080 and 0x080 give the same name, L_080.
std::string label(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%03X", v & 0xFFF);
    return buf;
}

// TOML integers are signed 64-bit, so the range is checked before narrowing. The fallback serves
// only a missing optional key; a key that is present with a bad value is an error either way.
uint32_t u32_key(const toml::table& t, const char* key, const std::string& origin, bool required, uint32_t fallback = 0) {
    const toml::node* n = t.get(key);
    if (!n) {
        if (required) throw RecompError(origin + ": the key " + key + " is missing");
        return fallback;
    }
    auto v = n->value<int64_t>();
    if (!v || *v < 0 || *v > 0xFFFFFFFFll) throw RecompError(origin + ": " + key + " is not a 32-bit unsigned integer");
    return static_cast<uint32_t>(*v);
}

std::string string_key(const toml::table& t, const char* key, const std::string& origin) {
    auto v = t[key].value<std::string>();
    if (!v) throw RecompError(origin + ": the key " + std::string(key) + " is missing or not a string");
    return *v;
}

std::filesystem::path resolve(const std::filesystem::path& base, const std::string& p) {
    std::filesystem::path path(p);
    return path.is_absolute() ? path : base / path;
}

// Register 0 reads as the literal 0u. Together with set(), which drops writes to it, this keeps it
// zero without any generated code touching r[0].
std::string R(uint32_t n) { return n == 0 ? std::string("0u") : "r[" + std::to_string(n) + "]"; }

// Keeps references to the configuration and the words, so both must outlive it. Call run() once
// per object, since the output text and the instruction count only accumulate.
class UcodeTranslator {
public:
    UcodeTranslator(const UcodeConfig& c, const std::vector<uint32_t>& words) : config_(c), words_(words) {}

    UcodeResult run() {
        analyse();
        emit();
        return {out_.str(), instructions_};
    }

private:
    const UcodeConfig& config_;
    const std::vector<uint32_t>& words_;
    std::vector<uint8_t> visited_;
    // return_points_ holds the addresses a register jump may reach through the dispatch switch:
    // the places after linking jumps and branches, and the configured extra targets. Each of them
    // must be in labels_ too, because the switch emits a goto to its label.
    std::set<uint32_t> labels_, return_points_;
    std::ostringstream out_;
    uint64_t instructions_ = 0;

    uint32_t start() const { return config_.text_address; }
    uint32_t end() const { return config_.text_address + 4 * static_cast<uint32_t>(words_.size()); }
    bool inside(uint32_t a) const { return a >= start() && a < end(); }
    // The address must satisfy inside(); there is no check here.
    MipsInstruction at(uint32_t a) const { return MipsInstruction{words_[(a - start()) / 4]}; }

    [[noreturn]] void fail_at(uint32_t a, const std::string& why) const {
        char buf[32] = "";
        // The word is quoted only for an address inside the text, because at() would index past
        // the vector otherwise.
        if (inside(a)) std::snprintf(buf, sizeof buf, " (word 0x%08X)", at(a).word);
        throw RecompError("cannot translate the RSP instruction at IMEM " + hex12(a) + buf + ": " + why);
    }

    // True for the instructions that have a delay slot. BREAK is not among them and is tested
    // separately, as it ends the program.
    static bool is_control(const MipsInstruction& i) {
        switch (i.op()) {
        case op::SPECIAL: return i.funct() == fn::JR || i.funct() == fn::JALR;
        case op::REGIMM: case op::J: case op::JAL: case op::BEQ: case op::BNE: case op::BLEZ: case op::BGTZ: return true;
        default: return false;
        }
    }
    static bool is_break(const MipsInstruction& i) { return i.op() == op::SPECIAL && i.funct() == fn::BREAK; }

    // Walks the reachable code with a work list: each address taken from it is marked once and
    // queues its successors. Words that are not reached stay unmarked and produce no code, so data
    // between routines does no harm. A word reached only as a delay slot is not marked either; its
    // branch or jump emits it.
    void analyse() {
        visited_.assign(words_.size(), 0);
        std::deque<uint32_t> work{config_.entry_address};
        for (uint32_t t : config_.extra_targets) { work.push_back(t); labels_.insert(t); return_points_.insert(t); }
        labels_.insert(config_.entry_address);
        while (!work.empty()) {
            const uint32_t a = work.front();
            work.pop_front();
            if (!inside(a)) fail_at(a, "control reaches an address outside the microcode text");
            // Stops the walk at loops and at places where paths join.
            if (visited_[(a - start()) / 4]) continue;
            visited_[(a - start()) / 4] = 1;
            const MipsInstruction i = at(a);
            if (is_break(i)) continue;
            if (!is_control(i)) { work.push_back(a + 4); continue; }
            if (!inside(a + 4)) fail_at(a, "its delay slot lies beyond the microcode text");
            // The slot is emitted inline as a plain instruction, which leaves no way to express a
            // second transfer of control there.
            if (is_control(at(a + 4))) fail_at(a + 4, "a jump or branch in a delay slot");
            if (i.op() == op::J || i.op() == op::JAL) {
                // Only the low 12 bits of the target count: a field of 0x420 gives 0x1080 after
                // the shift and so IMEM address 0x080.
                const uint32_t t = (i.target26() << 2) & 0xFFF;
                labels_.insert(t);
                work.push_back(t);
                // The callee comes back by a register jump, so the address after the slot must be
                // a return point and must itself be walked. If it lies past the end of the text,
                // the walk fails when it takes that address.
                if (i.op() == op::JAL) { return_points_.insert(a + 8); labels_.insert(a + 8); work.push_back(a + 8); }
            } else if (i.op() == op::SPECIAL) {
                // JR queues nothing, because its target is known only at run time. Code reached by
                // JR alone has to be listed in extra_targets, or it is not translated.
                if (i.funct() == fn::JALR) { return_points_.insert(a + 8); labels_.insert(a + 8); work.push_back(a + 8); }
            } else {
                // The accepted values are BLTZ (0), BGEZ (1), BLTZAL (16) and BGEZAL (17).
                // condition() relies on this check, since it looks only at the lowest bit.
                if (i.op() == op::REGIMM && i.rt() != 0 && i.rt() != 1 && i.rt() != 16 && i.rt() != 17)
                    fail_at(a, "an undefined REGIMM branch");
                // The offset counts words from the delay slot: a branch at 0x100 with offset -3
                // goes to 0x104 - 12 = 0x0F8.
                const uint32_t t = (a + 4 + static_cast<uint32_t>(i.simm() * 4)) & 0xFFF;
                labels_.insert(t);
                work.push_back(t);
                work.push_back(a + 8);
                // Bit 4 marks the linking forms, whose return address may later be reached by a
                // register jump.
                if (i.op() == op::REGIMM && (i.rt() & 16)) { return_points_.insert(a + 8); labels_.insert(a + 8); }
            }
        }
        // A delay slot that is also a target is emitted twice; the branch copy then jumps on.
        for (uint32_t a = start(); a + 4 < end(); a += 4)
            if (visited_[(a - start()) / 4] && is_control(at(a)) && visited_[(a + 4 - start()) / 4]) labels_.insert(a + 8);
    }

    void line(const std::string& s) { out_ << "    " << s << "\n"; }
    // A write to register 0 drops the whole statement, so a NOP, which is SLL into register 0,
    // emits nothing.
    void set(uint32_t reg, const std::string& v) {
        if (reg != 0) line("r[" + std::to_string(reg) + "] = " + v + ";");
    }
    // A negative offset is printed as a negated unsigned literal: -8 gives "-8u", which is
    // 0xFFFFFFF8, so the sum wraps to the intended address.
    std::string addr(const MipsInstruction& i) const {
        return "(" + R(i.rs()) + " + " + std::to_string(i.simm()) + "u)";
    }

    // LWC2 / SWC2: the form is the rd field, the element bits 7-10, the offset a signed
    // 7-bit count of the form's access size.
    void emit_vector_memory(uint32_t a, const MipsInstruction& i, bool store) {
        struct Form {
            const char* name;
            unsigned size;        // offset scale
            const char* call;     // ku:: function and its extra arguments
        };
        // Both tables are indexed by the form number, so the order of the rows is significant.
        static const Form loads[] = {
            {"LBV", 1, "load_bytes(rsp, %V, %E, %A, 1)"}, {"LSV", 2, "load_bytes(rsp, %V, %E, %A, 2)"},
            {"LLV", 4, "load_bytes(rsp, %V, %E, %A, 4)"}, {"LDV", 8, "load_bytes(rsp, %V, %E, %A, 8)"},
            {"LQV", 16, "lqv(rsp, %V, %E, %A)"},          {"LRV", 16, "lrv(rsp, %V, %E, %A)"},
            {"LPV", 8, "lpv(rsp, %V, %E, %A, 8)"},        {"LUV", 8, "lpv(rsp, %V, %E, %A, 7)"},
            {"LHV", 16, "lhv(rsp, %V, %E, %A)"},          {"LFV", 16, "lfv(rsp, %V, %E, %A)"},
            {"LWV", 16, nullptr},                          {"LTV", 16, "ltv(rsp, %V, %E, %A)"}};
        static const Form stores[] = {
            {"SBV", 1, "store_bytes(rsp, %V, %E, %A, 1)"}, {"SSV", 2, "store_bytes(rsp, %V, %E, %A, 2)"},
            {"SLV", 4, "store_bytes(rsp, %V, %E, %A, 4)"}, {"SDV", 8, "store_bytes(rsp, %V, %E, %A, 8)"},
            {"SQV", 16, "sqv(rsp, %V, %E, %A)"},           {"SRV", 16, "srv(rsp, %V, %E, %A)"},
            {"SPV", 8, "spv(rsp, %V, %E, %A, false)"},     {"SUV", 8, "spv(rsp, %V, %E, %A, true)"},
            {"SHV", 16, "shv(rsp, %V, %E, %A)"},           {"SFV", 16, "sfv(rsp, %V, %E, %A)"},
            {"SWV", 16, "swv(rsp, %V, %E, %A)"},           {"STV", 16, "stv(rsp, %V, %E, %A)"}};
        const uint32_t kind = i.rd(), e = (i.word >> 7) & 15;
        // Must come before the lookup: the field can hold 0 to 31 but the tables have 12 rows.
        if (kind >= 12)
            fail_at(a, std::string(store ? "vector store" : "vector load") + " form " + std::to_string(kind) +
                           " does not exist");
        const Form& form = (store ? stores : loads)[kind];
        if (!form.call) {  // LWV: the console leaves the register as it was
            line("// " + std::string(form.name));
            return;
        }
        int32_t offset = static_cast<int32_t>(i.word & 0x7F);
        // Sign-extends the 7-bit field: 0x7F becomes -1, which for LQV with its scale of 16 is a
        // byte offset of -16.
        if (offset & 0x40) offset -= 0x80;
        const std::string address =
            "(" + R(i.rs()) + " + (uint32_t)(" + std::to_string(offset * static_cast<int32_t>(form.size)) + "))";
        std::string call = form.call;
        // Replaces the first occurrence of a two-character placeholder. Each template must contain
        // all three, because replace() throws when find() returns npos.
        auto put = [&](const char* key, const std::string& value) { call.replace(call.find(key), 2, value); };
        put("%V", std::to_string(i.rt()));
        put("%E", std::to_string(e));
        put("%A", address);
        line("ku::" + call + ";");
    }

    // Vector computational instructions: funct selects the operation; vt's element field e,
    // vs, vd. Every function code has a result on the console: the ones without an operation
    // of their own (VSUT to VSUM, 30, 31, 46, 47, VEXTT to VINSN, 59) leave vs + vt in the
    // accumulator's low slice and 0 in vd; VNULL, like VNOP, does nothing.
    void emit_vector_operation(const MipsInstruction& i) {
        // The fields are reused from the scalar layout: vt sits where rt does, vs in the rd field
        // and vd in the shift amount field.
        const uint32_t f = i.funct(), e = (i.word >> 21) & 15, vt = i.rt(), vs = i.rd(), vd = i.sa();
        static const char* const names[64] = {
            "VMULF", "VMULU", "VRNDP", "VMULQ", "VMUDL", "VMUDM", "VMUDN", "VMUDH", "VMACF", "VMACU", "VRNDN",
            "VMACQ", "VMADL", "VMADM", "VMADN", "VMADH", "VADD",  "VSUB",  "VSUT",  "VABS",  "VADDC", "VSUBC",
            "VADDB", "VSUBB", "VACCB", "VSUCB", "VSAD",  "VSAC",  "VSUM",  "VSAR",  "V30",   "V31",   "VLT",
            "VEQ",   "VNE",   "VGE",   "VCL",   "VCH",   "VCR",   "VMRG",  "VAND",  "VNAND", "VOR",   "VNOR",
            "VXOR",  "VNXOR", "V46",   "V47",   "VRCP",  "VRCPL", "VRCPH", "VMOV",  "VRSQ",  "VRSQL", "VRSQH",
            "VNOP",  "VEXTT", "VEXTQ", "VEXTN", "V59",   "VINST", "VINSQ", "VINSN", "VNULL"};
        const char* name = names[f];
        // Ends in ");" on purpose. The add and subtract cases cut those two characters off to
        // append one more argument, so "(rsp, 1, 2, 3, 0);" becomes "(rsp, 1, 2, 3, 0, true);".
        const std::string args = "(rsp, " + std::to_string(vd) + ", " + std::to_string(vs) + ", " + std::to_string(vt) +
                                 ", " + std::to_string(e) + ");";
        // Inside this function the string hides the namespace alias op. It serves as the template
        // argument for the families that share one helper.
        const std::string op = std::string("ku::") + name;
        if (f < 0x10) line("ku::vmultiply<" + op + ">" + args);
        else if (f == 0x10 || f == 0x11) line("ku::vaddsub" + args.substr(0, args.size() - 2) + (f == 0x11 ? ", true);" : ", false);"));
        else if (f == 0x13) line("ku::vabs" + args);
        else if (f == 0x14 || f == 0x15) line("ku::vaddsubc" + args.substr(0, args.size() - 2) + (f == 0x15 ? ", true);" : ", false);"));
        else if (f == 0x1D) line("ku::vsar(rsp, " + std::to_string(vd) + ", " + std::to_string(e) + ");");
        else if (f >= 0x20 && f <= 0x27) line("ku::vselect<" + op + ">" + args);
        else if (f >= 0x28 && f <= 0x2D) line("ku::vlogic<" + op + ">" + args);
        else if (f >= 0x30 && f <= 0x36) line("ku::vdivide<" + op + ">" + args);
        else if (f == 0x37 || f == 0x3F) line("// " + std::string(name));
        else line("ku::vsum_to_low_slice" + args + "  // " + name);
    }

    void emit_cop2(uint32_t a, const MipsInstruction& i) {
        // Bit 25 separates the computational instructions from the register moves, which are told
        // apart by the rs field below.
        if (i.word & (1u << 25)) {
            emit_vector_operation(i);
            return;
        }
        const uint32_t rt = i.rt(), rd = i.rd(), e = (i.word >> 7) & 15;
        const std::string v = std::to_string(rd), el = std::to_string(e);
        switch (i.rs()) {
        case 0: set(rt, "ku::mfc2(rsp, " + v + ", " + el + ")"); return;                     // MFC2
        case 2: set(rt, "ku::cfc2(rsp, " + v + ")"); return;                                 // CFC2
        case 4: line("ku::mtc2(rsp, " + v + ", " + el + ", " + R(rt) + ");"); return;        // MTC2
        case 6: line("ku::ctc2(rsp, " + v + ", " + R(rt) + ");"); return;                    // CTC2
        default: fail_at(a, "an undefined coprocessor 2 move");
        }
    }

    // Emits one instruction that does not transfer control, either in its own place or as a delay
    // slot. A BREAK in a delay slot passes analyse() but is refused here, as it has no case in the
    // SPECIAL switch.
    void emit_plain(uint32_t a, const MipsInstruction& i) {
        const uint32_t rs = i.rs(), rt = i.rt(), rd = i.rd();
        const std::string sh = std::to_string(i.sa());
        char imm[16];
        std::snprintf(imm, sizeof imm, "0x%Xu", i.imm());
        // Sign-extended and then made unsigned, so that sums wrap modulo 2^32 instead of
        // overflowing a signed type.
        const std::string simm = "(uint32_t)" + std::to_string(i.simm());
        switch (i.op()) {
        case op::SPECIAL:
            switch (i.funct()) {
            case fn::SLL: set(rd, R(rt) + " << " + sh); return;
            case fn::SRL: set(rd, R(rt) + " >> " + sh); return;
            case fn::SRA: set(rd, "(uint32_t)((int32_t)" + R(rt) + " >> " + sh + ")"); return;
            // A C++ shift by 32 or more is undefined, so the generated code masks the count to the
            // five bits the instruction uses.
            case fn::SLLV: set(rd, R(rt) + " << (" + R(rs) + " & 31)"); return;
            case fn::SRLV: set(rd, R(rt) + " >> (" + R(rs) + " & 31)"); return;
            case fn::SRAV: set(rd, "(uint32_t)((int32_t)" + R(rt) + " >> (" + R(rs) + " & 31))"); return;
            // The RSP has no overflow exception, so the trapping and non-trapping forms give the
            // same code.
            case fn::ADD: case fn::ADDU: set(rd, R(rs) + " + " + R(rt)); return;
            case fn::SUB: case fn::SUBU: set(rd, R(rs) + " - " + R(rt)); return;
            case fn::AND: set(rd, R(rs) + " & " + R(rt)); return;
            case fn::OR: set(rd, R(rs) + " | " + R(rt)); return;
            case fn::XOR: set(rd, R(rs) + " ^ " + R(rt)); return;
            case fn::NOR: set(rd, "~(" + R(rs) + " | " + R(rt) + ")"); return;
            case fn::SLT: set(rd, "(uint32_t)((int32_t)" + R(rs) + " < (int32_t)" + R(rt) + ")"); return;
            case fn::SLTU: set(rd, "(uint32_t)(" + R(rs) + " < " + R(rt) + ")"); return;
            default: fail_at(a, "SPECIAL function " + std::to_string(i.funct()) + " does not exist on the RSP or is not supported");
            }
        case op::ADDI: case op::ADDIU: set(rt, R(rs) + " + " + simm); return;
        case op::SLTI: set(rt, "(uint32_t)((int32_t)" + R(rs) + " < " + std::to_string(i.simm()) + ")"); return;
        // The immediate is sign-extended first and then compared unsigned: -1 stands for
        // 0xFFFFFFFF.
        case op::SLTIU: set(rt, "(uint32_t)(" + R(rs) + " < " + simm + ")"); return;
        case op::ANDI: set(rt, R(rs) + " & " + imm); return;
        case op::ORI: set(rt, R(rs) + " | " + imm); return;
        case op::XORI: set(rt, R(rs) + " ^ " + imm); return;
        case op::LUI: { char b[16]; std::snprintf(b, sizeof b, "0x%Xu", i.imm() << 16); set(rt, b); return; }
        case op::COP0:
            if (rd > 7) fail_at(a, "the RDP command registers are not supported");
            if (i.rs() == 0) { set(rt, "ku_cop0_read(rsp, " + std::to_string(rd) + ")"); return; }
            if (i.rs() == 4) { line("ku_cop0_write(rsp, " + std::to_string(rd) + ", " + R(rt) + ");"); return; }
            // fail_at() does not return, so control cannot run on into the next case.
            fail_at(a, "an undefined coprocessor 0 operation");
        case 18: emit_cop2(a, i); return;
        // The casts sign-extend from 8 bits: a loaded 0x80 becomes 0xFFFFFF80.
        case op::LB: set(rt, "(uint32_t)(int32_t)(int8_t)ku_lbu(rsp, " + addr(i) + ")"); return;
        case op::LH: set(rt, "(uint32_t)(int32_t)(int16_t)ku_lhu(rsp, " + addr(i) + ")"); return;
        // Registers are 32 bits wide, so there are no upper bits in which LWU could differ from
        // LW.
        case op::LW: case op::LWU: set(rt, "ku_lw(rsp, " + addr(i) + ")"); return;
        case op::LBU: set(rt, "(uint32_t)ku_lbu(rsp, " + addr(i) + ")"); return;
        case op::LHU: set(rt, "ku_lhu(rsp, " + addr(i) + ")"); return;
        case op::SB: line("ku_sb(rsp, " + addr(i) + ", " + R(rt) + ");"); return;
        case op::SH: line("ku_sh(rsp, " + addr(i) + ", " + R(rt) + ");"); return;
        case op::SW: line("ku_sw(rsp, " + addr(i) + ", " + R(rt) + ");"); return;
        case 50: emit_vector_memory(a, i, false); return;  // LWC2
        case 58: emit_vector_memory(a, i, true); return;   // SWC2
        default: fail_at(a, "opcode " + std::to_string(i.op()) + " does not exist on the RSP or is not supported");
        }
    }

    std::string condition(const MipsInstruction& i) const {
        switch (i.op()) {
        case op::BEQ: return R(i.rs()) + " == " + R(i.rt());
        case op::BNE: return R(i.rs()) + " != " + R(i.rt());
        case op::BLEZ: return "(int32_t)" + R(i.rs()) + " <= 0";
        case op::BGTZ: return "(int32_t)" + R(i.rs()) + " > 0";
        // Covers the REGIMM branches: odd rt values test for >= 0, even ones for < 0.
        default: return (i.rt() & 1) ? "(int32_t)" + R(i.rs()) + " >= 0" : "(int32_t)" + R(i.rs()) + " < 0";
        }
    }

    void emit_slot(uint32_t a) { emit_plain(a + 4, at(a + 4)); }

    // Emits a jump or branch with its delay slot in the order the hardware shows: the condition or
    // register target is read first, then the link is written, then the slot runs, and only then
    // does control move. The braces end the scope of br_, so gotos elsewhere in the function do
    // not jump past its initialisation.
    void emit_control(uint32_t a, const MipsInstruction& i) {
        // The return address is the one after the delay slot: a JAL at 0x0F8 stores 256u, which is
        // 0x100.
        const std::string link = std::to_string((a + 8) & 0xFFF) + "u";
        bool falls = false;
        if (i.op() == op::J || i.op() == op::JAL) {
            line("{");
            if (i.op() == op::JAL) line("r[31] = " + link + ";");
            emit_slot(a);
            line("goto " + label((i.target26() << 2) & 0xFFF) + "; }");
        } else if (i.op() == op::SPECIAL) {
            // Saved before the link and the slot, since either may overwrite the register that
            // holds the target. The mask wraps the address to IMEM and clears the two low bits.
            line("{ jt_ = " + R(i.rs()) + " & 0xFFC;");
            if (i.funct() == fn::JALR) set(i.rd(), link);
            emit_slot(a);
            line("goto dispatch_; }");
        } else {
            // Evaluated before the slot, which may change the registers being compared.
            line("{ const int br_ = " + condition(i) + ";");
            if (i.op() == op::REGIMM && (i.rt() & 16)) line("r[31] = " + link + ";");
            emit_slot(a);
            line("if (br_) goto " + label((a + 4 + static_cast<uint32_t>(i.simm() * 4)) & 0xFFF) + "; }");
            // For a branch at 0x100 whose slot at 0x104 is also a target, the slot's second copy
            // follows directly; without the extra goto to L_108 an untaken branch would run the
            // slot twice.
            falls = true;
        }
        // Branches fall through to a + 8 (past a delay slot that is emitted again as a jump
        // target); JAL and JALR come back there through the dispatch.
        if (falls && visited_[(a + 4 - start()) / 4]) line("goto " + label(a + 8) + ";");
    }

    // Needs the results of analyse(). The text follows address order, so plain instructions fall
    // through to the next one as they do in IMEM.
    void emit() {
        out_ << "// Generated by UcodeRecomp: RSP microcode translated to C++.\n"
             << "#include \"kestrune/rsp_ucode.h\"\n\n"
             << "extern \"C\" int " << config_.function_name << "(RspState* rsp) {\n"
             << "    uint32_t* r = rsp->r;\n    uint32_t jt_ = 0;\n    (void)jt_;\n"
             << "    goto " << label(config_.entry_address) << ";\n";
        for (uint32_t a = start(); a < end(); a += 4) {
            if (!visited_[(a - start()) / 4]) continue;
            // The empty statement gives the label something to stand before even when the
            // instruction emits no code.
            if (labels_.count(a)) out_ << label(a) << ": ;\n";
            const MipsInstruction i = at(a);
            if (is_break(i)) {
                line("rsp->status |= 3u;");
                line("return RSP_EXIT_BROKE;");
                instructions_++;
            } else if (is_control(i)) {
                emit_control(a, i);
                // Counts the delay slot along with its branch, so a slot that is also emitted in
                // its own place is counted twice.
                instructions_ += 2;
            } else {
                emit_plain(a, i);
                instructions_++;
            }
        }
        // Nothing falls into this part from above, because analyse() refuses a path that runs past
        // the end of the text. An address that is not a return point ends in the default case.
        out_ << "dispatch_:\n    switch (jt_) {\n";
        for (uint32_t t : return_points_) out_ << "    case " << hex12(t) << ": goto " << label(t) << ";\n";
        out_ << "    default: ku_fatal(\"jump to an address that was not recompiled\", jt_); return RSP_EXIT_FAILED;\n"
             << "    }\n}\n";
    }
};

}  // namespace

// Relative paths in the file are taken from the folder of the file itself, not from the working
// directory.
UcodeConfig load_ucode_config(const std::filesystem::path& file) {
    const std::string origin = file.string();
    toml::table t;
    try {
        t = toml::parse_file(origin);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << origin << ":" << e.source().begin.line << ": " << e.description();
        throw RecompError(msg.str());
    }
    const std::filesystem::path base = file.parent_path();
    UcodeConfig c;
    c.rom_file = resolve(base, string_key(t, "rom_file_path", origin));
    c.output_file = resolve(base, string_key(t, "output_file_path", origin));
    c.text_offset = u32_key(t, "text_offset", origin, true);
    c.text_size = u32_key(t, "text_size", origin, true);
    c.text_address = u32_key(t, "text_address", origin, true);
    // Defaults to the start of the text, so text_address has to be read first.
    c.entry_address = u32_key(t, "entry_address", origin, false, c.text_address);
    if (auto name = t["function_name"].value<std::string>()) c.function_name = *name;
    // A missing key, or one that is not an array, yields no extra targets.
    if (const toml::array* extra = t["extra_targets"].as_array())
        for (const toml::node& n : *extra) {
            auto v = n.value<int64_t>();
            if (!v) throw RecompError(origin + ": extra_targets holds a non-integer");
            c.extra_targets.push_back(static_cast<uint32_t>(*v) & 0xFFF);
        }
    // The end may equal 0x1000: a text at 0x080 of size 0xF80 just fits.
    if ((c.text_size & 3) || c.text_size == 0 || (c.text_address & 3) || c.text_address + c.text_size > 0x1000)
        throw RecompError(origin + ": the text must be a non-empty, word-aligned range inside IMEM (0x000-0xFFF)");
    return c;
}

// The length of the text comes from words, not from config.text_size, and the range checks of
// load_ucode_config() are not repeated here.
UcodeResult translate_ucode(const UcodeConfig& config, const std::vector<uint32_t>& words) {
    UcodeTranslator t(config, words);
    return t.run();
}

uint64_t run_ucode_recomp(const std::filesystem::path& config_file) {
    const UcodeConfig config = load_ucode_config(config_file);
    std::ifstream in(config.rom_file, std::ios::binary);
    if (!in) throw RecompError("cannot open the ROM image " + config.rom_file.string());
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The sum is formed in 64 bits so that a large offset cannot wrap: 0xFFFFFFFC + 8 would be 4
    // in 32 bits and pass the test.
    if (uint64_t(config.text_offset) + config.text_size > rom.size())
        throw RecompError("the microcode text lies beyond the end of the ROM image");
    std::vector<uint32_t> words(config.text_size / 4);
    for (size_t i = 0; i < words.size(); i++) {
        const uint8_t* b = rom.data() + config.text_offset + 4 * i;
        // The image is read as big-endian: the bytes 00 00 00 0D make 0x0000000D, whatever the
        // host's byte order.
        words[i] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    const UcodeResult result = translate_ucode(config, words);
    std::ofstream out(config.output_file, std::ios::binary | std::ios::trunc);
    out << result.code;
    // Closed before the test so that an error in the final flush is seen as well.
    out.close();
    if (!out) throw RecompError("cannot write " + config.output_file.string());
    return result.instructions;
}

}  // namespace ucoderecomp
