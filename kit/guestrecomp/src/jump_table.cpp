#include "kit/guestrecomp/src/jump_table.h"

#include <algorithm>

#include "kit/guestrecomp/src/recomp_error.h"

namespace guestrecomp {

namespace {

// How far back from the JR the pattern is looked for: compiled switches keep it together.
constexpr uint32_t search_window = 32;
// More entries than this is not a switch a compiler makes: treat the bound as unknown.
constexpr uint32_t largest_table = 4096;

// The address of the last instruction before `before` that writes reg, within the window.
std::optional<uint32_t> definition(const FunctionWords& fn, uint32_t reg, uint32_t before) {
    for (uint32_t n = 0; n < search_window && before >= fn.start + 4; n++) {
        before -= 4;
        if (written_register(fn.at(before)) == reg) return before;
    }
    return std::nullopt;
}

bool written_between(const FunctionWords& fn, uint32_t reg, uint32_t from, uint32_t to) {
    for (uint32_t a = std::min(from, to) + 4; a < std::max(from, to); a += 4)
        if (written_register(fn.at(a)) == reg) return true;
    return false;
}

// The address-constant part of a register's value: LUI, LUI+ADDIU/ORI, and an ADDU of
// such a constant with a non-constant value.
std::optional<uint32_t> constant_part(const FunctionWords& fn, uint32_t reg, uint32_t before, int depth) {
    if (reg == 0) return 0u;
    if (depth > 6) return std::nullopt;
    const auto def = definition(fn, reg, before);
    if (!def) return std::nullopt;
    const MipsInstruction& i = fn.at(*def);
    switch (i.op()) {
    case op::LUI: return i.imm() << 16;
    case op::ADDIU:
        if (auto c = constant_part(fn, i.rs(), *def, depth + 1)) return *c + static_cast<uint32_t>(i.simm());
        return std::nullopt;
    case op::ORI:
        if (auto c = constant_part(fn, i.rs(), *def, depth + 1)) return *c | i.imm();
        return std::nullopt;
    case op::SPECIAL:
        if (i.funct() == fn::ADDU || i.funct() == fn::DADDU) {
            auto a = constant_part(fn, i.rs(), *def, depth + 1);
            auto b = constant_part(fn, i.rt(), *def, depth + 1);
            if (a && !b) return a;
            if (b && !a) return b;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

// A value known exactly (li, lui/ori), for compares against a register.
std::optional<uint32_t> known_value(const FunctionWords& fn, uint32_t reg, uint32_t before) {
    if (reg == 0) return 0u;
    const auto def = definition(fn, reg, before);
    if (!def) return std::nullopt;
    const MipsInstruction& i = fn.at(*def);
    if (i.op() == op::LUI) return i.imm() << 16;
    if (i.op() == op::ADDIU || i.op() == op::ORI) {
        auto base = known_value(fn, i.rs(), *def);
        if (!base) return std::nullopt;
        return i.op() == op::ADDIU ? *base + static_cast<uint32_t>(i.simm()) : *base | i.imm();
    }
    return std::nullopt;
}

// The index register of the table access: the LW's base is the table's address plus the
// index shifted left by 2. Gives the SLL's address and the index register.
struct IndexSource {
    uint32_t shift_at = 0;
    uint32_t reg = 0;
};

std::optional<IndexSource> index_of(const FunctionWords& fn, uint32_t load_at) {
    const MipsInstruction& load = fn.at(load_at);
    const auto sum_at = definition(fn, load.rs(), load_at);
    if (!sum_at) return std::nullopt;
    const MipsInstruction& sum = fn.at(*sum_at);
    if (sum.op() != op::SPECIAL || (sum.funct() != fn::ADDU && sum.funct() != fn::DADDU)) return std::nullopt;
    for (uint32_t scaled : {sum.rs(), sum.rt()}) {
        const auto shift_at = definition(fn, scaled, *sum_at);
        if (!shift_at) continue;
        const MipsInstruction& s = fn.at(*shift_at);
        if (s.op() == op::SPECIAL && s.funct() == fn::SLL && s.sa() == 2 && s.rt() != 0)
            return IndexSource{*shift_at, s.rt()};
    }
    return std::nullopt;
}

// "sltiu t, index, N" (or sltu against a known N) whose result a branch tests right after
// it, with the index unchanged between the compare and its use.
std::optional<uint32_t> bound_from_compare(const FunctionWords& fn, uint32_t jr, const IndexSource& index) {
    for (uint32_t a = jr, n = 0; n < search_window && a >= fn.start + 4; n++) {
        a -= 4;
        const MipsInstruction& i = fn.at(a);
        std::optional<uint32_t> limit;
        if (i.op() == op::SLTIU && i.rs() == index.reg) limit = static_cast<uint32_t>(i.simm());
        if (i.op() == op::SPECIAL && i.funct() == fn::SLTU && i.rs() == index.reg) limit = known_value(fn, i.rt(), a);
        const uint32_t flag = i.op() == op::SPECIAL ? i.rd() : i.rt();
        if (!limit || flag == 0 || written_between(fn, index.reg, a, index.shift_at)) continue;
        for (uint32_t b = a + 4; b <= a + 8 && b < jr; b += 4) {
            const MipsInstruction& br = fn.at(b);
            if ((br.op() == op::BEQ || br.op() == op::BNE) && (br.rs() == flag || br.rt() == flag)) return limit;
        }
    }
    return std::nullopt;
}

// The range a mask gives the index: "andi index, x, M", "srl index, x, s" of a masked or
// narrow value, or a byte load.
std::optional<uint64_t> bound_from_range(const FunctionWords& fn, uint32_t reg, uint32_t before, int depth) {
    if (depth > 4) return std::nullopt;
    const auto def = definition(fn, reg, before);
    if (!def) return std::nullopt;
    const MipsInstruction& i = fn.at(*def);
    switch (i.op()) {
    case op::ANDI: return uint64_t(i.imm()) + 1;
    case op::LBU: return 256;
    case op::SPECIAL:
        if (i.funct() == fn::SRL) {
            const uint64_t whole = uint64_t(1) << 32;
            const uint64_t narrow = bound_from_range(fn, i.rt(), *def, depth + 1).value_or(whole);
            return ((std::min(narrow, whole) - 1) >> i.sa()) + 1;
        }
        if (i.funct() == fn::AND || i.funct() == fn::OR) {
            // OR with zero is a move; AND with a known mask bounds it.
            if (i.funct() == fn::OR && i.rt() == 0) return bound_from_range(fn, i.rs(), *def, depth + 1);
            if (i.funct() == fn::OR && i.rs() == 0) return bound_from_range(fn, i.rt(), *def, depth + 1);
            if (i.funct() == fn::AND)
                for (uint32_t r : {i.rs(), i.rt()})
                    if (auto m = known_value(fn, r, *def)) return uint64_t(*m) + 1;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace

uint32_t written_register(const MipsInstruction& i) {
    switch (i.op()) {
    case op::SPECIAL:
        switch (i.funct()) {
        case fn::JR: case fn::SYSCALL: case fn::BREAK: case fn::SYNC: case fn::MTHI: case fn::MTLO:
        case fn::MULT: case fn::MULTU: case fn::DIV: case fn::DIVU: case fn::DMULT: case fn::DMULTU:
        case fn::DDIV: case fn::DDIVU: case fn::TGE: case fn::TGEU: case fn::TLT: case fn::TLTU:
        case fn::TEQ: case fn::TNE: return 0;
        default: return i.rd();
        }
    case op::REGIMM: case op::J: case op::BEQ: case op::BNE: case op::BLEZ: case op::BGTZ:
    case op::BEQL: case op::BNEL: case op::BLEZL: case op::BGTZL: case op::SB: case op::SH:
    case op::SWL: case op::SW: case op::SDL: case op::SDR: case op::SWR: case op::CACHE:
    case op::LWC1: case op::LDC1: case op::SWC1: case op::SDC1: case op::SD:
        return 0;
    case op::JAL: return 31;
    case op::COP0: case op::COP1: return (i.rs() == 0 || i.rs() == 1 || i.rs() == 2) ? i.rt() : 0;
    default: return i.rt();
    }
}

std::optional<JumpTable> find_jump_table(const CodeImage& image, const FunctionWords& fn, uint32_t jr,
                                         const std::string& function_name) {
    const auto load_at = definition(fn, fn.at(jr).rs(), jr);
    if (!load_at || fn.at(*load_at).op() != op::LW) return std::nullopt;
    const MipsInstruction& load = fn.at(*load_at);
    const auto base = constant_part(fn, load.rs(), *load_at, 0);
    if (!base || *base == 0) return std::nullopt;

    JumpTable table;
    table.address = *base + static_cast<uint32_t>(load.simm());
    std::optional<uint64_t> bound;
    if (const auto index = index_of(fn, *load_at)) {
        if (auto compared = bound_from_compare(fn, jr, *index)) bound = *compared;
        if (auto ranged = bound_from_range(fn, index->reg, index->shift_at, 0))
            bound = bound ? std::min(*bound, *ranged) : *ranged;
    }
    if (bound && *bound <= largest_table) {
        table.bound_proven = true;
        for (uint32_t k = 0; k < *bound; k++) {
            const uint32_t entry = table.address + 4 * k;
            auto w = image.word(entry);
            if (!w || !fn.inside(*w) || (*w & 3))
                throw RecompError("the jump table at " + hex32(table.address) + " of the jump at " + hex32(jr) + " in " +
                                  function_name + " has " + std::to_string(*bound) + " entries, but entry " +
                                  std::to_string(k) + " (at " + hex32(entry) + ") " +
                                  (w ? "points outside the function" : "is not in the ROM image"));
            table.targets.push_back(*w);
        }
        return table;
    }
    // No bound proven: every entry that points into the function may be reached.
    for (uint32_t k = 0; k < 0x10000; k++) {
        auto w = image.word(table.address + 4 * k);
        if (!w || !fn.inside(*w) || (*w & 3)) break;
        table.targets.push_back(*w);
    }
    if (table.targets.empty()) return std::nullopt;
    return table;
}

}  // namespace guestrecomp
