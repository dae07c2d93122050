/*
 * Turns one guest function into the text of a C function that works on rdram and ctx. The
 * constructor fetches the function's words, analyse() follows control flow from the start to find
 * which instructions run and which need labels, and emit() writes those in address order. Emission
 * needs the finished analysis, because it reads visited_, labels_, tables_ and falls_off_end_. A
 * jump or branch is written together with its delay slot, so that registers are read and changed
 * in MIPS order. Code that cannot be translated raises a RecompError, and no partial text is
 * returned.
 */
#include "kit/guestrecomp/src/function_translator.h"

#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <sstream>

#include "kit/guestrecomp/src/jump_table.h"
#include "kit/guestrecomp/src/mips_instruction.h"
#include "kit/guestrecomp/src/recomp_error.h"

namespace guestrecomp {

namespace {

// Writes a C constant with the u suffix, so that arithmetic on it in the generated code is
// unsigned: 0x80001008 gives 0x80001008u.
std::string hexc(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%Xu", v);
    return buf;
}

// Names a C label after its guest address, padded to eight digits: 0x1008 gives L_00001008. Labels
// and gotos both take their spelling from here, so they agree.
std::string label(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%08X", v);
    return buf;
}

// General register as an unsigned 64-bit value.
std::string R(uint32_t n) { return n == 0 ? std::string("(gpr_t)0") : "ctx->r" + std::to_string(n); }
// The low half of a register, which is what most 32-bit instructions work on. The text has no
// outer brackets, so callers may only append operators that bind less tightly than a cast.
std::string U32(uint32_t n) { return "(uint32_t)" + R(n); }
std::string S32(uint32_t n) { return "(int32_t)" + R(n); }
std::string S64(uint32_t n) { return "(int64_t)" + R(n); }
// For 32-bit results: a 64-bit MIPS register holds them sign-extended, and later 64-bit compares
// rely on that.
std::string SE(const std::string& e) { return "KG_S32(" + e + ")"; }
// An immediate as an unsigned operand, so that adding it wraps instead of overflowing a signed
// type: -4 gives (uint32_t)(-4), and 16 gives 16u.
std::string simm_text(int32_t v) { return v < 0 ? "(uint32_t)(" + std::to_string(v) + ")" : std::to_string(v) + "u"; }

// Serves a single function and a single run(), which moves the result out. The image, the function
// and the hooks are held by reference and must outlive the object.
class Translator {
public:
    // The function covers start_ up to but not including end_; a size of 0x20 gives eight words.
    // All words are fetched here, so the later steps can index insns_ without asking the image
    // again.
    Translator(const CodeImage& image, const GuestFunction& fn, const FunctionHooks& hooks)
        : image_(image), fn_(fn), hooks_(hooks), start_(fn.vram), end_(fn.vram + fn.size) {
        count_ = fn.size / 4;
        insns_.resize(count_);
        for (uint32_t i = 0; i < count_; i++) {
            auto w = image_.word(start_ + 4 * i);
            if (!w) fail_at(start_ + 4 * i, "its bytes are not in the ROM image");
            insns_[i].word = *w;
        }
        visited_.assign(count_, 0);
    }

    // analyse() must finish first: a backward branch can put a label on an instruction that emit()
    // would already have written.
    TranslatedFunction run() {
        analyse();
        emit();
        return std::move(result_);
    }

private:
    const CodeImage& image_;
    const GuestFunction& fn_;
    const FunctionHooks& hooks_;
    uint32_t start_, end_, count_;
    std::vector<MipsInstruction> insns_;
    std::vector<uint8_t> visited_;  // executed on its own (not only as a delay slot)
    // Addresses inside the function that a generated goto may name: branch, jump and table
    // targets, and a + 8 where a second copy of a delay slot has to be skipped.
    std::set<uint32_t> labels_;
    std::map<uint32_t, JumpTable> tables_;  // by the address of their JR
    // Set when some path reaches end_; emit() then closes with a tail call of the function that
    // starts there.
    bool falls_off_end_ = false;
    std::ostringstream out_;
    TranslatedFunction result_;

    bool inside(uint32_t a) const { return a >= start_ && a < end_; }
    // The index is not checked: the address must be inside the function and a whole number of
    // words from start_.
    const MipsInstruction& at(uint32_t a) const { return insns_[(a - start_) / 4]; }

    // The word is added only for an address inside the function. Being noreturn, it can end a
    // switch in a function that has to return a value.
    [[noreturn]] void fail_at(uint32_t addr, const std::string& why) const {
        std::string word;
        if (inside(addr) && !insns_.empty()) word = " (word " + hex32(insns_[(addr - start_) / 4].word) + ")";
        throw RecompError("cannot translate the instruction at " + hex32(addr) + word + " in " + fn_.name + ": " + why);
    }

    // ---- analysis ----------------------------------------------------------------------

    void check_delay_slot(uint32_t a) {
        // This test comes first because at() below does not check its index.
        if (!inside(a + 4)) fail_at(a, "its delay slot lies beyond the end of the function");
        // The slot is written inside the block of its jump, which has no room for a second
        // transfer; MIPS itself leaves that case undefined.
        if (has_delay_slot(flow_of(at(a + 4)))) fail_at(a + 4, "a jump or branch in a delay slot");
    }

    // Whether execution goes on at a + 8 after the control transfer at a.
    bool falls_through(uint32_t a) const {
        // A call counts as falling through, since the callee comes back to a + 8. A branch does so
        // unless it is always taken; jumps and returns never do.
        const MipsInstruction& i = at(a);
        switch (flow_of(i)) {
        case Flow::Branch: case Flow::BranchLikely: return branch_outcome(i) != BranchOutcome::Always;
        case Flow::Call: case Flow::CallRegister: return true;
        default: return false;
        }
    }

    // Walks the code from the start with a work list of addresses, marking each instruction
    // reached on its own and queueing its successors. Data or padding between instructions is thus
    // never decoded as code unless a path leads there. After the walk, a second pass handles slots
    // that are also jump targets, which can only be known once every path has been followed.
    void analyse() {
        std::deque<uint32_t> work{start_};
        auto push = [&](uint32_t a) { work.push_back(a); };
        while (!work.empty()) {
            const uint32_t a = work.front();
            work.pop_front();
            // Not an error yet: execution may run on into the next function, which is checked
            // after the walk.
            if (a == end_) { falls_off_end_ = true; continue; }
            if (!inside(a)) fail_at(a, "control reaches an address outside the function");
            // An address can be queued many times, by loops or by several branches; the mark stops
            // the repeats and lets the walk end.
            uint8_t& seen = visited_[(a - start_) / 4];
            if (seen) continue;
            seen = 1;
            const MipsInstruction& i = at(a);
            switch (flow_of(i)) {
            case Flow::Plain:
                push(a + 4);
                break;
            case Flow::Branch:
            case Flow::BranchLikely: {
                check_delay_slot(a);
                const uint32_t t = branch_target(a, i);
                const BranchOutcome outcome = branch_outcome(i);
                // A branch that is never taken needs no label, and its target may lie anywhere.
                if (outcome == BranchOutcome::Never) {
                } else if (!inside(t)) {
                    // A branch to another function's start is a (conditional) tail call.
                    if (!image_.function_at(t)) fail_at(a, "a branch to " + hex32(t) + ", outside the function");
                } else {
                    labels_.insert(t);
                    push(t);
                }
                // The slot at a + 4 is not queued. It stays unmarked unless something jumps to it,
                // and emit() then writes it only inside the branch's block.
                if (outcome != BranchOutcome::Always) push(a + 8);
                break;
            }
            case Flow::BranchLink:
                fail_at(a, "branch-and-link is not used by compiled game code and is not supported");
            case Flow::Jump: {
                check_delay_slot(a);
                const uint32_t t = jump_target(a, i);
                // A target outside ends the path and is not checked here, unlike that of a branch;
                // call_text() later names the function or falls back to a lookup at run time.
                if (inside(t)) { labels_.insert(t); push(t); }
                break;
            }
            case Flow::Call:
            case Flow::CallRegister:
                check_delay_slot(a);
                // The callee is not followed; its return continues after the slot.
                push(a + 8);
                break;
            case Flow::JumpRegister:
                check_delay_slot(a);
                // Register 31 is the return address, so a jump to it ends the path. For another
                // register a jump table supplies the successors; when none is found, the jump is
                // emitted as a tail call through a run-time lookup.
                if (i.rs() != 31) {
                    if (auto table = find_jump_table(image_, FunctionWords{start_, &insns_}, a, fn_.name)) {
                        for (uint32_t t : table->targets) { labels_.insert(t); push(t); }
                        // Moved only after the loop, which still reads the targets. The key is the
                        // jump's address, under which emit_control() looks the table up.
                        tables_.emplace(a, std::move(*table));
                    }
                }
                break;
            }
        }
        // A delay slot that is also jumped to is emitted twice; the copy inside the branch
        // must then skip the stand-alone one.
        for (uint32_t a = start_; a + 4 < end_; a += 4) {
            // Take a branch at 0x100 whose slot 0x104 is also a target. The output holds the
            // branch block with its own copy of the slot, then the stand-alone 0x104, then 0x108.
            // A branch not taken has already run the slot, so it needs a label at 0x108 to jump
            // over the second copy.
            if (!visited_[(a - start_) / 4]) continue;
            const Flow f = flow_of(at(a));
            if (!has_delay_slot(f) || !visited_[(a + 4 - start_) / 4]) continue;
            // The hook text would be written into both copies of the instruction.
            if (hooks_.count(a + 4)) fail_at(a + 4, "a hook on a delay slot that is also a jump target");
            if (falls_through(a)) labels_.insert(a + 8);
        }
        // Running on into the next function works only as a call by its start address, so a
        // function must begin exactly at end_.
        if (falls_off_end_ && !image_.function_at(end_))
            fail_at(end_ - 4, "execution runs past the end of the function and no function starts there");
    }

    // ---- emission ----------------------------------------------------------------------

    void line(const std::string& s) { out_ << "    " << s << "\n"; }

    // Copies the hook texts as they stand, in their stored order. The label is written before
    // them, so a goto to this address runs the hooks too.
    void emit_hooks(uint32_t a) {
        auto it = hooks_.find(a);
        if (it == hooks_.end()) return;
        for (const std::string& text : it->second) out_ << "    " << text << "\n";
    }

    // Chooses how the generated code enters a target address. A known start is called by name,
    // with _recomp added for a shim; an ignored function keeps its plain name. An address that
    // starts no known function is looked up when the program runs. The site is used only in the
    // error text.
    std::string call_text(uint32_t target, uint32_t site) const {
        const GuestFunction* f = image_.function_at(target);
        if (!f) return "get_function(" + hexc(target) + ")(rdram, ctx);";
        switch (image_.role(*f)) {
        case FunctionRole::Shim: return f->name + "_recomp(rdram, ctx);";
        case FunctionRole::Internal:
            // A generated call would name a function that nothing defines, so translation stops
            // here and reports the calling address.
            throw RecompError("the call at " + hex32(site) + " in " + fn_.name + " reaches the libultra internal " + f->name +
                              ", which the program does not provide");
        case FunctionRole::Ignored:
        case FunctionRole::Translated: break;
        }
        return f->name + "(rdram, ctx);";
    }

    // Builds the test without the delay slot's effects, so callers must place it before the slot.
    // Equality compares all 64 bits; the sign tests cast to signed because ctx registers are
    // unsigned. For REGIMM the low bit of rt separates BGEZ from BLTZ, and the likely forms share
    // that bit. For COP1 it separates branch on true from branch on false.
    std::string branch_condition(uint32_t a, const MipsInstruction& i) const {
        switch (i.op()) {
        case op::BEQ: case op::BEQL: return R(i.rs()) + " == " + R(i.rt());
        case op::BNE: case op::BNEL: return R(i.rs()) + " != " + R(i.rt());
        case op::BLEZ: case op::BLEZL: return S64(i.rs()) + " <= 0";
        case op::BGTZ: case op::BGTZL: return S64(i.rs()) + " > 0";
        case op::REGIMM: return (i.rt() & 1) ? S64(i.rs()) + " >= 0" : S64(i.rs()) + " < 0";
        case op::COP1: return (i.rt() & 1) ? std::string("(ctx->fcsr & KG_FCSR_CONDITION)") : std::string("!(ctx->fcsr & KG_FCSR_CONDITION)");
        default: fail_at(a, "not a branch");
        }
    }

    // Where a taken branch goes: a label here, or a tail call of the function it enters.
    std::string branch_go(uint32_t a, uint32_t target) const {
        if (inside(target)) return "goto " + label(target) + ";";
        // The braces make one statement of the call and the return, so that the text can follow an
        // if without its own block.
        return "{ " + call_text(target, a) + " return; }";
    }

    // The delay slot's code inside the block of its jump or branch.
    void emit_slot(uint32_t a) {
        emit_hooks(a + 4);
        emit_plain(a + 4, at(a + 4));
    }

    // Writes a jump, branch or call together with its delay slot. In every case what the transfer
    // reads from registers is taken before the slot's code, since the slot may change those
    // registers, and the transfer itself comes after it. The blocks opened here also limit br_ and
    // jt_ to one transfer, so the same names can be used again in the next.
    void emit_control(uint32_t a, const MipsInstruction& i) {
        const Flow f = flow_of(i);
        switch (f) {
        case Flow::Branch:
        case Flow::BranchLikely:
            if (branch_outcome(i) == BranchOutcome::Always) {
                // No condition is tested, but the slot still runs before control leaves.
                line("{");
                emit_slot(a);
                line(branch_go(a, branch_target(a, i)) + " }");
                break;
            }
            if (branch_outcome(i) == BranchOutcome::Never) {
                // The slot of a branch that is never taken runs only when it is not likely.
                if (f == Flow::Branch) emit_slot(a);
                break;
            }
            if (f == Flow::BranchLikely) {
                // A likely branch runs its slot only when taken, so the slot goes inside the if.
                line("if (" + branch_condition(a, i) + ") {");
                emit_slot(a);
                line(branch_go(a, branch_target(a, i)) + " }");
                break;
            }
            // The outcome is saved because the slot runs either way and may change a tested
            // register. With BNE r2, r0, r2 = 1 and a slot that clears r2, testing after the slot
            // would lose the branch.
            line("{ const int br_ = " + branch_condition(a, i) + ";");
            emit_slot(a);
            line("if (br_) " + branch_go(a, branch_target(a, i)) + " }");
            break;
        case Flow::Jump: {
            const uint32_t t = jump_target(a, i);
            line("{");
            emit_slot(a);
            // A jump out of the function is a tail call: the return after it keeps control from
            // coming back into this body.
            if (inside(t)) line("goto " + label(t) + "; }");
            else { line(call_text(t, a)); line("return; }"); }
            break;
        }
        case Flow::Call: {
            // The link is written before the slot, which may read or save r31. It skips the slot:
            // a call at 0x80001000 stores 0x80001008.
            line("ctx->r31 = " + SE(hexc(a + 8)) + ";");
            emit_slot(a);
            line(call_text(jump_target(a, i), a));
            break;
        }
        case Flow::CallRegister: {
            // The target is read first, because both the link write and the slot could overwrite
            // its register.
            line("{ const uint32_t jt_ = " + U32(i.rs()) + ";");
            // Unlike a direct call, the link goes to the register named by rd; register 0 discards
            // it.
            if (i.rd() != 0) line("ctx->r" + std::to_string(i.rd()) + " = " + SE(hexc(a + 8)) + ";");
            emit_slot(a);
            line("get_function(jt_)(rdram, ctx); }");
            break;
        }
        case Flow::JumpRegister: {
            // A C return takes the place of the jump, so control goes back to the C caller
            // whatever value r31 holds.
            if (i.rs() == 31) {
                line("{");
                emit_slot(a);
                line("return; }");
                break;
            }
            line("{ const uint32_t jt_ = " + U32(i.rs()) + ";");
            emit_slot(a);
            auto table = tables_.find(a);
            if (table != tables_.end()) {
                line("switch (jt_) {");
                // A table may list one address several times, but C rejects repeated case values.
                // Targets 0x100, 0x104, 0x100 give two cases.
                std::set<uint32_t> done;
                for (uint32_t t : table->second.targets)
                    if (done.insert(t).second) line("case " + hexc(t) + ": goto " + label(t) + ";");
                // A value that is not among the targets has no label to go to; it is reported with
                // the addresses of the jump and of the table.
                line("default: switch_error(__func__, " + hexc(a) + ", " + hexc(table->second.address) + "); return;");
                line("} }");
            } else {
                // With no table the register is taken to hold a function address, and the jump
                // becomes a tail call.
                line("get_function(jt_)(rdram, ctx);");
                line("return; }");
            }
            break;
        }
        case Flow::Plain:
        case Flow::BranchLink:
            // emit() sends only instructions with a delay slot here, and analyse() has refused
            // branch-and-link, so this is reached only if those checks disagree.
            fail_at(a, "internal: not a control transfer");
        }
        // The stand-alone copy of the slot comes next in the output. Paths that go on after this
        // transfer must step over it, or the slot would run twice; analyse() has put a label at a
        // + 8 for this.
        if (visited_[(a + 4 - start_) / 4] && falls_through(a)) line("goto " + label(a + 8) + ";");
    }

    // Writes the reached instructions in address order. That order matters: a plain instruction
    // has no goto and simply runs into the next one written.
    void emit() {
        out_ << "RECOMP_FUNC void " << fn_.name << "(uint8_t* rdram, recomp_context* ctx) {\n";
        // hi names the frame for the hooks (KS_FRAME_MARKER); the guest's HI and LO live in ctx.
        out_ << "    uint64_t hi = 0;\n";
        // Keeps the compiler from warning when no hook uses the variable.
        out_ << "    (void)hi;\n";
        for (uint32_t a = start_; a < end_; a += 4) {
            const bool run = visited_[(a - start_) / 4];
            if (!run) {
                if (hooks_.count(a))
                    result_.notes.push_back("the hook before " + hex32(a) + " in " + fn_.name +
                                            " lies in code that is never reached; it is left out");
                continue;
            }
            // The empty statement is needed because older C does not allow a declaration, or the
            // closing brace, directly after a label.
            if (labels_.count(a)) out_ << label(a) << ": ;\n";
            emit_hooks(a);
            const MipsInstruction& i = at(a);
            if (has_delay_slot(flow_of(i))) {
                emit_control(a, i);
                // The transfer and its slot count together; a slot that is also written on its own
                // adds one more.
                result_.instructions += 2;
            } else {
                emit_plain(a, i);
                result_.instructions += 1;
            }
        }
        if (falls_off_end_) {
            // Written even when nothing jumps to it: the last instruction may just run in here, or
            // a goto past a slot may name end_.
            out_ << label(end_) << ": ;\n";
            line(call_text(end_, end_ - 4));
            line("return;");
        }
        out_ << "}\n\n";
        result_.code = out_.str();
    }

    // ---- single instructions -------------------------------------------------------------

    void set_gpr(uint32_t reg, const std::string& value) {
        // Register 0 reads as zero, so a write to it is dropped. The value's text goes with it: a
        // load into register 0 produces no memory access.
        if (reg != 0) line("ctx->r" + std::to_string(reg) + " = " + value + ";");
    }

    // The sum is cut to 32 bits, so it wraps as a guest address does: 0x80001000 with -16 gives
    // 0x80000FF0.
    std::string address(const MipsInstruction& i) const {
        return "(uint32_t)(" + U32(i.rs()) + " + " + simm_text(i.simm()) + ")";
    }

    // Floating-point register views.
    std::string fs32(uint32_t n) const {  // single as float
        // Even registers are fields of ctx. An odd one goes through a macro, because with the FR
        // bit of the status register clear it is the upper half of the even register below it.
        return (n & 1) ? "KG_FODD_S(ctx, " + std::to_string(n) + ")" : "ctx->f" + std::to_string(n) + ".fl";
    }
    std::string fu32(uint32_t n) const {  // single slot as raw bits
        return (n & 1) ? "KG_FODD_U32(ctx, " + std::to_string(n) + ")" : "ctx->f" + std::to_string(n) + ".u32l";
    }
    // Takes the number as it is, odd or even; for an odd one the caller has to emit the check of
    // require_even_or_fr() first.
    std::string fd64(uint32_t n) const { return "ctx->f" + std::to_string(n) + ".d"; }
    std::string fu64(uint32_t n) const { return "ctx->f" + std::to_string(n) + ".u64"; }

    void require_even_or_fr(uint32_t a, std::initializer_list<uint32_t> regs) {
        // An odd register can hold a 64-bit value only when FR is set, which is known only at run
        // time, so a check is generated. One check covers the whole instruction, and it must be
        // written before the line that uses the registers.
        for (uint32_t r : regs)
            if (r & 1) { line("kg_require_fr(ctx, " + hexc(a) + ");"); return; }
    }

    // Register-to-register instructions, told apart by funct. The 32-bit forms read the low halves
    // and widen the result with SE(); the 64-bit forms, logic and comparisons use the whole
    // register. Helpers that receive the instruction's address get it as their last argument.
    void emit_special(uint32_t a, const MipsInstruction& i) {
        const uint32_t rs = i.rs(), rt = i.rt(), rd = i.rd(), sa = i.sa();
        const std::string sh = std::to_string(sa);
        switch (i.funct()) {
        case fn::SLL: set_gpr(rd, SE(U32(rt) + " << " + sh)); break;
        case fn::SRL: set_gpr(rd, SE(U32(rt) + " >> " + sh)); break;
        case fn::SRA: set_gpr(rd, SE(S32(rt) + " >> " + sh)); break;
        // MIPS uses only the low five bits of a variable shift count, while C leaves a shift by 32
        // or more undefined. A count of 33 shifts by 1.
        case fn::SLLV: set_gpr(rd, SE(U32(rt) + " << (" + U32(rs) + " & 31)")); break;
        case fn::SRLV: set_gpr(rd, SE(U32(rt) + " >> (" + U32(rs) + " & 31)")); break;
        case fn::SRAV: set_gpr(rd, SE(S32(rt) + " >> (" + U32(rs) + " & 31)")); break;
        case fn::SYSCALL: fail_at(a, "SYSCALL has no meaning for recompiled game code");
        case fn::BREAK: line("do_break(" + hexc(a) + ");"); break;
        case fn::SYNC: break;
        case fn::MFHI: set_gpr(rd, "ctx->hi"); break;
        case fn::MTHI: line("ctx->hi = " + R(rs) + ";"); break;
        case fn::MFLO: set_gpr(rd, "ctx->lo"); break;
        case fn::MTLO: line("ctx->lo = " + R(rs) + ";"); break;
        // The 64-bit forms use six bits of the count.
        case fn::DSLLV: set_gpr(rd, R(rt) + " << (" + U32(rs) + " & 63)"); break;
        case fn::DSRLV: set_gpr(rd, R(rt) + " >> (" + U32(rs) + " & 63)"); break;
        case fn::DSRAV: set_gpr(rd, "(gpr_t)(" + S64(rt) + " >> (" + U32(rs) + " & 63))"); break;
        // Both factors are widened with their signs before multiplying, so the full product is
        // kept: -2 times 3 leaves 0xFFFFFFFA in the low word and 0xFFFFFFFF in the high word.
        case fn::MULT:
            line("{ const int64_t p_ = (int64_t)" + S32(rs) + " * (int64_t)" + S32(rt) +
                 "; ctx->lo = KG_S32((uint64_t)p_); ctx->hi = KG_S32((uint64_t)p_ >> 32); }");
            break;
        // The same bits taken as unsigned: 0xFFFFFFFE times 3 leaves 0xFFFFFFFA in the low word
        // but 2 in the high word.
        case fn::MULTU:
            line("{ const uint64_t p_ = (uint64_t)" + U32(rs) + " * (uint64_t)" + U32(rt) +
                 "; ctx->lo = KG_S32(p_); ctx->hi = KG_S32(p_ >> 32); }");
            break;
        // Division goes through helpers rather than the C operator, which is undefined for a zero
        // divisor, where MIPS does not trap.
        case fn::DIV: line("kg_div(&ctx->lo, &ctx->hi, " + S32(rs) + ", " + S32(rt) + ");"); break;
        case fn::DIVU: line("kg_divu(&ctx->lo, &ctx->hi, " + U32(rs) + ", " + U32(rt) + ");"); break;
        case fn::DMULT: line("kg_dmult(&ctx->lo, &ctx->hi, " + S64(rs) + ", " + S64(rt) + ");"); break;
        case fn::DMULTU: line("kg_dmultu(&ctx->lo, &ctx->hi, " + R(rs) + ", " + R(rt) + ");"); break;
        case fn::DDIV: line("kg_ddiv(&ctx->lo, &ctx->hi, " + S64(rs) + ", " + S64(rt) + ");"); break;
        case fn::DDIVU: line("kg_ddivu(&ctx->lo, &ctx->hi, " + R(rs) + ", " + R(rt) + ");"); break;
        // ADD traps on overflow where ADDU wraps, hence the helper with the address. Its line is
        // written even for rd 0, where only the assignment is dropped.
        case fn::ADD: line("{ const int32_t s_ = kg_add32(" + S32(rs) + ", " + S32(rt) + ", " + hexc(a) + ");"); set_gpr(rd, SE("s_")); line("}"); break;
        case fn::ADDU: set_gpr(rd, SE(U32(rs) + " + " + U32(rt))); break;
        case fn::SUB: line("{ const int32_t s_ = kg_sub32(" + S32(rs) + ", " + S32(rt) + ", " + hexc(a) + ");"); set_gpr(rd, SE("s_")); line("}"); break;
        case fn::SUBU: set_gpr(rd, SE(U32(rs) + " - " + U32(rt))); break;
        case fn::AND: set_gpr(rd, R(rs) + " & " + R(rt)); break;
        case fn::OR: set_gpr(rd, R(rs) + " | " + R(rt)); break;
        case fn::XOR: set_gpr(rd, R(rs) + " ^ " + R(rt)); break;
        case fn::NOR: set_gpr(rd, "~(" + R(rs) + " | " + R(rt) + ")"); break;
        // Compares all 64 bits, signed; SLTU leaves out the cast and compares unsigned.
        case fn::SLT: set_gpr(rd, "(gpr_t)(" + S64(rs) + " < " + S64(rt) + ")"); break;
        case fn::SLTU: set_gpr(rd, "(gpr_t)(" + R(rs) + " < " + R(rt) + ")"); break;
        case fn::DADD: line("{ const int64_t s_ = kg_add64(" + S64(rs) + ", " + S64(rt) + ", " + hexc(a) + ");"); set_gpr(rd, "(gpr_t)s_"); line("}"); break;
        case fn::DADDU: set_gpr(rd, R(rs) + " + " + R(rt)); break;
        case fn::DSUB: line("{ const int64_t s_ = kg_sub64(" + S64(rs) + ", " + S64(rt) + ", " + hexc(a) + ");"); set_gpr(rd, "(gpr_t)s_"); line("}"); break;
        case fn::DSUBU: set_gpr(rd, R(rs) + " - " + R(rt)); break;
        case fn::TGE: line("if (" + S64(rs) + " >= " + S64(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::TGEU: line("if (" + R(rs) + " >= " + R(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::TLT: line("if (" + S64(rs) + " < " + S64(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::TLTU: line("if (" + R(rs) + " < " + R(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::TEQ: line("if (" + R(rs) + " == " + R(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::TNE: line("if (" + R(rs) + " != " + R(rt) + ") do_break(" + hexc(a) + ");"); break;
        case fn::DSLL: set_gpr(rd, R(rt) + " << " + sh); break;
        case fn::DSRL: set_gpr(rd, R(rt) + " >> " + sh); break;
        case fn::DSRA: set_gpr(rd, "(gpr_t)(" + S64(rt) + " >> " + sh + ")"); break;
        // The shift field holds only 0 to 31, so these forms add 32: a field of 4 shifts by 36.
        case fn::DSLL32: set_gpr(rd, R(rt) + " << " + std::to_string(sa + 32)); break;
        case fn::DSRL32: set_gpr(rd, R(rt) + " >> " + std::to_string(sa + 32)); break;
        case fn::DSRA32: set_gpr(rd, "(gpr_t)(" + S64(rt) + " >> " + std::to_string(sa + 32) + ")"); break;
        default: fail_at(a, "unknown SPECIAL function " + std::to_string(i.funct()));
        }
    }

    void emit_cop0(uint32_t a, const MipsInstruction& i) {
        // The last test wants every bit below the rd field to be zero, so other encodings reach
        // the error.
        if (i.rs() == 0 && i.rd() == 12 && (i.word & 0x7FF) == 0) {
            set_gpr(i.rt(), SE("cop0_status_read(ctx)"));
            return;
        }
        if (i.rs() == 4 && i.rd() == 12 && (i.word & 0x7FF) == 0) {
            line("cop0_status_write(ctx, " + U32(i.rt()) + ");");
            return;
        }
        fail_at(a, "coprocessor 0 access other than the status register (only MFC0/MTC0 of register 12 are supported)");
    }

    // A floating-point result of format fmt (16 single, 17 double, 20 word, 21 doubleword).
    void set_fpr(uint32_t fmt, uint32_t n, const std::string& value) {
        switch (fmt) {
        case 16: line(fs32(n) + " = " + value + ";"); break;
        case 17: line(fd64(n) + " = " + value + ";"); break;
        case 20: line(fu32(n) + " = (uint32_t)(" + value + ");"); break;
        case 21: line(fu64(n) + " = (uint64_t)(" + value + ");"); break;
        }
    }
    std::string get_fpr(uint32_t fmt, uint32_t n) const {
        // Integer formats take the raw bits and read them as signed. A word register holding the
        // bits 0x00000003 thus converts to 3.0, not to the tiny float with that pattern.
        switch (fmt) {
        case 16: return fs32(n);
        case 17: return fd64(n);
        case 20: return "(int32_t)" + fu32(n);
        default: return "(int64_t)" + fu64(n);
        }
    }

    // Handles the moves between register files first and returns; what remains is arithmetic,
    // comparison and conversion, where fmt gives the source type and funct the operation. Single
    // and word operands may sit in odd registers, so the FR check is emitted only for registers
    // used at 64 bits.
    void emit_cop1(uint32_t a, const MipsInstruction& i) {
        const uint32_t fmt = i.fmt();
        switch (fmt) {
        case 0: set_gpr(i.rt(), SE(fu32(i.fs()))); return;                       // MFC1
        case 1: require_even_or_fr(a, {i.fs()}); set_gpr(i.rt(), fu64(i.fs())); return;  // DMFC1
        case 2:                                                                    // CFC1
            if (i.fs() == 31) set_gpr(i.rt(), SE("ctx->fcsr"));
            else if (i.fs() == 0) set_gpr(i.rt(), SE("0x00000B00u"));
            else fail_at(a, "CFC1 of an undefined control register");
            return;
        case 4: line(fu32(i.fs()) + " = " + U32(i.rt()) + ";"); return;           // MTC1
        case 5: require_even_or_fr(a, {i.fs()}); line(fu64(i.fs()) + " = " + R(i.rt()) + ";"); return;  // DMTC1
        case 6:                                                                    // CTC1
            if (i.fs() != 31) fail_at(a, "CTC1 to a control register other than 31");
            line("kg_ctc1(ctx, " + U32(i.rt()) + ", " + hexc(a) + ");");
            return;
        case 16: case 17: case 20: case 21: break;
        default: fail_at(a, "unknown COP1 format " + std::to_string(fmt));
        }
        const uint32_t fd = i.fd(), fs = i.fs(), ft = i.ft();
        const uint32_t f = i.funct();
        // True for double and doubleword sources, the two formats that fill a 64-bit register.
        const bool dbl = fmt == 17 || fmt == 21;
        const bool arith_fmt = fmt == 16 || fmt == 17;
        const std::string pc = hexc(a);
        auto need = [&](std::initializer_list<uint32_t> wide) {
            if (dbl) require_even_or_fr(a, wide);
        };
        // The low four bits of funct are the condition to test: C.LT, funct 60, passes 12.
        if (f >= 48) {  // C.cond
            if (!arith_fmt) fail_at(a, "compare of an integer format");
            need({fs, ft});
            line("kg_set_condition(ctx, kg_fcmp(ctx, " + get_fpr(fmt, fs) + ", " + get_fpr(fmt, ft) + ", " +
                 std::to_string(f & 15) + ", " + pc + "));");
            return;
        }
        // Only CVT.S and CVT.D accept an integer source.
        if (!arith_fmt && f != 32 && f != 33) fail_at(a, "operation " + std::to_string(f) + " on an integer format");
        const std::string x = get_fpr(fmt, fs), y = get_fpr(fmt, ft);
        const std::string suffix = fmt == 16 ? "s" : "d";
        switch (f) {
        case 0: case 1: case 2: case 3: {
            static const char* op[] = {"kg_add_", "kg_sub_", "kg_mul_", "kg_div_"};
            need({fd, fs, ft});
            // ADD.S f2, f4, f6 at 0x80001000 becomes ctx->f2.fl = kg_add_s(ctx, ctx->f4.fl,
            // ctx->f6.fl, 0x80001000u).
            set_fpr(fmt, fd, op[f] + suffix + "(ctx, " + x + ", " + y + ", " + pc + ")");
            break;
        }
        case 4: need({fd, fs}); set_fpr(fmt, fd, "kg_sqrt_" + suffix + "(ctx, " + x + ", " + pc + ")"); break;
        case 5: need({fd, fs}); set_fpr(fmt, fd, (fmt == 16 ? "fabsf(" : "fabs(") + x + ")"); break;
        case 6:  // MOV copies the bits
            need({fd, fs});
            if (fmt == 16) line(fu32(fd) + " = " + fu32(fs) + ";");
            else line(fu64(fd) + " = " + fu64(fs) + ";");
            break;
        case 7: need({fd, fs}); set_fpr(fmt, fd, "-" + x); break;
        case 8: case 9: case 10: case 11: {  // ROUND/TRUNC/CEIL/FLOOR.L
            // The result is 64 bits wide whatever the source, so fd is checked here, and fs only
            // when the source is a double.
            require_even_or_fr(a, {fd});
            if (fmt == 17) need({fs});
            static const char* how[] = {"kg_round_even", "trunc", "ceil", "floor"};
            // The rounding is part of the generated text, and kg_to_l() receives a whole number,
            // infinity or NaN. Widening a single to double is exact, so it adds no rounding of its
            // own.
            line(fu64(fd) + " = (uint64_t)kg_to_l(" + how[f - 8] + std::string("((double)") + x + "), " + pc + ");");
            break;
        }
        case 12: case 13: case 14: case 15: {  // ROUND/TRUNC/CEIL/FLOOR.W
            // The result is a word and fits a single slot, so fd may be odd without a check. The
            // table starts at 12: funct 13 picks trunc.
            if (fmt == 17) need({fs});
            static const char* how[] = {"kg_round_even", "trunc", "ceil", "floor"};
            line(fu32(fd) + " = (uint32_t)kg_to_w(" + how[f - 12] + std::string("((double)") + x + "), " + pc + ");");
            break;
        }
        case 32:  // CVT.S
            if (fmt == 16) fail_at(a, "CVT.S.S is undefined");
            if (dbl) require_even_or_fr(a, {fs});
            // A double source goes through the helper with the address; words and doublewords use
            // a C cast.
            set_fpr(16, fd, fmt == 17 ? "kg_cvt_s_d(ctx, " + x + ", " + pc + ")" : "(float)" + x);
            break;
        case 33:  // CVT.D
            if (fmt == 17) fail_at(a, "CVT.D.D is undefined");
            require_even_or_fr(a, {fd});
            // Single and word sources need no check, since they use only a 32-bit slot.
            if (fmt == 21) require_even_or_fr(a, {fs});
            set_fpr(17, fd, "(double)" + x);
            break;
        case 36:  // CVT.W
            if (fmt == 17) need({fs});
            // Unlike the forms above, no rounding function is named here; the choice is left to
            // kg_cvt_w().
            line(fu32(fd) + " = (uint32_t)kg_cvt_w((double)" + x + ", " + pc + ");");
            break;
        case 37:  // CVT.L
            require_even_or_fr(a, {fd});
            if (fmt == 17) need({fs});
            line(fu64(fd) + " = (uint64_t)kg_cvt_l((double)" + x + ", " + pc + ");");
            break;
        default: fail_at(a, "unknown COP1 operation " + std::to_string(f));
        }
    }

    // Writes an instruction without a delay slot, either in its own place or as the slot of a
    // transfer. Each case emits whole statements, with temporaries in their own braces, so the
    // text fits inside any block. Supported opcodes return from the switch; the others fall out of
    // it into the error below.
    void emit_plain(uint32_t a, const MipsInstruction& i) {
        const uint32_t rs = i.rs(), rt = i.rt();
        const std::string imm = hexc(i.imm());
        switch (i.op()) {
        case op::SPECIAL: emit_special(a, i); return;
        case op::REGIMM: fail_at(a, "trap-immediate instructions are not supported");
        case op::ADDI: line("{ const int32_t s_ = kg_add32(" + S32(rs) + ", " + std::to_string(i.simm()) + ", " + hexc(a) + ");"); set_gpr(rt, SE("s_")); line("}"); return;
        case op::ADDIU: set_gpr(rt, SE(U32(rs) + " + " + simm_text(i.simm()))); return;
        case op::SLTI: set_gpr(rt, "(gpr_t)(" + S64(rs) + " < " + std::to_string(i.simm()) + ")"); return;
        // The immediate is sign-extended first and then compared as unsigned, so -1 stands for the
        // largest 64-bit value.
        case op::SLTIU: set_gpr(rt, "(gpr_t)(" + R(rs) + " < (uint64_t)(int64_t)" + std::to_string(i.simm()) + ")"); return;
        case op::ANDI: set_gpr(rt, R(rs) + " & " + imm); return;
        case op::ORI: set_gpr(rt, R(rs) + " | " + imm); return;
        case op::XORI: set_gpr(rt, R(rs) + " ^ " + imm); return;
        // The upper half is widened with its sign: 0x8000 gives 0xFFFFFFFF80000000.
        case op::LUI: set_gpr(rt, SE(hexc(i.imm() << 16))); return;
        case op::COP0: emit_cop0(a, i); return;
        case op::COP1: emit_cop1(a, i); return;
        case op::DADDI: line("{ const int64_t s_ = kg_add64(" + S64(rs) + ", " + std::to_string(i.simm()) + ", " + hexc(a) + ");"); set_gpr(rt, "(gpr_t)s_"); line("}"); return;
        case op::DADDIU: set_gpr(rt, R(rs) + " + (uint64_t)(int64_t)" + std::to_string(i.simm())); return;
        // The unaligned loads replace only part of the register, so its old value is passed in.
        case op::LDL: set_gpr(rt, "kg_ldl(rdram, " + address(i) + ", " + R(rt) + ")"); return;
        case op::LDR: set_gpr(rt, "kg_ldr(rdram, " + address(i) + ", " + R(rt) + ")"); return;
        case op::LB: set_gpr(rt, "(gpr_t)(int64_t)kg_lb(rdram, " + address(i) + ")"); return;
        case op::LH: set_gpr(rt, "(gpr_t)(int64_t)kg_lh(rdram, " + address(i) + ")"); return;
        case op::LWL: set_gpr(rt, "kg_lwl(rdram, " + address(i) + ", " + R(rt) + ")"); return;
        case op::LW: set_gpr(rt, "(gpr_t)(int64_t)kg_lw(rdram, " + address(i) + ")"); return;
        case op::LBU: set_gpr(rt, "(gpr_t)kg_lbu(rdram, " + address(i) + ")"); return;
        case op::LHU: set_gpr(rt, "(gpr_t)kg_lhu(rdram, " + address(i) + ")"); return;
        case op::LWR: set_gpr(rt, "kg_lwr(rdram, " + address(i) + ", " + R(rt) + ")"); return;
        // The cast to unsigned drops the sign before widening: 0x80000000 stays positive, where LW
        // would fill the upper half with ones.
        case op::LWU: set_gpr(rt, "(gpr_t)(uint32_t)kg_lw(rdram, " + address(i) + ")"); return;
        case op::SB: line("kg_sb(rdram, " + address(i) + ", " + U32(rt) + ");"); return;
        case op::SH: line("kg_sh(rdram, " + address(i) + ", " + U32(rt) + ");"); return;
        case op::SWL: line("kg_swl(rdram, " + address(i) + ", " + R(rt) + ");"); return;
        case op::SW: line("kg_sw(rdram, " + address(i) + ", " + U32(rt) + ");"); return;
        case op::SDL: line("kg_sdl(rdram, " + address(i) + ", " + R(rt) + ");"); return;
        case op::SDR: line("kg_sdr(rdram, " + address(i) + ", " + R(rt) + ");"); return;
        case op::SWR: line("kg_swr(rdram, " + address(i) + ", " + R(rt) + ");"); return;
        // Accepted but produces no text.
        case op::CACHE: return;
        // The bits go in unchanged; assigning to the float view would convert the integer to a
        // number.
        case op::LWC1: line(fu32(rt) + " = (uint32_t)kg_lw(rdram, " + address(i) + ");"); return;
        case op::LDC1: require_even_or_fr(a, {rt}); line(fu64(rt) + " = kg_ld(rdram, " + address(i) + ");"); return;
        case op::LD: set_gpr(rt, "kg_ld(rdram, " + address(i) + ")"); return;
        case op::SWC1: line("kg_sw(rdram, " + address(i) + ", " + fu32(rt) + ");"); return;
        case op::SDC1: require_even_or_fr(a, {rt}); line("kg_sd(rdram, " + address(i) + ", " + fu64(rt) + ");"); return;
        case op::SD: line("kg_sd(rdram, " + address(i) + ", " + R(rt) + ");"); return;
        default: break;
        }
        // Indexed by the six-bit opcode, so that known but unsupported instructions are named in
        // the error; a null entry gives the opcode number instead.
        static const char* names[64] = {
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "COP2", "COP1X", nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, "LL", nullptr, "LWC2", nullptr, "LLD", nullptr, "LDC2", nullptr,
            "SC", nullptr, "SWC2", nullptr, "SCD", nullptr, "SDC2", nullptr};
        const char* n = names[i.op()];
        fail_at(a, n ? std::string(n) + " is not supported" : "unknown opcode " + std::to_string(i.op()));
    }
};

}  // namespace

// Throws a RecompError when the function cannot be translated. All three arguments need to live
// only for the call, as the result holds its own text.
TranslatedFunction translate_function(const CodeImage& image, const GuestFunction& fn, const FunctionHooks& hooks) {
    Translator t(image, fn, hooks);
    return t.run();
}

}  // namespace guestrecomp
