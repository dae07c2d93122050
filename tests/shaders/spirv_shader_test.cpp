// The SPIR-V parser: malformed headers and instructions, modules it refuses, and the graph it builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ro64/shaders/modules/fixtureBranchRemoval.h"
#include "ro64/shaders/modules/fixtureCombinerPS.h"
#include "ro64/shaders/modules/fixtureRejectedLoopPhi.h"
#include "ro64/shaders/modules/fixtureRejectedOpcode.h"
#include "ro64/shaders/modules/fixtureRejectedOperand.h"
#include "ro64/shaders/modules/fixtureRejectedSwitch.h"
#include "ro64/shaders/spirv/spirv_shader.h"
#include "spirv_test_support.h"

namespace RO64 {
namespace {

using spv::Op;

// Parses bytes, returning what the parser wrote on standard error.
std::string parseMessage(SpirvShader& shader, const uint32_t* words, uint64_t byteSize, bool expected) {
    // Capture has to start before parse runs, or its message would reach the real standard error
    // and the captured text would be empty.
    testing::internal::CaptureStderr();
    const bool parsed = shader.parse(words, byteSize);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(parsed, expected);
    // The state kept in the shader must agree with the returned result, since later users have
    // just the shader to ask.
    EXPECT_EQ(shader.parsed(), expected);
    return message;
}

TEST(SpirvShaderTest, HeadersAndMalformedInstructions) {
    // The five header words are the magic number, version 1.3, generator, id bound and schema. A
    // bound of 8 allows ids 1 to 7.
    const uint32_t header[] = {0x07230203u, 0x10300, 0, 8, 0};
    // An instruction's first word has its word count in the high 16 bits and its opcode in the low
    // 16. OpTypeVoid takes two words, this one and its result id.
    const uint32_t opTypeVoid = 2u << 16 | uint32_t(Op::OpTypeVoid);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t byteSize;  // 0: all the words
        bool parses;
        const char* message;
    };
    // Puts the valid header before the given instructions, so the first of them starts at word 5.
    // A case that needs a wrong magic number or id bound spells out its words instead.
    const auto module = [&](std::vector<uint32_t> instructions, uint32_t version = 0x10300) {
        std::vector<uint32_t> words(std::begin(header), std::end(header));
        words[1] = version;
        words.insert(words.end(), instructions.begin(), instructions.end());
        return words;
    };
    // The header is 20 bytes, so 19 is one short. A complete OpTypeVoid fills words 5 and 6, which
    // is why the bad instruction after it is reported at word 7. The wrong magic number is the
    // right one with its bytes reversed, and id 8 fails because ids must stay below the bound of
    // 8.
    const Case cases[] = {
        {"header only", module({}), 0, true, ""},
        {"19 bytes", module({}), 19, false, "Not enough words in SPIR-V.\n"},
        {"magic", {0x03022307u, 0x10300, 0, 8, 0}, 0, false, "Invalid SPIR-V Magic Number on header.\n"},
        {"newest version", module({}, 0x10600), 0, true, ""},
        {"too new", module({}, 0x10601), 0, false,
         "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
        {"word count 0", module({opTypeVoid, 1, 0}), 0, false,
         "SPIR-V Parsing error. Instruction at word 7 has a word count of 0.\n"},
        {"past the end", module({opTypeVoid, 1, 3u << 16 | uint32_t(Op::OpTypeBool), 2}), 0, false,
         "SPIR-V Parsing error. Instruction at word 7 runs past the end of the module.\n"},
        {"result id at the bound", module({opTypeVoid, 8}), 0, false, "SPIR-V Parsing error. Invalid Result ID: 8.\n"},
        {"huge id bound", {0x07230203u, 0x10300, 0, 0xFFFFFFFFu, 0}, 0, false,
         "SPIR-V Parsing error. Id bound 4294967295 is too large.\n"},
        {"branch without its target", module({opTypeVoid, 1, 1u << 16 | uint32_t(Op::OpBranch)}), 0, false,
         "SPIR-V Parsing error. Instruction at word 7 is too short.\n"},
        {"huge SpecId",
         module({4u << 16 | uint32_t(Op::OpTypeInt), 1, 32, 0, 4u << 16 | uint32_t(Op::OpSpecConstant), 1, 2, 0,
                 4u << 16 | uint32_t(Op::OpDecorate), 2, uint32_t(spv::Decoration::SpecId), 0xFFFFFFFFu}),
         0, false, "SPIR-V Parsing error. SpecId 4294967295 is too large.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpirvShader shader;
        // The size is in bytes, so a case can end in the middle of a word, as the 19-byte one
        // does.
        const uint64_t size = c.byteSize != 0 ? c.byteSize : c.words.size() * sizeof(uint32_t);
        EXPECT_EQ(parseMessage(shader, c.words.data(), size, c.parses), c.message);
    }

    SpirvShader shader;
    const std::vector<uint32_t> words = module({opTypeVoid, 1});
    ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
    // The header is not counted as an instruction. The results table has one entry per id below
    // the bound, hence 8, and id 1 maps to instruction index 0, the OpTypeVoid.
    EXPECT_EQ(shader.instructions.size(), 1u);
    EXPECT_EQ(shader.results.size(), 8u);
    EXPECT_EQ(shader.results[1], 0u);
}

TEST(SpirvShaderTest, RefusedModules) {
    struct Case {
        const char* name;
        std::span<const uint32_t> module;
        const char* message;
    };
    const Case cases[] = {
        {"loop phi", ShaderModules::fixtureRejectedLoopPhi,
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
         "operations).\n"},
        {"unsupported opcode", ShaderModules::fixtureRejectedOpcode, "OpIsNan is not supported yet.\n"},
        {"switch without integer constant", ShaderModules::fixtureRejectedSwitch,
         "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically "
         "is not supported yet.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpirvShader shader;
        // A fresh shader for each case keeps one refusal from affecting the next, and the exact
        // text shows that the module was refused for the expected reason.
        EXPECT_EQ(parseMessage(shader, c.module.data(), c.module.size_bytes(), false), c.message);
    }

    SpirvShader shader;
    const std::span<const uint32_t> undefined = ShaderModules::fixtureRejectedOperand;
    // The message names a result id that the test leaves open, so a pattern is used. MatchesRegex
    // has to match the whole message, which rules out further output.
    EXPECT_THAT(parseMessage(shader, undefined.data(), undefined.size_bytes(), false),
                testing::MatchesRegex("SPIR-V Parsing error\\. Result [0-9]+ is not valid\\.\n"));
}

TEST(SpirvShaderTest, GraphOfAModuleWithForwardBranches) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureBranchRemoval);
    const std::span<const uint32_t> words = ShaderModules::fixtureBranchRemoval;

    // Every defined id maps to the instruction that defines it.
    const std::vector<std::vector<uint32_t>> instructions = test::spirvInstructions(words);
    // The parser's instruction indices and those of the test's own reader must line up, and the
    // loops below rely on the parser's count.
    ASSERT_EQ(shader.instructions.size(), instructions.size());
    for (uint32_t id = 0; id < shader.results.size(); id++) {
        if (shader.results[id] != SpirvNone) {
            // The result id is word 2 when a result type comes first, as in OpConstant, and word 1
            // otherwise, as in OpLabel.
            const SpirvResultInfo info = spirvResultInfo(shader.opcodeOf(shader.results[id]));
            EXPECT_EQ(shader.instructionWords(shader.results[id])[info.hasResultType ? 2 : 1], id);
        }
    }

    // The order puts each instruction after everything it depends on, labels named by a branch
    // before they are defined included.
    std::vector<uint32_t> position(shader.instructions.size());
    // Inverts the order: if it were 2, 0, 1, instruction 2 would get position 0, instruction 0
    // position 1 and instruction 1 position 2.
    for (uint32_t i = 0; i < shader.order.size(); i++) {
        position[shader.order[i]] = i;
    }
    uint32_t edgeCount = 0;
    for (uint32_t source = 0; source < shader.instructions.size(); source++) {
        // The edges of an instruction form a linked list inside the shared edges array: firstEdge
        // is the head, next is the following index and SpirvNone ends it.
        for (uint32_t e = shader.instructions[source].firstEdge; e != SpirvNone; e = shader.edges[e].next) {
            // An edge runs from an instruction to one that depends on it, so the source must come
            // first in the order.
            EXPECT_LT(position[source], position[shader.edges[e].target]);
            edgeCount++;
        }
    }
    // Matching totals show that the walk over the lists accounts for the whole edges array, with
    // no edge left unlinked.
    EXPECT_EQ(edgeCount, shader.edges.size());

    ASSERT_EQ(shader.specConstants.size(), 1u);
    EXPECT_EQ(shader.opcodeOf(shader.specConstants[0].instruction), uint32_t(Op::OpSpecConstant));
    // A spec constant entry pairs two instruction indices, the constant itself and the decoration
    // that gives its SpecId.
    EXPECT_EQ(shader.opcodeOf(shader.specConstants[0].decoration), uint32_t(Op::OpDecorate));
    EXPECT_EQ(shader.decorations.size(), 3u);
    ASSERT_EQ(shader.phis.size(), 1u);
    EXPECT_EQ(shader.opcodeOf(shader.phis[0]), uint32_t(Op::OpPhi));

    // The first integer constant (1) is the folded switches' selector; 7 is used twice.
    const uint32_t defaultConstant = shader.results[shader.defaultSwitchConstant];
    // defaultSwitchConstant is a result id, not an instruction index, so it had to go through
    // results before its opcode could be read.
    EXPECT_EQ(shader.opcodeOf(defaultConstant), uint32_t(Op::OpConstant));
    // An OpConstant has its type in word 1, its id in word 2 and its value from word 3 on.
    EXPECT_EQ(shader.instructionWords(defaultConstant)[3], 1u);
    for (uint32_t i = 0; i < shader.instructions.size(); i++) {
        const uint32_t* w = shader.instructionWords(i);
        if (spirvOpcode(w[0]) == uint32_t(Op::OpConstant) && w[3] == 7) {
            // The out degree counts the edges leaving an instruction, so two uses of the constant
            // give 2.
            EXPECT_EQ(shader.outDegrees[i], 2u);
        }
    }
}

TEST(SpirvShaderTest, ParsesAModuleOfTheShaderBuildStep) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureCombinerPS);
    // Unlike the small fixtures above, this module came through the full shader build, and its
    // five spec constants must survive that.
    ASSERT_EQ(shader.specConstants.size(), 5u);
    for (const SpirvShader::SpecConstant& constant : shader.specConstants) {
        EXPECT_EQ(shader.opcodeOf(constant.instruction), uint32_t(Op::OpSpecConstant));
    }
    // A switch cannot be folded without an integer constant to select on, so the parser must have
    // found one here.
    EXPECT_NE(shader.defaultSwitchConstant, SpirvNone);
}

} // namespace
} // namespace RO64
