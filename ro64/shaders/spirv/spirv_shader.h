#pragma once

// One parsed SPIR-V module in the form that specialization works on: its instructions, which
// instruction defines each id, the graph of what must come before what, and a sorted order.
// Parsed once; afterwards read-only, so any number of specializations may share it.

#include <cstdint>
#include <vector>

#include "ro64/shaders/spirv/spirv_instruction.h"

namespace RO64 {

class SpirvShader {
public:
    struct Instruction {
        uint32_t wordIndex = 0;        // the instruction's first word
        uint32_t firstEdge = SpirvNone;  // head of its outgoing edges
    };

    struct Edge {
        uint32_t target = 0;     // the instruction that depends on the edge's source
        uint32_t next = SpirvNone;  // the source's next edge
    };

    struct SpecConstant {
        uint32_t instruction = SpirvNone;  // the OpSpecConstant
        uint32_t decoration = SpirvNone;   // its SpecId decoration
    };

    // The largest id bound and SpecId that a module may use: the universal limit of SPIR-V ids,
    // and a ceiling far above any shader's constants. Larger values come only from a damaged
    // module, and would make the tables below unreasonably large.
    static constexpr uint32_t MaxIdBound = 0x400000;
    static constexpr uint32_t MaxSpecId = 0xFFFF;

    // Parses a module of byteSize bytes. The words are not copied and must outlive this object.
    // False, with one line on standard error, when the module is malformed or uses an instruction
    // that specialization does not handle; the object is then unusable.
    bool parse(const uint32_t* moduleWords, uint64_t byteSize);

    bool parsed() const { return parseSucceeded; }

    const uint32_t* words = nullptr;
    uint64_t wordCount = 0;
    std::vector<Instruction> instructions;   // in module order
    std::vector<uint32_t> inDegrees;         // incoming edges per instruction
    std::vector<uint32_t> outDegrees;        // outgoing edges per instruction: its use count
    std::vector<uint32_t> order;             // instruction indices, each after what it depends on
    std::vector<uint32_t> results;           // per id: the defining instruction, or SpirvNone
    std::vector<SpecConstant> specConstants; // per SpecId
    std::vector<uint32_t> decorations;       // every OpDecorate and OpMemberDecorate
    std::vector<uint32_t> phis;              // every OpPhi
    std::vector<Edge> edges;
    // The first 32-bit integer constant: the selector that a folded switch is given.
    uint32_t defaultSwitchConstant = SpirvNone;

    // Reading helpers over the parsed words.
    const uint32_t* instructionWords(uint32_t instruction) const { return words + instructions[instruction].wordIndex; }
    uint32_t opcodeOf(uint32_t instruction) const { return spirvOpcode(instructionWords(instruction)[0]); }

private:
    void clear();
    bool readInstructions();
    bool buildGraph();
    bool sort();
    void addEdge(uint32_t source, uint32_t target);

    bool parseSucceeded = false;
};

} // namespace RO64
