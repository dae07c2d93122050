// Parsing a SPIR-V module into the instruction graph that specialization walks.
#include "ro64/shaders/spirv/spirv_shader.h"

#include <algorithm>
#include <cstdio>

#include "ro64/shaders/spirv/spirv_opcode_name.h"

namespace RO64 {

namespace {

using spv::Op;

// Turns the words of a module into a dependency graph and an order in which each instruction
// follows those it depends on. Three passes run in turn: the first finds where instructions start
// and which one defines each id, the second links them with edges, the third sorts. Definitions
// are collected first because an id may be used before the place that defines it. The passes share
// the object's tables, which refer to instructions by index. A failure prints a message to stderr,
// stops the later passes and leaves the tables partly filled until the next clear.
constexpr uint32_t MagicNumber = 0x07230203u;
// The major version is in bits 16 to 23 and the minor in bits 8 to 15, so this is 1.6.
constexpr uint32_t MaxVersion = 0x10600u;
constexpr uint32_t HeaderWords = 5;

bool fail(const char* message) {
    std::fputs(message, stderr);
    return false;
}

// The format must hold exactly one conversion for an unsigned value. Returning false lets callers
// report and leave in one statement.
bool failWith(const char* format, uint32_t value) {
    std::fprintf(stderr, format, value);
    return false;
}

} // namespace

void SpirvShader::clear() {
    parseSucceeded = false;
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    inDegrees.clear();
    outDegrees.clear();
    order.clear();
    results.clear();
    specConstants.clear();
    decorations.clear();
    phis.clear();
    edges.clear();
    defaultSwitchConstant = SpirvNone;
}

bool SpirvShader::parse(const uint32_t* moduleWords, uint64_t byteSize) {
    clear();
    // Five header words take 20 bytes, so this check makes the header reads below valid.
    if (byteSize <= 19 || moduleWords == nullptr) {
        return fail("Not enough words in SPIR-V.\n");
    }
    // Only the pointer is kept, so the caller's words must outlive every use of this object that
    // reads them.
    words = moduleWords;
    // Bytes after the last whole word are ignored: 23 bytes count as 5 words.
    wordCount = byteSize / 4;
    if (words[0] != MagicNumber) {
        return fail("Invalid SPIR-V Magic Number on header.\n");
    }
    if (words[1] > MaxVersion) {
        return failWith("SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                        MaxVersion);
    }
    // The bound sets the size of the results table, so it is limited before that table is
    // allocated.
    if (words[3] > MaxIdBound) {
        return failWith("SPIR-V Parsing error. Id bound %u is too large.\n", words[3]);
    }
    parseSucceeded = readInstructions() && buildGraph() && sort();
    return parseSucceeded;
}

bool SpirvShader::readInstructions() {
    // Indexed by id and holding instruction indices. The bound is exclusive, so valid ids run from
    // 0 to words[3] - 1.
    results.assign(words[3], SpirvNone);
    results.shrink_to_fit();
    for (uint64_t index = HeaderWords; index < wordCount;) {
        const uint32_t wordIndex = uint32_t(index);
        const uint32_t count = spirvWordCount(words[wordIndex]);
        const uint32_t opcode = spirvOpcode(words[wordIndex]);
        // A word count of 0 would never advance, and a count past the end would read beyond the
        // module: both only come from a damaged module.
        if (count == 0) {
            return failWith("SPIR-V Parsing error. Instruction at word %u has a word count of 0.\n", wordIndex);
        }
        if (index + count > wordCount) {
            return failWith("SPIR-V Parsing error. Instruction at word %u runs past the end of the module.\n",
                            wordIndex);
        }
        const SpirvResultInfo info = spirvResultInfo(opcode);
        if (info.hasResult) {
            // A result type, when present, takes word 1 and pushes the result id to word 2.
            const uint32_t resultWord = info.hasResultType ? 2 : 1;
            if (count <= resultWord) {
                return failWith("SPIR-V Parsing error. Instruction at word %u is too short.\n", wordIndex);
            }
            const uint32_t id = words[wordIndex + resultWord];
            if (id >= results.size()) {
                return failWith("SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
            }
            // This is the index that the push_back below will give the instruction. If an id is
            // defined twice, the later definition replaces the earlier.
            results[id] = uint32_t(instructions.size());
        }
        if (opcode == uint32_t(Op::OpDecorate) || opcode == uint32_t(Op::OpMemberDecorate)) {
            decorations.push_back(uint32_t(instructions.size()));
        } else if (opcode == uint32_t(Op::OpPhi)) {
            phis.push_back(uint32_t(instructions.size()));
        }
        instructions.push_back({wordIndex, SpirvNone});
        index += count;
    }
    return true;
}

// Each instruction's outgoing edges form a linked list threaded through `edges`. A new edge goes
// to the head, so a walk meets the latest edge first.
void SpirvShader::addEdge(uint32_t source, uint32_t target) {
    edges.push_back({target, instructions[source].firstEdge});
    instructions[source].firstEdge = uint32_t(edges.size() - 1);
}

// An edge means that its target must come after its source. Spec constants and the integer
// constant for replacing switches are gathered on the way.
bool SpirvShader::buildGraph() {
    bool hasSwitch = false;
    // The instruction that defines an id, or SpirvNone when the id is out of range or undefined.
    const auto definition = [this](uint32_t id) { return id < results.size() ? results[id] : SpirvNone; };

    for (uint32_t i = 0; i < instructions.size(); i++) {
        const uint32_t* instruction = instructionWords(i);
        const uint32_t opcode = spirvOpcode(instruction[0]);
        const uint32_t count = spirvWordCount(instruction[0]);
        // Checked before the operands are read, since an opcode without a layout would seem to
        // have no ids.
        if (!spirvOpcodeSupported(opcode)) {
            const char* name = spirvOpcodeName(opcode);
            if (name != nullptr) {
                std::fprintf(stderr, "%s is not supported yet.\n", name);
            } else {
                std::fprintf(stderr, "Opcode %u is not supported yet.\n", opcode);
            }
            return false;
        }

        if (spirvResultInfo(opcode).hasResultType) {
            const uint32_t typeId = instruction[1];
            if (typeId >= results.size()) {
                return failWith("SPIR-V Parsing error. Invalid Type ID: %u.\n", typeId);
            }
            const uint32_t type = results[typeId];
            if (type == SpirvNone) {
                return failWith("SPIR-V Parsing error. Result %u is not valid.\n", typeId);
            }
            // Operand layouts leave out the result type, so its edge is added here.
            addEdge(type, i);
            if (opcode == uint32_t(Op::OpConstant) && defaultSwitchConstant == SpirvNone &&
                opcodeOf(type) == uint32_t(Op::OpTypeInt)) {
                // Keeps the result id, not the instruction index, of the first integer OpConstant
                // in the module.
                defaultSwitchConstant = instruction[2];
            }
        }

        bool operandsValid = true;
        forEachSpirvIdOperand(instruction, [&](uint32_t word) {
            // The walk cannot be stopped from inside the visitor, so after a bad id the remaining
            // calls do nothing.
            if (!operandsValid) {
                return;
            }
            const uint32_t id = instruction[word];
            if (id >= results.size()) {
                operandsValid = failWith("SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
            } else if (results[id] == SpirvNone) {
                operandsValid = failWith("SPIR-V Parsing error. Result %u is not valid.\n", id);
            } else {
                // An id used twice by one instruction gives two edges; sort counts both and takes
                // both away again.
                addEdge(results[id], i);
            }
        });
        if (!operandsValid) {
            return false;
        }

        // Branch and merge targets: the label must come after the instruction that names it.
        uint32_t firstTarget = 0;
        uint32_t lastTarget = 0;
        uint32_t targetStep = 1;
        // Word 0 holds the opcode and is never a label, so a firstTarget of 0 means no targets.
        switch (Op(opcode)) {
        case Op::OpLoopMerge: firstTarget = 1; lastTarget = 2; break;
        case Op::OpSelectionMerge:
        case Op::OpBranch: firstTarget = 1; lastTarget = 1; break;
        case Op::OpBranchConditional: firstTarget = 2; lastTarget = 3; break;
        case Op::OpSwitch:
            hasSwitch = true;
            // The default, then the label of each (literal, label) pair.
            firstTarget = 2;
            // With two one-word cases the instruction has 7 words, and the labels are in words 2,
            // 4 and 6. With only a default it has 3 words, and word 2 is the last.
            lastTarget = count > 3 ? count - 1 : 2;
            targetStep = 2;
            break;
        default: break;
        }
        if (firstTarget != 0) {
            if (count <= lastTarget) {
                return failWith("SPIR-V Parsing error. Instruction at word %u is too short.\n",
                                instructions[i].wordIndex);
            }
            for (uint32_t word = firstTarget; word <= lastTarget; word += targetStep) {
                const uint32_t label = definition(instruction[word]);
                if (label == SpirvNone) {
                    return failWith("SPIR-V Parsing error. Invalid Operand ID: %u.\n", instruction[word]);
                }
                addEdge(i, label);
            }
        }

        if (opcode == uint32_t(Op::OpPhi)) {
            // Parent labels sit in words 4, 6 and so on; the values between them were linked as
            // operands above.
            for (uint32_t word = 4; word < count; word += 2) {
                const uint32_t parent = definition(instruction[word]);
                if (parent == SpirvNone) {
                    return failWith("SPIR-V Parsing error. Invalid Parent ID: %u.\n", instruction[word]);
                }
                addEdge(parent, i);
            }
        }

        if (opcode == uint32_t(Op::OpDecorate) && count >= 4 && instruction[2] == uint32_t(spv::Decoration::SpecId)) {
            const uint32_t target = definition(instruction[1]);
            if (target == SpirvNone) {
                return failWith("SPIR-V Parsing error. Invalid Operand ID: %u.\n", instruction[1]);
            }
            const uint32_t specId = instruction[3];
            // The table below is indexed by SpecId, so a huge id would force a huge allocation.
            if (specId > MaxSpecId) {
                return failWith("SPIR-V Parsing error. SpecId %u is too large.\n", specId);
            }
            // Ids may arrive in any order and with gaps: if the first is 5, six slots are made,
            // and 0 to 4 keep default entries unless a later decoration fills them.
            if (specConstants.size() <= specId) {
                specConstants.resize(specId + 1);
            }
            specConstants[specId] = {target, i};
        }
    }

    // A missing integer constant matters only when the module has a switch to replace.
    if (hasSwitch && defaultSwitchConstant == SpirvNone) {
        return fail("Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                    "automatically is not supported yet.\n");
    }
    return true;
}

// The degrees stay in the object after sorting, so the countdown below works on a copy.
bool SpirvShader::sort() {
    const uint32_t count = uint32_t(instructions.size());
    inDegrees.assign(count, 0);
    outDegrees.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t e = instructions[i].firstEdge; e != SpirvNone; e = edges[e].next) {
            outDegrees[i]++;
            inDegrees[edges[e].target]++;
        }
    }

    // Kahn's algorithm with a stack, then a level per instruction: one more than the deepest
    // instruction it depends on. The order is by level, then by position in the module.
    std::vector<uint32_t> remaining = inDegrees;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> provisional;
    provisional.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        provisional.push_back(i);
        for (uint32_t e = instructions[i].firstEdge; e != SpirvNone; e = edges[e].next) {
            // The last incoming edge brings the count to zero, so each instruction is pushed at
            // most once.
            if (--remaining[edges[e].target] == 0) {
                stack.push_back(edges[e].target);
            }
        }
    }
    // Instructions on a cycle never reach zero. A loop counter makes one: the phi feeds the
    // addition, and the addition feeds the phi.
    if (provisional.size() < count) {
        return fail("Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                    "from loop operations).\n");
    }

    std::vector<uint32_t> levels(count, 0);
    // Walking in provisional order makes a source's level final before its edges are followed. An
    // integer type at level 0 puts its constant at 1 and an addition using that constant at 2 or
    // deeper.
    for (uint32_t i : provisional) {
        for (uint32_t e = instructions[i].firstEdge; e != SpirvNone; e = edges[e].next) {
            levels[edges[e].target] = std::max(levels[edges[e].target], levels[i] + 1);
        }
    }
    order.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        order[i] = i;
    }
    // Each edge raises the level by at least one, so sources land before their targets. Stability
    // keeps module order within a level, which makes the result independent of the stack's order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return levels[a] < levels[b]; });
    return true;
}

} // namespace RO64
