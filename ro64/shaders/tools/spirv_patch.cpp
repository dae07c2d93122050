// Decorations and capabilities that the shader build step adds to glslang's modules.
#include "ro64/shaders/tools/spirv_patch.h"

#include <algorithm>
#include <cstring>
#include <set>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp11>

namespace RO64 {

namespace {

using spv::Op;

// The header is kept apart and written back unchanged. Its id bound stays right because the
// patches only refer to existing ids: decorations, capabilities and extensions define none.
constexpr uint32_t HeaderWords = 5;

// One instruction with its leading word included: the word count is in the high 16 bits of
// words[0], the opcode in the low 16. Operands therefore start at words[1].
struct Instruction {
    std::vector<uint32_t> words;
    Op opcode() const { return Op(words[0] & 0xFFFF); }
};

// The count in the leading word covers that word too, hence size + 1. Three operands, such as a
// target, a decoration and one literal, give a count of 4.
std::vector<uint32_t> encode(Op opcode, std::vector<uint32_t> operands) {
    operands.insert(operands.begin(), uint32_t(operands.size() + 1) << 16 | uint32_t(opcode));
    return operands;
}

// The extra word always leaves room for the terminating zero. A 27-character name takes 27 / 4 + 1
// = 7 words with one zero byte at the end, while a 4-character name takes 2 words, the second all
// zero.
std::vector<uint32_t> encodeString(const char* text) {
    const size_t length = std::strlen(text);
    std::vector<uint32_t> words(length / 4 + 1, 0);
    std::memcpy(words.data(), text, length);
    return words;
}

// Instructions of the module's preamble: capabilities, extensions, debug names and annotations,
// everything that stands before the types.
bool inPreamble(Op opcode) {
    // insertAfterLast stops at the first opcode that is not listed here, so a preamble opcode
    // missing from the list would cut short the range in which it looks for an insertion point.
    switch (opcode) {
    case Op::OpCapability: case Op::OpExtension: case Op::OpExtInstImport: case Op::OpMemoryModel:
    case Op::OpEntryPoint: case Op::OpExecutionMode: case Op::OpExecutionModeId: case Op::OpString:
    case Op::OpSourceExtension: case Op::OpSource: case Op::OpSourceContinued: case Op::OpName:
    case Op::OpMemberName: case Op::OpModuleProcessed: case Op::OpDecorate: case Op::OpMemberDecorate:
    case Op::OpDecorationGroup: case Op::OpGroupDecorate: case Op::OpGroupMemberDecorate: case Op::OpDecorateId:
    case Op::OpDecorateString: case Op::OpMemberDecorateString: case Op::OpLine: case Op::OpNoLine:
        return true;
    default:
        return false;
    }
}

// A module taken apart into instructions so that some can be inserted without tracking word
// offsets. The patches walk the public list and edit it through decorate and the require methods.
// Each insertion can move the list, so no iterator or reference into it may be used afterwards.
class Module {
public:
    // Empty on success. Instructions are appended, so a Module reads one module in its life.
    std::string read(const std::vector<uint32_t>& words) {
        if (words.size() < HeaderWords || words[0] != spv::MagicNumber) {
            return "not a SPIR-V module";
        }
        header.assign(words.begin(), words.begin() + HeaderWords);
        for (size_t index = HeaderWords; index < words.size();) {
            const uint32_t count = words[index] >> 16;
            // A zero count would keep the loop at the same word forever, and a count past the end
            // would copy words beyond the buffer.
            if (count == 0 || index + count > words.size()) {
                return "malformed instruction at word " + std::to_string(index);
            }
            instructions.push_back({std::vector<uint32_t>(words.begin() + index, words.begin() + index + count)});
            index += count;
        }
        return {};
    }

    std::vector<uint32_t> write() const {
        std::vector<uint32_t> words = header;
        for (const Instruction& instruction : instructions) {
            words.insert(words.end(), instruction.words.begin(), instruction.words.end());
        }
        return words;
    }

    // Compares only the target and the kind of decoration, not its literals, and does not look at
    // member decorations.
    bool hasDecoration(uint32_t target, spv::Decoration decoration) const {
        for (const Instruction& i : instructions) {
            if (i.opcode() == Op::OpDecorate && i.words.size() >= 3 && i.words[1] == target &&
                i.words[2] == uint32_t(decoration)) {
                return true;
            }
        }
        return false;
    }

    // Adding a decoration twice is harmless, since the second call finds the first. For the same
    // reason an existing decoration keeps its literals, whatever is passed here.
    void decorate(uint32_t target, spv::Decoration decoration, std::vector<uint32_t> literals = {}) {
        if (hasDecoration(target, decoration)) {
            return;
        }
        literals.insert(literals.begin(), {target, uint32_t(decoration)});
        // The new decoration joins the other annotations, because SPIR-V fixes the order of a
        // module's sections and wants annotations after the debug names and before the types.
        insertAfterLast({Op::OpDecorate, Op::OpMemberDecorate, Op::OpDecorationGroup, Op::OpGroupDecorate,
                         Op::OpGroupMemberDecorate, Op::OpDecorateId, Op::OpDecorateString,
                         Op::OpMemberDecorateString},
                        encode(Op::OpDecorate, literals));
    }

    void requireCapability(spv::Capability capability) {
        for (const Instruction& i : instructions) {
            if (i.opcode() == Op::OpCapability && i.words[1] == uint32_t(capability)) {
                return;
            }
        }
        insertAfterLast({Op::OpCapability}, encode(Op::OpCapability, {uint32_t(capability)}));
    }

    void requireExtension(const char* name) {
        // The search compares whole encoded words, zero padding included, so a name that is only a
        // prefix of another does not match.
        const std::vector<uint32_t> operands = encodeString(name);
        for (const Instruction& i : instructions) {
            if (i.opcode() == Op::OpExtension && std::equal(i.words.begin() + 1, i.words.end(), operands.begin(),
                                                            operands.end())) {
                return;
            }
        }
        // Capabilities are listed as well, so that the first extension of a module lands right
        // after them and ahead of the imports and the memory model.
        insertAfterLast({Op::OpCapability, Op::OpExtension}, encode(Op::OpExtension, operands));
    }

    // In module order, which write keeps.
    std::vector<Instruction> instructions;

private:
    // Inserts after the last preamble instruction of the given kinds; with none, at the end of
    // the preamble.
    void insertAfterLast(std::initializer_list<Op> kinds, std::vector<uint32_t> words) {
        // Zero can stand for "no such instruction", since a match sets position to at least 1.
        // With two capabilities at indices 0 and 1 and OpCapability as the kind, position ends as
        // 2, just before whatever followed them.
        size_t position = 0;
        size_t preambleEnd = 0;
        while (preambleEnd < instructions.size() && inPreamble(instructions[preambleEnd].opcode())) {
            if (std::find(kinds.begin(), kinds.end(), instructions[preambleEnd].opcode()) != kinds.end()) {
                position = preambleEnd + 1;
            }
            preambleEnd++;
        }
        if (position == 0) {
            position = preambleEnd;
        }
        instructions.insert(instructions.begin() + position, {std::move(words)});
    }

    std::vector<uint32_t> header;
};

// Moves the output from location 1 to location 0 with Index 1. Decorations stand before the
// variables they name, so one pass first collects the output variables and a second looks for the
// decoration. Without that set, an input at location 1 could be taken for the output.
std::string patchDualSource(Module& module) {
    bool fragment = false;
    std::set<uint32_t> outputs;
    for (const Instruction& i : module.instructions) {
        if (i.opcode() == Op::OpEntryPoint && i.words[1] == uint32_t(spv::ExecutionModel::Fragment)) {
            fragment = true;
        } else if (i.opcode() == Op::OpVariable && i.words.size() >= 4 &&
                   i.words[3] == uint32_t(spv::StorageClass::Output)) {
            outputs.insert(i.words[2]);
        }
    }
    if (!fragment) {
        return "--dual-source needs a pixel shader";
    }
    for (Instruction& i : module.instructions) {
        if (i.opcode() == Op::OpDecorate && i.words.size() == 4 && i.words[2] == uint32_t(spv::Decoration::Location) &&
            i.words[3] == 1 && outputs.count(i.words[1]) != 0) {
            i.words[3] = 0;
            // decorate inserts into the list this loop is walking, which invalidates both i and
            // the loop's iterators. The target id is copied as an argument beforehand, and the
            // function returns at once.
            module.decorate(i.words[1], spv::Decoration::Index, {1});
            return {};
        }
    }
    return "--dual-source: the pixel shader writes no output at location 1";
}

// Follows each access from the array variable through chain, load and sampled image, collecting
// the ids to mark. A single pass is enough because each step is recognized by an id that an
// earlier instruction defined.
std::string patchNonUniformSet(Module& module, uint32_t set) {
    std::set<uint32_t> arrays;
    std::set<uint32_t> constants;
    for (const Instruction& i : module.instructions) {
        if (i.opcode() == Op::OpDecorate && i.words.size() == 4 &&
            i.words[2] == uint32_t(spv::Decoration::DescriptorSet) && i.words[3] == set) {
            arrays.insert(i.words[1]);
        }
        switch (i.opcode()) {
        case Op::OpConstant: case Op::OpConstantNull: case Op::OpSpecConstant:
            constants.insert(i.words[2]);
            break;
        default:
            break;
        }
    }

    // Each access chain into the arrays, the index it takes, the image it loads and the sampled
    // image made from that load.
    std::set<uint32_t> chains;
    std::set<uint32_t> loads;
    // Decorating is put off until the walk is over, as inserting would invalidate its iterators.
    // An id may appear twice, for instance an index shared by two chains; decorate drops the
    // repeat.
    std::vector<uint32_t> marked;
    for (const Instruction& i : module.instructions) {
        const Op opcode = i.opcode();
        // Words 1 and 2 are the result type and id, word 3 the base and word 4 the first index, so
        // five words mean at least one index. That first index selects the array element.
        if ((opcode == Op::OpAccessChain || opcode == Op::OpInBoundsAccessChain) && i.words.size() >= 5 &&
            arrays.count(i.words[3]) != 0) {
            chains.insert(i.words[2]);
            marked.push_back(i.words[2]);
            // A constant index is the same for every invocation and needs no mark, though the
            // chain it feeds is marked all the same.
            if (constants.count(i.words[4]) == 0) {
                marked.push_back(i.words[4]);
            }
        } else if (opcode == Op::OpLoad && i.words.size() >= 4 && chains.count(i.words[3]) != 0) {
            loads.insert(i.words[2]);
            marked.push_back(i.words[2]);
        } else if (opcode == Op::OpSampledImage && i.words.size() >= 5 && loads.count(i.words[3]) != 0) {
            marked.push_back(i.words[2]);
        }
    }
    if (chains.empty()) {
        return "--nonuniform-set " + std::to_string(set) + ": the module indexes no array of that set";
    }
    for (uint32_t id : marked) {
        module.decorate(id, spv::Decoration::NonUniform);
    }
    // NonUniform is only valid in a module that declares these capabilities and the extension. For
    // a second set they are found already present and not added again.
    module.requireCapability(spv::Capability::ShaderNonUniform);
    module.requireCapability(spv::Capability::SampledImageArrayNonUniformIndexing);
    module.requireExtension("SPV_EXT_descriptor_indexing");
    return {};
}

} // namespace

// The steps run in order and the first error stops the rest. The caller's words are replaced only
// when every step succeeded, so a failure leaves them as they were.
std::string patchSpirv(std::vector<uint32_t>& words, const SpirvPatchOptions& options) {
    Module module;
    std::string error = module.read(words);
    if (error.empty() && options.dualSource) {
        error = patchDualSource(module);
    }
    for (uint32_t set : options.nonUniformSets) {
        if (error.empty()) {
            error = patchNonUniformSet(module, set);
        }
    }
    if (error.empty()) {
        words = module.write();
    }
    return error;
}

} // namespace RO64
