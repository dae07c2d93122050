// The SPIR-V specializer: folding, block and use removal, phis and switches, its refusals, and
// many threads at once. Every module it writes must pass spirv-val.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "ro64/shaders/modules/fixtureBranchRemoval.h"
#include "ro64/shaders/modules/fixtureCombinerPS.h"
#include "ro64/shaders/modules/fixtureDivisionGuard.h"
#include "ro64/shaders/modules/fixtureFoldTable.h"
#include "ro64/shaders/modules/fixtureSpecIdOnConstant.h"
#include "ro64/shaders/modules/fixtureSwitchFold.h"
#include "ro64/shaders/modules/fixtureUnreachedPhi.h"
#include "ro64/shaders/spirv/spirv_specializer.h"
#include "spirv_test_support.h"

namespace RO64 {
namespace {

using spv::Op;
using test::hasConstant;
using test::instructionsOf;

std::vector<SpirvSpecializer::SpecConstant> constantsOf(std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    std::vector<SpirvSpecializer::SpecConstant> constants;
    for (const auto& [specId, value] : values) {
        constants.push_back({specId, {value}});
    }
    return constants;
}

// Specializes with dead-code removal and checks the result with spirv-val.
std::vector<uint32_t> specialize(const SpirvShader& shader,
                                 std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    const std::vector<SpirvSpecializer::SpecConstant> constants = constantsOf(values);
    std::vector<uint32_t> words;
    EXPECT_TRUE(SpirvSpecializer::run(shader, constants.data(), uint32_t(constants.size()), words, true));
    EXPECT_EQ(test::validateSpirv(words), "");
    return words;
}

TEST(SpirvSpecializerTest, FoldsEveryIntegerAndBooleanOperation) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureFoldTable);
    const std::vector<uint32_t> words = specialize(shader, {{0, 0xFFFFFFF6u}, {1, 3}});
    // Each case's failure block stores the case's number; a case folded wrongly keeps its store,
    // and the constant it stores.
    EXPECT_TRUE(instructionsOf(words, Op::OpStore).empty());
    for (uint32_t caseNumber = 1; caseNumber <= 30; caseNumber++) {
        EXPECT_FALSE(hasConstant(words, 1000 + caseNumber)) << "case " << caseNumber << " of the fixture";
    }
    EXPECT_TRUE(instructionsOf(words, Op::OpBranchConditional).empty());
    EXPECT_TRUE(instructionsOf(words, Op::OpSpecConstant).empty());
    EXPECT_LT(words.size(), shader.wordCount / 2);
}

TEST(SpirvSpecializerTest, LeavesFoldsWithoutAValueToTheDevice) {
    // Division by zero and INT_MIN / -1 would trap if folded; float comparisons are not folded.
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureDivisionGuard);
    const std::vector<uint32_t> words = specialize(shader, {{0, 12}});
    EXPECT_EQ(instructionsOf(words, Op::OpBranchConditional).size(), 4u);
    EXPECT_EQ(instructionsOf(words, Op::OpStore).size(), 4u);
}

TEST(SpirvSpecializerTest, RemovesTheBlockNotTakenAndWhatOnlyItUsed) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureBranchRemoval);
    struct Case {
        uint32_t a;
        uint32_t stores;      // the kept block's, the big block's when the phi's value is above 10, the end's
        uint32_t gone;        // a constant only the removed block used
        uint32_t kept;        // a constant of the kept block
        bool bigBlockKept;
    };
    const Case cases[] = {
        {1, 3, 5, 7, true},   // then: 1 × 7 + 7 = 14 reaches the merge, above 10
        {2, 2, 7, 5, false},  // else: 2 + 5 = 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const std::vector<uint32_t> words = specialize(shader, {{0, c.a}});
        EXPECT_TRUE(instructionsOf(words, Op::OpBranchConditional).empty());
        EXPECT_TRUE(instructionsOf(words, Op::OpSelectionMerge).empty());
        EXPECT_EQ(instructionsOf(words, Op::OpStore).size(), c.stores);
        EXPECT_FALSE(hasConstant(words, c.gone));
        EXPECT_TRUE(hasConstant(words, c.kept));
        EXPECT_EQ(hasConstant(words, 1000), c.bigBlockKept);
        // The merge block survives through the kept block; its phi keeps that one pair, and its
        // constant value folded the branch on it.
        const std::vector<std::vector<uint32_t>> phis = instructionsOf(words, Op::OpPhi);
        ASSERT_EQ(phis.size(), 1u);
        EXPECT_EQ(phis[0].size(), 5u);
        // The removed block's decorated value takes its decoration along; names and source go.
        EXPECT_EQ(instructionsOf(words, Op::OpDecorate).size(), 1u);
        EXPECT_TRUE(instructionsOf(words, Op::OpName).empty());
        EXPECT_TRUE(instructionsOf(words, Op::OpSource).empty());
    }
}

TEST(SpirvSpecializerTest, WithoutDeadCodeRemovalOnlyTheConstantsChange) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureBranchRemoval);
    const std::vector<SpirvSpecializer::SpecConstant> constants = constantsOf({{0, 1}});
    std::vector<uint32_t> words;
    ASSERT_TRUE(SpirvSpecializer::run(shader, constants.data(), 1, words, false));
    EXPECT_EQ(test::validateSpirv(words), "");

    // The SpecId decoration (4 words) is the only instruction gone; the constant holds the value.
    EXPECT_EQ(words.size(), shader.wordCount - 4);
    EXPECT_TRUE(instructionsOf(words, Op::OpSpecConstant).empty());
    EXPECT_EQ(instructionsOf(words, Op::OpDecorate).size(), 2u);
    EXPECT_EQ(instructionsOf(words, Op::OpName).size(), 3u);
    EXPECT_EQ(instructionsOf(words, Op::OpSource).size(), 1u);
    EXPECT_EQ(instructionsOf(words, Op::OpBranchConditional).size(), 2u);
    EXPECT_EQ(instructionsOf(words, Op::OpPhi)[0].size(), 7u);
}

TEST(SpirvSpecializerTest, FoldsSwitchesToTheMatchingCaseOrTheDefault) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureSwitchFold);
    struct Case {
        uint32_t a;
        uint32_t b;
        uint32_t keptValue;  // stored by the block that the switch goes to
        bool guardKept;      // the store under b != 0
    };
    const Case cases[] = {
        {2, 1, 20, true},
        {7, 1, 30, true},   // no case matches: the default, every case label released
        {1, 1, 10, true},
        // The first integer constant is the folded switch's selector; its only other use goes
        // before the switch is folded, and it must stay.
        {2, 0, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
        const std::vector<uint32_t> words = specialize(shader, {{0, c.a}, {1, c.b}});
        const std::vector<std::vector<uint32_t>> switches = instructionsOf(words, Op::OpSwitch);
        ASSERT_EQ(switches.size(), 1u);
        EXPECT_EQ(switches[0].size(), 3u);
        for (uint32_t value : {10u, 20u, 30u}) {
            EXPECT_EQ(hasConstant(words, value), value == c.keptValue) << value;
        }
        EXPECT_EQ(hasConstant(words, 99), true);  // the selector of the folded switch
        EXPECT_EQ(instructionsOf(words, Op::OpStore).size(), c.guardKept ? 3u : 2u);
        EXPECT_EQ(instructionsOf(words, Op::OpPhi)[0].size(), 5u);
    }
}

TEST(SpirvSpecializerTest, APhiWhoseParentsAreGoneKeepsNoPair) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureUnreachedPhi);
    const std::vector<uint32_t> words = specialize(shader, {{0, 0}});
    const std::vector<std::vector<uint32_t>> phis = instructionsOf(words, Op::OpPhi);
    ASSERT_EQ(phis.size(), 1u);
    EXPECT_EQ(phis[0].size(), 3u);
    EXPECT_FALSE(hasConstant(words, 3));
}

TEST(SpirvSpecializerTest, RefusesConstantsItCannotPatch) {
    struct Case {
        const char* name;
        std::span<const uint32_t> module;
        std::vector<SpirvSpecializer::SpecConstant> constants;
        const char* message;
    };
    const Case cases[] = {
        {"two value words for a 32-bit constant", ShaderModules::fixtureBranchRemoval, {{0, {1, 2}}},
         "Optimization error. Value count for specialization constant 0 differs from the expected size.\n"},
        {"SpecId on an ordinary constant", ShaderModules::fixtureSpecIdOnConstant, {{3, {5}}},
         "Optimization error. Can't patch opCode 43.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpirvShader shader;
        test::parseModule(shader, c.module);
        std::vector<uint32_t> words;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SpirvSpecializer::run(shader, c.constants.data(), uint32_t(c.constants.size()), words, true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }

    // A SpecId the module does not declare is ignored.
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureBranchRemoval);
    const std::vector<SpirvSpecializer::SpecConstant> unknown = constantsOf({{2, 1}, {40, 1}});
    std::vector<uint32_t> words;
    EXPECT_TRUE(SpirvSpecializer::run(shader, unknown.data(), 2, words, false));
    EXPECT_EQ(words.size(), shader.wordCount);
    EXPECT_EQ(test::validateSpirv(words), "");

    // A shader that failed to parse is refused.
    SpirvShader unparsed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(unparsed.parse(nullptr, 0));
    EXPECT_FALSE(SpirvSpecializer::run(unparsed, nullptr, 0, words, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Not enough words in SPIR-V.\nThe SPIR-V module to specialize was not parsed.\n");
}

// Five words as a raster description would give them, drawn so that each combiner field takes its
// values often.
std::vector<SpirvSpecializer::SpecConstant> randomDescription(std::mt19937& random) {
    std::uniform_int_distribution<uint32_t> word;
    std::vector<SpirvSpecializer::SpecConstant> constants(5);
    for (uint32_t id = 0; id < 5; id++) {
        constants[id] = {id, {word(random)}};
    }
    return constants;
}

TEST(SpirvSpecializerTest, SpecializesAModuleOfTheShaderBuildStep) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureCombinerPS);
    std::mt19937 random(31);
    std::vector<uint32_t> words;
    for (int i = 0; i < 40; i++) {
        const std::vector<SpirvSpecializer::SpecConstant> constants = randomDescription(random);
        ASSERT_TRUE(SpirvSpecializer::run(shader, constants.data(), 5, words, true));
        ASSERT_EQ(test::validateSpirv(words), "") << "description " << i;
        EXPECT_TRUE(instructionsOf(words, Op::OpSpecConstant).empty());
        EXPECT_LT(words.size(), shader.wordCount);
    }
}

TEST(SpirvSpecializerTest, SevenThreadsSpecializeOneModuleAtOnce) {
    SpirvShader shader;
    test::parseModule(shader, ShaderModules::fixtureCombinerPS);
    constexpr int Descriptions = 64;
    std::mt19937 random(7);
    std::vector<std::vector<SpirvSpecializer::SpecConstant>> descriptions;
    std::vector<std::vector<uint32_t>> expected(Descriptions);
    for (int i = 0; i < Descriptions; i++) {
        descriptions.push_back(randomDescription(random));
        ASSERT_TRUE(SpirvSpecializer::run(shader, descriptions[i].data(), 5, expected[i], true));
    }

    constexpr int ThreadCount = 7;
    std::vector<int> mismatches(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; t++) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> words;
            for (int round = 0; round < 4; round++) {
                for (int i = 0; i < Descriptions; i++) {
                    const int d = (i + t * 9) % Descriptions;
                    const bool done = SpirvSpecializer::run(shader, descriptions[d].data(), 5, words, true);
                    if (!done || words != expected[d]) {
                        mismatches[t]++;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < ThreadCount; t++) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

} // namespace
} // namespace RO64
