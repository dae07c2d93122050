#pragma once

// What the module model needs to know of each SPIR-V instruction: its opcode, whether it defines
// a result, which of its words are id operands, and whether the model handles it at all.

#include <cstdint>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp11>

namespace RO64 {

// The marker of "no index" in the model's tables, and of a removed word in a module being edited.
constexpr uint32_t SpirvNone = 0xFFFFFFFFu;

inline uint32_t spirvOpcode(uint32_t firstWord) { return firstWord & 0xFFFFu; }
inline uint32_t spirvWordCount(uint32_t firstWord) { return firstWord >> 16; }
inline uint32_t spirvFirstWord(spv::Op opcode, uint32_t wordCount) { return wordCount << 16 | uint32_t(opcode); }

struct SpirvResultInfo {
    bool hasResult = false;
    bool hasResultType = false;
};

inline SpirvResultInfo spirvResultInfo(uint32_t opcode) {
    SpirvResultInfo info;
    spv::HasResultAndType(spv::Op(opcode), &info.hasResult, &info.hasResultType);
    return info;
}

// True for the opcodes that the parser and specializer know how to treat.
bool spirvOpcodeSupported(uint32_t opcode);

// True for the instructions that end a block.
bool spirvIsTerminator(uint32_t opcode);

// Where an opcode keeps its id operands: from word `first`, `count` of them (-1: to the end), each
// `step` words apart, passing over the operand at position `skip` (a literal word, or a literal
// string when `skipString`). Opcodes without id operands have `count` 0.
struct SpirvOperandLayout {
    int8_t first = 0;
    int8_t count = 0;
    int8_t step = 1;
    int8_t skip = -1;
    bool skipString = false;
};

const SpirvOperandLayout& spirvOperandLayout(uint32_t opcode);

// Calls visit(wordIndex) for each id operand of the instruction at `words` (its first word), never
// reading past its word count.
template <typename Visit>
void forEachSpirvIdOperand(const uint32_t* words, Visit&& visit) {
    const uint32_t wordCount = spirvWordCount(words[0]);
    const SpirvOperandLayout& layout = spirvOperandLayout(spirvOpcode(words[0]));
    if (layout.count == 0) {
        return;
    }
    uint32_t word = uint32_t(layout.first);
    int visited = 0;
    for (int position = 0; word < wordCount && (layout.count < 0 || visited < layout.count); position++) {
        if (position == layout.skip) {
            if (!layout.skipString) {
                word += 1;
                continue;
            }
            // A literal string: its bytes up to the terminating zero, padded to whole words.
            uint32_t stringWords = 0;
            while (word + stringWords < wordCount) {
                const uint32_t w = words[word + stringWords++];
                if ((w & 0xFF000000u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF00u) == 0 || (w & 0xFFu) == 0) {
                    break;
                }
            }
            word += stringWords;
            continue;
        }
        visit(word);
        word += uint32_t(layout.step);
        visited++;
    }
}

} // namespace RO64
