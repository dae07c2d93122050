// Constant folding and dead-code removal over a parsed SPIR-V module, in place on a copy of its words.
#include "ro64/shaders/spirv/spirv_specializer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace RO64 {

namespace {

using spv::Op;

// Folds and trims a module without moving anything until the end. The words are copied,
// specialization constants are patched, and the instructions are visited in dependency order, with
// results marked constant or variable from their operands. A branch on a constant condition is
// rewritten on the spot, which takes edges from labels and uses from ids; counts that fall to zero
// remove whole blocks and then definitions. Removed words are overwritten with SpirvNone in place,
// so the parsed instruction indices stay valid throughout. Phis are then matched to the blocks
// that remain, and a last step closes the gaps.
enum class Resolution : uint32_t { Unresolved = 0, Constant = 1, Variable = 2 };

// The value counts only in the Constant state. It holds the raw 32 bits of an integer, or 0 or 1
// for a boolean.
struct ResultState {
    Resolution state = Resolution::Unresolved;
    uint32_t value = 0;
};

// Working vectors reused by every run on a thread: they only grow.
struct Scratch {
    // This and useCounts are indexed by instruction, whereas resultStates is indexed by id;
    // definition() leads from an id to its instruction.
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> useCounts;
    std::vector<ResultState> resultStates;
    std::vector<uint32_t> labelWork;    // labels that lost an incoming edge
    std::vector<uint32_t> pendingUses;  // operands of removed blocks, released once the blocks are gone
    std::vector<uint32_t> useWork;      // ids that lost a use
};

thread_local Scratch scratch;

// When a phi checks that its parent block still branches to it, at most this many of a switch's
// targets are examined.
constexpr uint32_t MaxSwitchTargets = 255;

class Specialization {
public:
    Specialization(const SpirvShader& shader, std::vector<uint32_t>& words, bool removeDeadCode)
        : shader(shader), words(words), removeDeadCode(removeDeadCode) {}

    bool run(const SpirvSpecializer::SpecConstant* constants, uint32_t constantCount) {
        // The copy must come before any call of at(), which points into it. The vector keeps its
        // size until compact(), so those pointers stay good during the whole run.
        words.assign(shader.words, shader.words + shader.wordCount);
        s.inDegrees.assign(shader.inDegrees.begin(), shader.inDegrees.end());
        s.useCounts.assign(shader.outDegrees.begin(), shader.outDegrees.end());
        s.resultStates.assign(shader.results.size(), ResultState());
        s.labelWork.clear();
        s.pendingUses.clear();
        s.useWork.clear();
        // A folded switch takes this constant as its selector. It is kept even when the code that
        // used it goes, so that a switch folded afterwards never names a removed id.
        if (shader.defaultSwitchConstant != SpirvNone) {
            s.useCounts[shader.results[shader.defaultSwitchConstant]]++;
        }

        // Patching comes first because fold() knows OpConstant but not OpSpecConstant: a
        // specialization constant that was given no value counts as variable, and branches on it
        // stay.
        if (!patch(constants, constantCount)) {
            return false;
        }
        if (removeDeadCode) {
            if (!resolve()) {
                return false;
            }
            removeOrphanDecorations();
        }
        // This runs in both modes. After resolve() it looks at the phis again, since a branch
        // folded later in the order may have taken away a parent that was still there when the phi
        // was visited.
        for (uint32_t phi : shader.phis) {
            if (!removed(phi) && !rewritePhi(phi)) {
                return false;
            }
        }
        compact();
        return true;
    }

private:
    uint32_t* at(uint32_t instruction) { return words.data() + shader.instructions[instruction].wordIndex; }
    bool removed(uint32_t instruction) { return at(instruction)[0] == SpirvNone; }
    uint32_t opcodeAt(uint32_t instruction) { return spirvOpcode(at(instruction)[0]); }
    uint32_t definition(uint32_t id) const { return id < shader.results.size() ? shader.results[id] : SpirvNone; }

    // Operands are not released here, so a caller that needs them must read them first. It must
    // not be called twice on one instruction: the length comes from the first word, which the
    // first call overwrites.
    void remove(uint32_t instruction) {
        uint32_t* w = at(instruction);
        std::fill(w, w + spirvWordCount(w[0]), SpirvNone);
    }

    // Rewrites an instruction to newCount words, marking the words it no longer uses.
    static void shrink(uint32_t* w, uint32_t oldCount, uint32_t newCount) {
        std::fill(w + newCount, w + oldCount, SpirvNone);
    }

    // Only the opcode and the value words change; result type, id and length stay, so every use of
    // the constant remains valid.
    bool patch(const SpirvSpecializer::SpecConstant* constants, uint32_t constantCount) {
        for (uint32_t c = 0; c < constantCount; c++) {
            const SpirvSpecializer::SpecConstant& constant = constants[c];
            if (constant.specId >= shader.specConstants.size() ||
                shader.specConstants[constant.specId].instruction == SpirvNone) {
                continue;
            }
            const SpirvShader::SpecConstant& entry = shader.specConstants[constant.specId];
            uint32_t* w = at(entry.instruction);
            const uint32_t count = spirvWordCount(w[0]);
            switch (Op(spirvOpcode(w[0]))) {
            case Op::OpSpecConstantTrue:
            case Op::OpSpecConstantFalse: {
                // Any nonzero first word means true; an empty value list means false.
                const bool value = !constant.values.empty() && constant.values[0] != 0;
                w[0] = spirvFirstWord(value ? Op::OpConstantTrue : Op::OpConstantFalse, count);
                break;
            }
            case Op::OpSpecConstant:
                if (count < 4) {
                    std::fputs("Optimization error. Specialization constant has less words than expected.\n", stderr);
                    return false;
                }
                // The first three words are the opcode, the type and the id, and the rest is the
                // value: a 32-bit constant has 4 words and takes one value, a 64-bit one has 5 and
                // takes two.
                if (constant.values.size() != count - 3) {
                    std::fprintf(stderr,
                                 "Optimization error. Value count for specialization constant %u differs from the "
                                 "expected size.\n",
                                 constant.specId);
                    return false;
                }
                w[0] = spirvFirstWord(Op::OpConstant, count);
                std::copy(constant.values.begin(), constant.values.end(), w + 3);
                break;
            // A SpecId that is listed twice also ends here, because its first patch has already
            // made the instruction an ordinary constant.
            default:
                std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", spirvOpcode(w[0]));
                return false;
            }
            // SPIR-V allows SpecId only on specialization constants, so the decoration has to go
            // with the old opcode.
            if (!removed(entry.decoration)) {
                remove(entry.decoration);
            }
        }
        return true;
    }

    // Folding only records values: an addition of 2 and 3 gets the state constant 5, but its
    // instruction stays in the module until its last use is released. Blocks removed by a fold are
    // skipped when the walk reaches them.
    bool resolve() {
        for (uint32_t i : shader.order) {
            if (removed(i)) {
                continue;
            }
            const uint32_t opcode = opcodeAt(i);
            const SpirvResultInfo info = spirvResultInfo(opcode);
            if (info.hasResult) {
                // The phi is trimmed before it is evaluated, so that values from removed parents
                // have no say in its result.
                if (opcode == uint32_t(Op::OpPhi) && !rewritePhi(i)) {
                    return false;
                }
                // The result id is word 2 behind a result type, and word 1 in instructions without
                // one, such as labels.
                if (!resolveResult(i, opcode, at(i)[info.hasResultType ? 2 : 1])) {
                    return false;
                }
            } else if (opcode == uint32_t(Op::OpBranchConditional) || opcode == uint32_t(Op::OpSwitch)) {
                const ResultState& condition = s.resultStates[at(i)[1]];
                if (condition.state == Resolution::Constant) {
                    if (opcode == uint32_t(Op::OpBranchConditional)) {
                        foldBranch(i, condition.value);
                    } else {
                        foldSwitch(i, condition.value);
                    }
                }
            }
        }
        return true;
    }

    // One variable operand makes the result variable, and this is decided before unsolved operands
    // are reported. An unsolved operand is otherwise an error, except in a phi, where the value of
    // a loop's back edge can be defined later than the phi itself.
    bool resolveResult(uint32_t i, uint32_t opcode, uint32_t resultId) {
        const uint32_t* w = at(i);
        bool variable = false;
        uint32_t unsolved = SpirvNone;
        forEachSpirvIdOperand(w, [&](uint32_t word) {
            const Resolution state = s.resultStates[w[word]].state;
            if (state == Resolution::Variable) {
                variable = true;
            } else if (state == Resolution::Unresolved && opcode != uint32_t(Op::OpPhi) && unsolved == SpirvNone) {
                unsolved = w[word];
            }
        });
        ResultState& result = s.resultStates[resultId];
        if (variable) {
            result.state = Resolution::Variable;
            return true;
        }
        if (unsolved != SpirvNone) {
            std::fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", unsolved);
            return false;
        }
        result = fold(w, opcode);
        return true;
    }

    // The result of an instruction whose operands are all constant.
    ResultState fold(const uint32_t* w, uint32_t opcode) {
        const auto constant = [](uint32_t value) { return ResultState{Resolution::Constant, value}; };
        const ResultState variable = {Resolution::Variable, 0};
        // In the two-operand cases below, words 3 and 4 are the operands, after the opcode, the
        // result type and the result id.
        const auto operand = [&](uint32_t word) { return s.resultStates[w[word]].value; };
        const auto flag = [&](uint32_t word) { return operand(word) != 0; };
        const auto signedOperand = [&](uint32_t word) { return int32_t(operand(word)); };
        switch (Op(opcode)) {
        case Op::OpConstantTrue: return constant(1);
        case Op::OpConstantFalse: return constant(0);
        case Op::OpConstant: {
            const uint32_t type = definition(w[1]);
            // The length alone is not enough, since a 32-bit float also takes 4 words. Only 32-bit
            // integers pass; constants of other types stay variable.
            if (spirvWordCount(w[0]) == 4 && type != SpirvNone && opcodeAt(type) == uint32_t(Op::OpTypeInt) &&
                at(type)[2] == 32) {
                return constant(w[3]);
            }
            return variable;
        }
        case Op::OpBitcast: return constant(operand(3));
        // Unsigned arithmetic wraps modulo 2^32, which gives the right low bits for signed
        // operands too: 0xFFFFFFFF + 1 is 0, just as -1 + 1 is.
        case Op::OpIAdd: return constant(operand(3) + operand(4));
        case Op::OpISub: return constant(operand(3) - operand(4));
        case Op::OpIMul: return constant(operand(3) * operand(4));
        // A division by zero, or of the smallest integer by -1, has no value to fold to: it stays
        // for the device to compute, as it would without specialization.
        case Op::OpUDiv: return operand(4) == 0 ? variable : constant(operand(3) / operand(4));
        case Op::OpSDiv:
            if (operand(4) == 0 || (signedOperand(3) == INT32_MIN && signedOperand(4) == -1)) {
                return variable;
            }
            // The quotient is truncated toward zero: -7 / 2 gives -3, stored as 0xFFFFFFFD.
            return constant(uint32_t(signedOperand(3) / signedOperand(4)));
        case Op::OpLogicalEqual: return constant(flag(3) == flag(4));
        case Op::OpLogicalNotEqual: return constant(flag(3) != flag(4));
        case Op::OpLogicalOr: return constant(flag(3) || flag(4));
        case Op::OpLogicalAnd: return constant(flag(3) && flag(4));
        case Op::OpLogicalNot: return constant(!flag(3));
        // Both choices are constant at this point: a variable one, even if not selected, has
        // already made the result variable in resolveResult().
        case Op::OpSelect: return s.resultStates[flag(3) ? w[4] : w[5]];
        case Op::OpIEqual: return constant(operand(3) == operand(4));
        case Op::OpINotEqual: return constant(operand(3) != operand(4));
        case Op::OpUGreaterThan: return constant(operand(3) > operand(4));
        case Op::OpUGreaterThanEqual: return constant(operand(3) >= operand(4));
        case Op::OpULessThan: return constant(operand(3) < operand(4));
        case Op::OpULessThanEqual: return constant(operand(3) <= operand(4));
        case Op::OpSGreaterThan: return constant(signedOperand(3) > signedOperand(4));
        case Op::OpSGreaterThanEqual: return constant(signedOperand(3) >= signedOperand(4));
        case Op::OpSLessThan: return constant(signedOperand(3) < signedOperand(4));
        case Op::OpSLessThanEqual: return constant(signedOperand(3) <= signedOperand(4));
        // A shift by 32 or more is undefined in C++, so the count is taken modulo 32: 33 shifts by
        // 1.
        case Op::OpShiftRightLogical: return constant(operand(3) >> (operand(4) & 31));
        case Op::OpShiftRightArithmetic: return constant(uint32_t(signedOperand(3) >> (operand(4) & 31)));
        case Op::OpShiftLeftLogical: return constant(operand(3) << (operand(4) & 31));
        case Op::OpBitwiseOr: return constant(operand(3) | operand(4));
        case Op::OpBitwiseXor: return constant(operand(3) ^ operand(4));
        case Op::OpBitwiseAnd: return constant(operand(3) & operand(4));
        case Op::OpNot: return constant(~operand(3));
        // Five words mean a single (value, parent) pair, whose value the phi simply passes on.
        // With more pairs the result is variable, even if the values agree.
        case Op::OpPhi: return spirvWordCount(w[0]) == 5 ? s.resultStates[w[3]] : variable;
        default: return variable;
        }
    }

    // The merge instruction right before a branch, when there is one.
    uint32_t selectionMergeBefore(uint32_t branch) {
        if (branch == 0) {
            return SpirvNone;
        }
        const uint32_t merge = branch - 1;
        const uint32_t* w = at(merge);
        // Comparing the whole first word checks opcode and length together, and fails for a
        // removed instruction as well.
        if (w + 3 == at(branch) && w[0] == spirvFirstWord(Op::OpSelectionMerge, 3)) {
            return merge;
        }
        return SpirvNone;
    }

    // Turns the branch, and a selection merge before it, into one OpBranch. Take an if without
    // else whose merge label M has three edges: from the merge instruction, from the false target
    // and from the end of the then block. If the condition is true, M loses the first two and is
    // kept by the then block. If it is false, M loses the merge edge, and the then block goes and
    // gives back its own; the new branch keeps M.
    void foldBranch(uint32_t branch, uint32_t value) {
        uint32_t* w = at(branch);
        const uint32_t count = spirvWordCount(w[0]);
        // The ids are read now because the rewrite below overwrites these words.
        const uint32_t condition = w[1];
        const uint32_t taken = value != 0 ? w[2] : w[3];
        s.labelWork.push_back(value != 0 ? w[3] : w[2]);
        uint32_t* start = w;
        const uint32_t merge = selectionMergeBefore(branch);
        if (merge != SpirvNone) {
            start = at(merge);
            s.labelWork.push_back(start[1]);
        }
        // With a merge the span covers both instructions, 3 + 4 = 7 words for a branch without
        // weights. The new branch then sits in the merge's place, and the old branch reads as
        // removed.
        const uint32_t oldCount = uint32_t(w + count - start);
        start[0] = spirvFirstWord(Op::OpBranch, 2);
        start[1] = taken;
        shrink(start, oldCount, 2);
        // The new branch must be in place before this: if the removal reaches this very block, it
        // finds one target there and does not release the other label again.
        releaseLabels();
        releaseUse(condition);
    }

    // The result is still an OpSwitch, with only a default target, because an OpSelectionMerge
    // before it must be followed by a conditional branch or a switch. For the value 2 with cases 1
    // to A and 2 to B and default D, B becomes the target, and A and D each lose an edge.
    void foldSwitch(uint32_t branch, uint32_t value) {
        uint32_t* w = at(branch);
        const uint32_t count = spirvWordCount(w[0]);
        const uint32_t selector = w[1];
        uint32_t target = w[2];
        bool matched = false;
        for (uint32_t word = 3; word + 1 < count; word += 2) {
            if (w[word] != value) {
                s.labelWork.push_back(w[word + 1]);
            } else if (!matched) {
                matched = true;
                target = w[word + 1];
            }
        }
        // Without a match the default remains the target and keeps its edge.
        if (matched) {
            s.labelWork.push_back(w[2]);
        }
        w[0] = spirvFirstWord(Op::OpSwitch, 3);
        w[1] = shader.defaultSwitchConstant;
        w[2] = target;
        shrink(w, count, 3);
        // The rewritten switch is one more user of this constant. If the old selector was the same
        // constant, this and the release below cancel out.
        s.useCounts[shader.results[shader.defaultSwitchConstant]]++;
        releaseLabels();
        releaseUse(selector);
    }

    // Takes one incoming edge from each label of the work list; a label left with none is removed
    // with its whole block, which in turn releases the labels that the block branched to.
    void releaseLabels() {
        while (!s.labelWork.empty()) {
            const uint32_t label = definition(s.labelWork.back());
            s.labelWork.pop_back();
            // A label that still has other edges stays. The test for zero keeps the count from
            // wrapping around.
            if (label == SpirvNone || removed(label) || s.inDegrees[label] == 0 || --s.inDegrees[label] != 0) {
                continue;
            }
            // A block runs from its label to its terminator. Instructions inside it may already be
            // gone through drainUses(), and have then released their operands.
            for (uint32_t i = label; i < shader.instructions.size(); i++) {
                if (removed(i)) {
                    continue;
                }
                const uint32_t* w = at(i);
                const uint32_t opcode = spirvOpcode(w[0]);
                const uint32_t count = spirvWordCount(w[0]);
                switch (Op(opcode)) {
                case Op::OpLoopMerge: s.labelWork.insert(s.labelWork.end(), {w[1], w[2]}); break;
                case Op::OpSelectionMerge:
                case Op::OpBranch: s.labelWork.push_back(w[1]); break;
                case Op::OpBranchConditional: s.labelWork.insert(s.labelWork.end(), {w[2], w[3]}); break;
                case Op::OpSwitch:
                    // The default label is word 2; after it come pairs of literal and label, so
                    // the labels are at 2, 4, 6 and so on.
                    for (uint32_t word = 2; word < count; word += 2) {
                        s.labelWork.push_back(w[word]);
                    }
                    break;
                default: break;
                }
                forEachSpirvIdOperand(w, [&](uint32_t word) { s.pendingUses.push_back(w[word]); });
                remove(i);
                if (spirvIsTerminator(opcode)) {
                    break;
                }
            }
        }
        // By now the removed blocks are marked, so drainUses() passes over their instructions and
        // does not release their operands a second time.
        s.useWork.insert(s.useWork.end(), s.pendingUses.begin(), s.pendingUses.end());
        s.pendingUses.clear();
        drainUses();
    }

    // Takes one use from an id; an instruction left unused is removed, releasing its own operands.
    void releaseUse(uint32_t id) {
        s.useWork.push_back(id);
        drainUses();
    }

    void drainUses() {
        while (!s.useWork.empty()) {
            const uint32_t instruction = definition(s.useWork.back());
            s.useWork.pop_back();
            // An instruction whose count was zero from the start is left alone: only losing the
            // last use removes one.
            if (instruction == SpirvNone || removed(instruction) || s.useCounts[instruction] == 0 ||
                --s.useCounts[instruction] != 0) {
                continue;
            }
            const uint32_t* w = at(instruction);
            // The operands are queued before remove() wipes them. A whole chain of definitions can
            // thus go without recursion.
            forEachSpirvIdOperand(w, [&](uint32_t word) { s.useWork.push_back(w[word]); });
            remove(instruction);
        }
    }

    // True when the block of `label` ends in a branch that names `target`.
    bool branchesTo(uint32_t label, uint32_t target) {
        for (uint32_t i = label + 1; i < shader.instructions.size(); i++) {
            if (removed(i)) {
                continue;
            }
            const uint32_t* w = at(i);
            switch (Op(spirvOpcode(w[0]))) {
            case Op::OpBranch: return w[1] == target;
            case Op::OpBranchConditional: return w[2] == target || w[3] == target;
            case Op::OpSwitch: {
                const uint32_t count = spirvWordCount(w[0]);
                uint32_t examined = 0;
                for (uint32_t word = 2; word < count && examined < MaxSwitchTargets; word += 2, examined++) {
                    if (w[word] == target) {
                        return true;
                    }
                }
                return false;
            }
            // These end the block without naming a target. Stopping here keeps the search from
            // running into the next block.
            case Op::OpKill:
            case Op::OpReturn:
            case Op::OpReturnValue:
            case Op::OpUnreachable: return false;
            default: break;
            }
        }
        return false;
    }

    // Drops the (value, parent) pairs of a phi whose parent block is gone or no longer branches to
    // the phi's block.
    bool rewritePhi(uint32_t phi) {
        uint32_t block = SpirvNone;
        // The phi's own block is the one whose label is the nearest before it in module order.
        for (uint32_t i = phi; i-- > 0;) {
            if (!removed(i) && opcodeAt(i) == uint32_t(Op::OpLabel)) {
                block = i;
                break;
            }
        }
        if (block == SpirvNone) {
            std::fputs("Unable to find a label before OpPhi.\n", stderr);
            return false;
        }
        const uint32_t blockLabel = at(block)[1];
        uint32_t* w = at(phi);
        const uint32_t count = spirvWordCount(w[0]);
        // Kept pairs move down in place, and never past the pair being read. If the first of two
        // pairs goes, the second moves from words 5 and 6 to 3 and 4, and the length falls from 7
        // to 5.
        uint32_t kept = 3;
        for (uint32_t word = 3; word + 1 < count; word += 2) {
            const uint32_t value = w[word];
            const uint32_t parentLabel = w[word + 1];
            const uint32_t parent = definition(parentLabel);
            // A parent that still exists is not enough: its branch may have been folded toward
            // another block.
            if (parent != SpirvNone && !removed(parent) && branchesTo(parent, blockLabel)) {
                w[kept] = value;
                w[kept + 1] = parentLabel;
                kept += 2;
            } else {
                // The value is only queued, and drained once the phi is complete, so that no
                // removal can happen in the middle of the rewrite.
                s.useWork.push_back(value);
            }
        }
        w[0] = spirvFirstWord(Op::OpPhi, kept);
        shrink(w, count, kept);
        drainUses();
        return true;
    }

    void removeOrphanDecorations() {
        for (uint32_t decoration : shader.decorations) {
            if (removed(decoration)) {
                continue;
            }
            // The decorated id is word 1 in both decoration instructions. If nothing defines it,
            // the decoration stays.
            const uint32_t target = definition(at(decoration)[1]);
            if (target != SpirvNone && removed(target)) {
                remove(decoration);
            }
        }
    }

    // Moves the remaining instructions together, in module order, behind the header.
    void compact() {
        // The five header words stay as copied. Ids are not renumbered, so the id bound in the
        // header still holds.
        uint32_t size = 5;
        for (uint32_t i = 0; i < shader.instructions.size(); i++) {
            if (removed(i)) {
                continue;
            }
            const uint32_t* w = at(i);
            const uint32_t opcode = spirvOpcode(w[0]);
            // These are debug information with no result that others could use. Names must go in
            // this mode because their target may have been removed.
            if (removeDeadCode && (opcode == uint32_t(Op::OpSource) || opcode == uint32_t(Op::OpName) ||
                                   opcode == uint32_t(Op::OpMemberName))) {
                continue;
            }
            const uint32_t count = spirvWordCount(w[0]);
            // Source and destination can overlap, hence memmove. The write position never passes
            // an instruction that is still to be read, and the current length leaves out the tail
            // that shrink() marked.
            std::memmove(words.data() + size, w, count * sizeof(uint32_t));
            size += count;
        }
        words.resize(size);
    }

    const SpirvShader& shader;
    std::vector<uint32_t>& words;
    const bool removeDeadCode;
    Scratch& s = scratch;
};

} // namespace

bool SpirvSpecializer::run(const SpirvShader& shader, const SpecConstant* constants, uint32_t constantCount,
                           std::vector<uint32_t>& outWords, bool removeDeadCode) {
    if (!shader.parsed()) {
        std::fputs("The SPIR-V module to specialize was not parsed.\n", stderr);
        return false;
    }
    Specialization specialization(shader, outWords, removeDeadCode);
    return specialization.run(constants, constantCount);
}

} // namespace RO64
