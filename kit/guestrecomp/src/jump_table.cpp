#include "kit/guestrecomp/src/jump_table.h"

#include <algorithm>
#include <cstdint>

#include "kit/guestrecomp/src/recomp_error.h"

namespace guestrecomp {

namespace {

// How far back from the JR the pattern is looked for: compiled switches keep it together.
constexpr uint32_t search_window = 32;
// More entries than this is not a switch a compiler makes: treat the bound as unknown.
constexpr uint32_t largest_table = 4096;

// The address of the last instruction before `before` that writes reg, within the window
// (or, for values a compiler may set up once for a whole loop, anywhere before it).
std::optional<uint32_t> definition(const FunctionWords& fn, uint32_t reg, uint32_t before,
                                   uint32_t window = search_window) {
    for (uint32_t n = 0; n < window && before >= fn.start + 4; n++) {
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

std::optional<uint32_t> spilled_constant(const FunctionWords& fn, int32_t slot, int depth);

// A reload of a callee-saved register (s0-s8, from the stack) on a path that returns within
// a few instructions, without a branch or jump in between.
bool restores_before_return(const FunctionWords& fn, uint32_t at) {
    const MipsInstruction& i = fn.at(at);
    const bool saved = (i.rt() >= 16 && i.rt() <= 23) || i.rt() == 30;
    if ((i.op() != op::LW && i.op() != op::LD) || i.rs() != 29 || !saved) return false;
    for (uint32_t a = at + 4; a < fn.end() && a <= at + 40; a += 4) {
        const MipsInstruction& next = fn.at(a);
        if (next.op() == op::SPECIAL && next.funct() == fn::JR && next.rs() == 31) return true;
        if (has_delay_slot(flow_of(next))) return false;
    }
    return false;
}

// The address-constant part of a register's value: LUI, LUI+ADDIU/ORI, an ADDU of such a
// constant with a non-constant value, and a reload of a stack slot that holds one.
std::optional<uint32_t> constant_part(const FunctionWords& fn, uint32_t reg, uint32_t before, int depth) {
    if (reg == 0) return 0u;
    if (depth > 6) return std::nullopt;
    auto def = definition(fn, reg, before, UINT32_MAX);
    // A return path placed between the set-up and the use restores the caller's register
    // and leaves; it is not what the use sees.
    while (def && restores_before_return(fn, *def)) def = definition(fn, reg, *def, UINT32_MAX);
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
    case op::LW:
        // A table address that the compiler kept in a stack slot: every store to the slot
        // in the function must store that same constant.
        if (i.rs() == 29) return spilled_constant(fn, i.simm(), depth);
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<uint32_t> spilled_constant(const FunctionWords& fn, int32_t slot, int depth) {
    std::optional<uint32_t> value;
    for (uint32_t a = fn.start; a < fn.end(); a += 4) {
        const MipsInstruction& s = fn.at(a);
        if (s.op() != op::SW || s.rs() != 29 || s.simm() != slot) continue;
        const auto stored = constant_part(fn, s.rt(), a, depth + 1);
        if (!stored || (value && *value != *stored)) return std::nullopt;
        value = stored;
    }
    return value;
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

// Whether register a before address at_a holds what register b holds before at_b: the same
// register unchanged in between, or the same operation (a mask, say) of such a value, as a
// compiler makes when it computes the index twice.
bool same_value(const FunctionWords& fn, uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int depth = 0) {
    // Writes at addresses from the earlier point up to the later one change the value.
    if (a == b && !written_between(fn, a, std::min(at_a, at_b) - 4, std::max(at_a, at_b))) return true;
    if (depth > 2) return false;
    const auto def_a = definition(fn, a, at_a), def_b = definition(fn, b, at_b);
    if (!def_a || !def_b) return false;
    const MipsInstruction &x = fn.at(*def_a), &y = fn.at(*def_b);
    if (x.op() != y.op() || (x.op() != op::SPECIAL && (x.word & 0xFFFF) != (y.word & 0xFFFF))) return false;
    if (x.op() == op::SPECIAL) {
        if (x.funct() != y.funct() || x.sa() != y.sa()) return false;
        return same_value(fn, x.rs(), *def_a, y.rs(), *def_b, depth + 1) &&
               same_value(fn, x.rt(), *def_a, y.rt(), *def_b, depth + 1);
    }
    if (x.op() != op::ANDI && x.op() != op::ADDIU && x.op() != op::ORI) return false;
    return same_value(fn, x.rs(), *def_a, y.rs(), *def_b, depth + 1);
}

// "sltiu t, index, N" (or sltu against a known N) whose result a branch tests right after
// it, where the compared register holds the table's index.
std::optional<uint32_t> bound_from_compare(const FunctionWords& fn, uint32_t jr, const IndexSource& index) {
    for (uint32_t a = jr, n = 0; n < search_window && a >= fn.start + 4; n++) {
        a -= 4;
        const MipsInstruction& i = fn.at(a);
        std::optional<uint32_t> limit;
        if (i.op() == op::SLTIU) limit = static_cast<uint32_t>(i.simm());
        if (i.op() == op::SPECIAL && i.funct() == fn::SLTU) limit = known_value(fn, i.rt(), a);
        const uint32_t flag = i.op() == op::SPECIAL ? i.rd() : i.rt();
        if (!limit || flag == 0 || !same_value(fn, i.rs(), a, index.reg, index.shift_at)) continue;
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
    // A compare that guards the jump proves the count; a mask only limits it, since a guard
    // the analysis did not see may keep the index lower still.
    std::optional<uint64_t> bound, limit;
    if (const auto index = index_of(fn, *load_at)) {
        bound = bound_from_compare(fn, jr, *index);
        limit = bound_from_range(fn, index->reg, index->shift_at, 0);
        if (bound && limit) bound = std::min(*bound, *limit);
    }
    if (!bound && limit && *limit <= largest_table) {
        // Proven by the mask when every entry it allows points into the function.
        bool inside_all = true;
        for (uint32_t k = 0; k < *limit && inside_all; k++) {
            auto w = image.word(table.address + 4 * k);
            inside_all = w && fn.inside(*w) && !(*w & 3);
        }
        if (inside_all) bound = limit;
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
    for (uint32_t k = 0; k < limit.value_or(0x10000); k++) {
        auto w = image.word(table.address + 4 * k);
        if (!w || !fn.inside(*w) || (*w & 3)) break;
        table.targets.push_back(*w);
    }
    if (table.targets.empty()) return std::nullopt;
    return table;
}

}  // namespace guestrecomp
