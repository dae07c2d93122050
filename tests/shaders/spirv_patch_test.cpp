// The shader build step's patch: what it adds to glslang's output, and what it refuses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "ro64/shaders/modules/fixtureCombinerPS.h"
#include "ro64/shaders/modules/fixtureFoldTable.h"
#include "ro64/shaders/tools/spirv_patch.h"
#include "spirv_test_support.h"

namespace RO64 {
namespace {

using spv::Decoration;
using spv::Op;
using test::instructionsOf;

// The decorations of each id, with their first literal (or SpirvNone).
std::multimap<uint32_t, std::pair<Decoration, uint32_t>> decorationsOf(std::span<const uint32_t> words) {
    // A multimap, because one id may carry several decorations: the second blend output checked
    // below has both a Location and an Index.
    std::multimap<uint32_t, std::pair<Decoration, uint32_t>> decorations;
    for (const std::vector<uint32_t>& d : instructionsOf(words, Op::OpDecorate)) {
        // Word 0 holds the word count and opcode, so the target id is word 1, the decoration word
        // 2 and its first literal word 3. NonUniform takes no literal: its instruction is three
        // words long and is stored with SpirvNone.
        decorations.insert({d[1], {Decoration(d[2]), d.size() > 3 ? d[3] : SpirvNone}});
    }
    return decorations;
}

// Leaving out the literal, as the NonUniform checks do, matches the decoration whatever value it
// carries.
bool decorated(const std::multimap<uint32_t, std::pair<Decoration, uint32_t>>& decorations, uint32_t id,
               Decoration decoration, uint32_t literal = SpirvNone) {
    const auto [first, last] = decorations.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second.first == decoration && (literal == SpirvNone || it->second.second == literal)) {
            return true;
        }
    }
    return false;
}

TEST(SpirvPatchTest, SecondBlendSourceAndNonUniformArrayAccessesInABuiltModule) {
    // The combiner went through glslang, the patch (dual source, sets 1 and 2), spirv-opt and spirv-val.
    const std::span<const uint32_t> words = ShaderModules::fixtureCombinerPS;
    const auto decorations = decorationsOf(words);

    // Two outputs, both at location 0; the second source has Index 1.
    std::vector<uint32_t> outputs;
    for (const std::vector<uint32_t>& variable : instructionsOf(words, Op::OpVariable)) {
        // OpVariable holds its result type, result id and storage class in words 1 to 3, so word 3
        // picks the outputs and word 2 names them.
        if (variable[3] == uint32_t(spv::StorageClass::Output)) {
            outputs.push_back(variable[2]);
        }
    }
    ASSERT_EQ(outputs.size(), 2u);
    int secondSources = 0;
    for (uint32_t output : outputs) {
        EXPECT_TRUE(decorated(decorations, output, Decoration::Location, 0));
        // Counting the matches keeps the test independent of the order in which the module
        // declares its two outputs.
        secondSources += decorated(decorations, output, Decoration::Index, 1) ? 1 : 0;
    }
    EXPECT_EQ(secondSources, 1);

    std::set<uint32_t> capabilities;
    for (const std::vector<uint32_t>& capability : instructionsOf(words, Op::OpCapability)) {
        capabilities.insert(capability[1]);
    }
    EXPECT_EQ(capabilities.count(uint32_t(spv::Capability::ShaderNonUniform)), 1u);
    EXPECT_EQ(capabilities.count(uint32_t(spv::Capability::SampledImageArrayNonUniformIndexing)), 1u);
    // Asserted because the next check indexes the first extension. SPIR-V packs the name into
    // words as null-terminated bytes from word 1 on, so it can be read as a C string.
    ASSERT_EQ(instructionsOf(words, Op::OpExtension).size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&instructionsOf(words, Op::OpExtension)[0][1]),
                 "SPV_EXT_descriptor_indexing");

    // Every image loaded from the arrays of sets 1 and 2, and every sampled image made from one,
    // is NonUniform.
    std::set<uint32_t> arrays;
    for (const auto& [id, decoration] : decorations) {
        if (decoration.first == Decoration::DescriptorSet && (decoration.second == 1 || decoration.second == 2)) {
            arrays.insert(id);
        }
    }
    EXPECT_EQ(arrays.size(), 2u);
    // One pass is enough: a chain, the load through it and the sampled image made from that load
    // are defined in that order, so an id is already in its set when its user is reached.
    std::set<uint32_t> chains, loads;
    int sampledImages = 0;
    for (const std::vector<uint32_t>& i : test::spirvInstructions(words)) {
        const Op opcode = Op(spirvOpcode(i[0]));
        // Word 3 is the first operand after the result type and id: the base of a chain, the
        // pointer of a load, the image of a sampled image.
        if (opcode == Op::OpAccessChain && arrays.count(i[3]) != 0) {
            chains.insert(i[2]);
            EXPECT_TRUE(decorated(decorations, i[2], Decoration::NonUniform));
        } else if (opcode == Op::OpLoad && chains.count(i[3]) != 0) {
            loads.insert(i[2]);
            EXPECT_TRUE(decorated(decorations, i[2], Decoration::NonUniform));
        } else if (opcode == Op::OpSampledImage && loads.count(i[3]) != 0) {
            sampledImages++;
            EXPECT_TRUE(decorated(decorations, i[2], Decoration::NonUniform));
        }
    }
    // The checks in the loop pass trivially when nothing matches, so these minimum counts prove
    // that real accesses were examined.
    EXPECT_GE(chains.size(), 4u);
    EXPECT_GE(sampledImages, 4);
}

TEST(SpirvPatchTest, RefusesWhatItCannotPatch) {
    const std::span<const uint32_t> built = ShaderModules::fixtureCombinerPS;
    const std::vector<uint32_t> combiner(built.begin(), built.end());
    const std::vector<uint32_t> compute(ShaderModules::fixtureFoldTable.begin(), ShaderModules::fixtureFoldTable.end());
    std::vector<uint32_t> truncated = combiner;
    // The high 16 bits are the word count, so this claims five words where the module has one
    // left.
    truncated.push_back(5u << 16 | uint32_t(Op::OpNop));  // an instruction that runs past the end
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        SpirvPatchOptions options;
        std::string error;
    };
    const Case cases[] = {
        {"not SPIR-V", {1, 2, 3, 4, 5, 6}, {true, {}}, "not a SPIR-V module"},
        {"cut short", truncated, {false, {1}}, "malformed instruction at word"},
        {"no pixel shader", compute, {true, {}}, "--dual-source needs a pixel shader"},
        // Already patched: no output is left at location 1.
        {"no second output", combiner, {true, {}}, "--dual-source: the pixel shader writes no output at location 1"},
        {"set without arrays", combiner, {false, {5}}, "--nonuniform-set 5: the module indexes no array of that set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = c.words;
        // Comparing a prefix lets a case leave out details such as the word at which the malformed
        // instruction was found.
        EXPECT_EQ(patchSpirv(words, c.options).substr(0, c.error.size()), c.error);
        // patchSpirv edits the vector in place, so a refusal must leave it exactly as it was.
        EXPECT_EQ(words, c.words);
    }

    // Patching again adds nothing.
    std::vector<uint32_t> words = combiner;
    // Dual source stays off, because asking for it again is refused, as the "no second output"
    // case shows. An empty string means success.
    EXPECT_EQ(patchSpirv(words, {false, {1, 2}}), "");
    EXPECT_EQ(words, combiner);
}

} // namespace
} // namespace RO64
