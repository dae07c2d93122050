// The ubershader and specialized raster shaders on the recording device: the eight variants and
// the post-blend pipelines with their fixed-function state, the builder threads taking the
// pipelines without waiting for one another, the switches a description asks for, and what
// happens when a specialized shader cannot be made.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/modules/fixtureSpecIdOnConstant.h"
#include "ro64/shaders/modules/postBlendAddPS.h"
#include "ro64/shaders/modules/postBlendSubtractAltPS.h"
#include "ro64/shaders/modules/postBlendSubtractPS.h"
#include "ro64/shaders/raster_pipeline.h"
#include "ro64/shaders/raster_shader_builder.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/shaders/spirv/spirv_specializer.h"
#include "ro64/shaders/ubershader_modules.h"
#include "spirv_test_support.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace RO64 {
namespace {

using namespace std::chrono_literals;
using rhi_test::recorded;

// The recording device made safe for the ubershader's builder threads, with a log of when each
// raster pipeline's creation began and ended. Variant 0's creation can be told to wait until a
// number of other variants have begun.
class ThreadedRecordingDevice : public rhi_test::RecordingDevice {
public:
    // One logged creation. The begin and end values are ticks of the device's counter, not times,
    // so they give the order of events across threads.
    struct Creation {
        uint32_t variant;  // by its depth and coverage state; post-blend pipelines are not logged
        int begin;
        int end;
    };

    // The three overrides take the same mutex before they enter the base class, so its records are
    // changed by one thread at a time.
    std::unique_ptr<rhi::RenderShader> createShader(const void* data, uint64_t size, const char* entry,
                                                    rhi::RenderShaderFormat format) override {
        std::lock_guard<std::mutex> lock(mutex);
        return RecordingDevice::createShader(data, size, entry, format);
    }
    std::unique_ptr<rhi::RenderPipelineLayout> createPipelineLayout(
        const rhi::RenderPipelineLayoutDesc& desc) override {
        std::lock_guard<std::mutex> lock(mutex);
        return RecordingDevice::createPipelineLayout(desc);
    }
    // Works out from the description which variant is being made, logs it, and then makes it
    // through the base class. The lock is held all the way except while the condition variable
    // waits.
    std::unique_ptr<rhi::RenderPipeline> createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc& desc) override {
        const rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        // The raster variants blend by the second source's alpha while the post-blend pipelines
        // use ONE, so this factor tells the two apart.
        const bool raster = blend.srcBlend == rhi::RenderBlend::SRC1_ALPHA;
        // Reverses the mapping from switches to fixed-function state: LESS means depth test, and a
        // target alpha factor of ONE means coverage. LESS without depth write but with ONE gives
        // variant 5.
        const uint32_t variant = ubershaderVariant(desc.depthFunction == rhi::RenderComparisonFunction::LESS,
                                                   desc.depthWriteEnabled,
                                                   blend.dstBlendAlpha == rhi::RenderBlend::ONE);
        // A unique_lock, because the wait below has to release the mutex and take it again.
        std::unique_lock<std::mutex> lock(mutex);
        const int begin = clock++;
        if (raster && variant != 0) {
            othersBegun++;
            othersCondition.notify_all();
        }
        // The wait gives up the mutex, so other threads can enter this method meanwhile. With
        // othersAwaited at 0 the condition holds at once and nothing waits. The time limit turns a
        // deadlock into a flag the test can check, instead of a hang.
        if (raster && variant == 0 &&
            !othersCondition.wait_for(lock, 30s, [&] { return othersBegun >= othersAwaited; })) {
            awaitTimedOut = true;
        }
        if (raster) {
            // The entry is added at the end of a creation, so the log is ordered by end and not by
            // begin.
            creations.push_back({variant, begin, clock++});
        }
        return RecordingDevice::createGraphicsPipeline(desc);
    }

    // Public so that a test can hold it while changing the base class's records, as
    // refuseNextPipeline does.
    std::mutex mutex;
    std::condition_variable othersCondition;
    int clock = 0;
    int othersBegun = 0;
    int othersAwaited = 0;
    bool awaitTimedOut = false;
    std::vector<Creation> creations;
};

// Gives each test a set-up library on a threaded recording device. The library is declared last
// and so destroyed first, while the device and the interface it was set up with still exist.
class RasterPipelines : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.setupCommonShaders(&renderInterface, &device)); }

    rhi_test::RecordingInterface renderInterface;
    ThreadedRecordingDevice device;
    ShaderLibrary library{false, false};
};

TEST_F(RasterPipelines, EightVariantsAndThreePostBlendPipelines) {
    // The builder threads work in the background, so waitForPipelines has to return before
    // pipelines or records are looked at. Three builders for eight variants make threads take more
    // than one each.
    Ubershader ubershader(&device, rhi::RenderShaderFormat::SPIRV, MultisamplingState(), library, 3);
    ubershader.waitForPipelines();
    ASSERT_NE(ubershader.pipelineLayout(), nullptr);

    // Collects the pointers so that the size check after the loop fails if two variants share a
    // pipeline.
    std::set<const rhi::RenderPipeline*> distinct;
    for (uint32_t variant = 0; variant < Ubershader::VariantCount; variant++) {
        SCOPED_TRACE(variant);
        // Bit 0 of the variant is depth test, bit 1 depth write and bit 2 coverage: variant 6
        // writes depth and adds coverage without testing.
        const bool depthTest = (variant & 1) != 0, depthWrite = (variant & 2) != 0, coverage = (variant & 4) != 0;
        const rhi::RenderPipeline* pipeline = ubershader.pipelineFor(depthTest, depthWrite, coverage);
        ASSERT_NE(pipeline, nullptr);
        distinct.insert(pipeline);
        const rhi::RenderGraphicsPipelineDesc& desc = recorded(pipeline).graphicsDesc;
        // Compares addresses, not contents: the pipeline must have been made from this very module
        // array.
        EXPECT_EQ(recorded(pipeline).code, ubershaderPixelModule(false).data());
        EXPECT_EQ(desc.pipelineLayout, ubershader.pipelineLayout());
        // Depth is also enabled for a variant that only writes it, since Vulkan writes no depth
        // while the depth test is off. The ALWAYS function then lets each fragment pass.
        EXPECT_EQ(desc.depthEnabled, depthTest || depthWrite);
        EXPECT_EQ(desc.depthFunction, depthTest ? rhi::RenderComparisonFunction::LESS
                                                : rhi::RenderComparisonFunction::ALWAYS);
        EXPECT_EQ(desc.depthWriteEnabled, depthWrite);
        EXPECT_FALSE(desc.depthClipEnabled);
        EXPECT_EQ(desc.cullMode, rhi::RenderCullMode::NONE);
        EXPECT_EQ(desc.renderTargetFormat[0], renderTargetColorFormat(false));
        EXPECT_EQ(desc.depthTargetFormat, rhi::RenderFormat::D32_FLOAT);
        // Fatal, because element 1 is read next. Its two 32-bit floats are the 8 bytes of stride
        // expected for slot 1.
        ASSERT_EQ(desc.inputElementsCount, 3u);
        EXPECT_EQ(desc.inputElements[1].format, rhi::RenderFormat::R32G32_FLOAT);
        EXPECT_EQ(desc.inputSlots[1].stride, 8u);
        const rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        EXPECT_TRUE(blend.blendEnabled);
        EXPECT_EQ(blend.srcBlend, rhi::RenderBlend::SRC1_ALPHA);
        EXPECT_EQ(blend.dstBlend, rhi::RenderBlend::INV_SRC1_ALPHA);
        // With coverage the target's alpha is kept and the new one added to it; without, the new
        // alpha replaces it.
        EXPECT_EQ(blend.dstBlendAlpha, coverage ? rhi::RenderBlend::ONE : rhi::RenderBlend::ZERO);
    }
    EXPECT_EQ(distinct.size(), 8u);
    // The framebuffer renderer's choice (1, 0, 1) is variant 5: the one whose creation the
    // device logged as depth test and coverage without depth write.
    EXPECT_EQ(ubershaderVariant(true, false, true), 5u);

    // The operation matters as much as the code: with both factors ONE, ADD gives target + source
    // and REV_SUBTRACT gives target - source.
    const struct {
        const rhi::RenderPipeline* pipeline;
        const uint32_t* code;
        rhi::RenderBlendOperation operation;
    } postBlends[] = {
        {ubershader.postBlendAdd(), ShaderModules::postBlendAddPS.data(), rhi::RenderBlendOperation::ADD},
        {ubershader.postBlendSubtract(), ShaderModules::postBlendSubtractPS.data(),
         rhi::RenderBlendOperation::REV_SUBTRACT},
        {ubershader.postBlendSubtractAlt(), ShaderModules::postBlendSubtractAltPS.data(),
         rhi::RenderBlendOperation::REV_SUBTRACT},
    };
    for (const auto& postBlend : postBlends) {
        ASSERT_NE(postBlend.pipeline, nullptr);
        EXPECT_EQ(recorded(postBlend.pipeline).code, postBlend.code);
        const rhi::RenderGraphicsPipelineDesc& desc = recorded(postBlend.pipeline).graphicsDesc;
        EXPECT_FALSE(desc.depthEnabled);
        const rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        EXPECT_EQ(blend.srcBlend, rhi::RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlend, rhi::RenderBlend::ONE);
        EXPECT_EQ(blend.blendOp, postBlend.operation);
        // ZERO and ONE leave the target's alpha as it was, so a post-blend pass changes colour
        // only.
        EXPECT_EQ(blend.srcBlendAlpha, rhi::RenderBlend::ZERO);
        EXPECT_EQ(blend.dstBlendAlpha, rhi::RenderBlend::ONE);
    }
}

TEST_F(RasterPipelines, BuilderThreadsTakeTheVariantsInOrderAndNoneWaitsForAnother) {
    // Pairs of thread count and expected builder count. The result stays between 1 and 8: no
    // threads still give one builder, and 12 give no more than the eight variants can use.
    const uint32_t counts[][2] = {{0, 1}, {1, 1}, {3, 3}, {8, 8}, {12, 8}};
    for (const auto& [threads, builders] : counts) {
        EXPECT_EQ(Ubershader::builderCount(threads), builders) << threads;
    }

    // One builder makes the variants in order.
    {
        // The block destroys this ubershader, and with it its pipelines, before the next one is
        // made on the same device.
        Ubershader ubershader(&device, rhi::RenderShaderFormat::SPIRV, MultisamplingState(), library, 1);
        ubershader.waitForPipelines();
        // Eight and not eleven, because the device leaves the three post-blend pipelines out of
        // its log. The check is fatal since the loop reads all eight entries.
        ASSERT_EQ(device.creations.size(), 8u);
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(device.creations[i].variant, i);
        }
    }

    // With eight builders every variant is begun while variant 0 is still being made: variant 0
    // ends only once the seven others began, which no builder waiting for it would allow.
    device.creations.clear();
    device.othersAwaited = 7;
    Ubershader ubershader(&device, rhi::RenderShaderFormat::SPIRV, MultisamplingState(), library, 8);
    ubershader.waitForPipelines();
    EXPECT_FALSE(device.awaitTimedOut) << device.othersBegun << " other variants began";
    EXPECT_EQ(device.creations.size(), 8u);
    EXPECT_NE(ubershader.postBlendSubtractAlt(), nullptr);
}

// The wait must return although there is nothing to build, and the getters must then give null
// instead of failing.
TEST_F(RasterPipelines, NothingForAFormatWithoutRasterShaders) {
    Ubershader ubershader(&device, rhi::RenderShaderFormat::DXIL, MultisamplingState(), library, 4);
    ubershader.waitForPipelines();
    EXPECT_EQ(ubershader.pipelineLayout(), nullptr);
    EXPECT_EQ(ubershader.pipelineFor(false, false, false), nullptr);
    EXPECT_EQ(ubershader.postBlendAdd(), nullptr);
}

// Description words for the switch table.
constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
// These bits belong to the description's third word and the cycle types above to its fourth, so
// equal bit positions in the two do not clash.
constexpr uint32_t ForceBlend = 1u << 14, DepthCompare = 1u << 4, DepthUpdate = 1u << 5, DecalDepth = 3u << 10;
// Packs one cycle's four selectors of two bits each. Cycle 0 puts them at bits 30, 26, 22 and 18,
// and cycle 1 two bits lower, at 28, 24, 20 and 16, so the values of both cycles can be combined
// with OR.
constexpr uint32_t blender(uint32_t p, uint32_t a, uint32_t m, uint32_t b, uint32_t cycle) {
    return (p << (30 - 2 * cycle)) | (a << (26 - 2 * cycle)) | (m << (22 - 2 * cycle)) | (b << (18 - 2 * cycle));
}
constexpr uint32_t coverageDestination(uint32_t d) { return d << 8; }

// Each row gives a description and the switches expected from it, with the meaning of the blender
// selectors spelled out by the row names.
TEST(RasterSwitches, WorkedOutFromTheDescription) {
    struct Case {
        const char* name;
        ShaderDescription description;
        RasterSwitches switches;  // blend, culling, noDepthClip, depthTest, depthWrite, coverageAlpha, highColor
    };
    // M is memory in both cycles: 1 << 22 and 1 << 20, together 0x00500000.
    const uint32_t opaque = blender(0, 0, 1, 0, 0) | blender(0, 0, 1, 0, 1);  // CC over memory by its alpha
    // P is memory in the first cycle only, which is 1 << 30. This asks for blending even without
    // force blend.
    const uint32_t memoryFirst = blender(1, 0, 0, 0, 0);
    // Turns on every switch this word can ask for, so that the copy and fill rows show what the
    // cycle type takes away.
    const uint32_t everything = DepthCompare | DepthUpdate | coverageDestination(1) | ForceBlend | opaque;
    // Most rows set just the bits of one rule. The last two share their word and their cull flag:
    // copy keeps only the coverage switch, while fill keeps culling, both depth switches and
    // coverage, and loses blending.
    const Case cases[] = {
        {"one cycle without force blend: no blending unless P is memory", {0, 0, opaque, OneCycle, 0},
         {false, false, false, false, false, false, false}},
        {"one cycle, P is memory", {0, 0, memoryFirst, OneCycle, 0}, {true, false, false, false, false, false, false}},
        {"one cycle, force blend over memory", {0, 0, opaque | ForceBlend, OneCycle, 0},
         {true, false, false, false, false, false, false}},
        {"force blend with a zero weight on memory", {0, 0, blender(0, 0, 1, 3, 0) | ForceBlend, OneCycle, 0},
         {false, false, false, false, false, false, false}},
        {"two cycles, the second's P is memory", {0, 0, blender(1, 0, 0, 0, 1), TwoCycle, 0},
         {true, false, false, false, false, false, false}},
        {"two cycles, the first cycle blends memory", {0, 0, blender(0, 0, 1, 0, 0), TwoCycle, 0},
         {true, false, false, false, false, false, false}},
        {"two cycles, memory only in the second's M without force blend",
         {0, 0, blender(0, 0, 1, 0, 1), TwoCycle, 0}, {false, false, false, false, false, false, false}},
        {"depth compare and update, cull, no depth clip, high colour",
         {0, 0, DepthCompare | DepthUpdate, OneCycle,
          RenderFlag::CullFront | RenderFlag::NoDepthClip | RenderFlag::HighColorFormat},
         {false, true, true, true, true, false, true}},
        {"decal depth compares in the framebuffer renderer's read-only pass",
         {0, 0, DepthCompare | DecalDepth, OneCycle, 0}, {false, false, false, false, false, false, false}},
        {"coverage wrap and save add alpha; clamp and full do not", {0, 0, coverageDestination(3), OneCycle, 0},
         {false, false, false, false, false, true, false}},
        {"full coverage", {0, 0, coverageDestination(2), OneCycle, 0},
         {false, false, false, false, false, false, false}},
        {"copy mode: no blend, culling or depth; coverage still counts",
         {0, 0, everything, Copy, RenderFlag::CullFront}, {false, false, false, false, false, true, false}},
        {"fill mode does not blend", {0, 0, everything, Fill, RenderFlag::CullFront},
         {false, true, false, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rasterSwitchesFor(c.description), c.switches);
        // The variant must follow from the same three switches. The fill row has depth test, depth
        // write and coverage, so 1 + 2 + 4 = 7; the copy row has coverage alone, so 4.
        EXPECT_EQ(ubershaderVariantFor(c.description),
                  ubershaderVariant(c.switches.depthTest, c.switches.depthWrite, c.switches.coverageAlpha));
    }
}

// The shader cache with the real builder on the recording device.
class SpecializedShaders : public RasterPipelines {
protected:
    // The descriptions differ only in their flags, which choose the shader modules and the
    // culling. Depth compare and update are always on, and the blender bits are zero.
    static ShaderDescription description(RenderFlags flags) {
        return {0x00FFFFFF, 0xFFFFFFFF, DepthCompare | DepthUpdate, OneCycle, flags};
    }
    // Marks the creation after the ones counted so far as refused: with 11 pipelines made, the
    // twelfth fails and the thirteenth works again. The ubershader's pipelines must be finished
    // first, or the refusal could hit one of them. The lock is needed because a compile thread may
    // be using the same records.
    void refuseNextPipeline() {
        std::lock_guard<std::mutex> lock(device.mutex);
        device.refusedCreates.insert({"pipeline", device.createCounts["pipeline"] + 1});
    }

    // One compile thread: requests are built in the order they were submitted.
    ShaderCache cache{1, 2, std::make_unique<RasterShaderBuilder>()};
};

TEST_F(SpecializedShaders, BuiltFromTheSlotsOfTheDescriptionWithItsSwitches) {
    cache.setup(&device, rhi::RenderShaderFormat::SPIRV, &library, MultisamplingState());
    // Once the ubershader is complete, the cache's compile thread is what adds pipelines to the
    // device.
    cache.ubershader()->waitForPipelines();
    const ShaderDescription flat = description(RenderFlag::CullFront);
    cache.submit(flat);
    // submit returns before the shader is built and getSpecialized gives null until then, so this
    // polls for at most 1000 × 5 ms, about five seconds.
    for (int i = 0; i < 1000 && cache.getSpecialized(flat) == nullptr; i++) std::this_thread::sleep_for(5ms);
    const RasterShader* shader = cache.getSpecialized(flat);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->description(), flat);
    const rhi::RenderGraphicsPipelineDesc& desc = recorded(shader->pipeline()).graphicsDesc;
    // A specialized shader takes the ubershader's layout, so a draw can switch between the two
    // without other descriptor sets.
    EXPECT_EQ(desc.pipelineLayout, cache.ubershader()->pipelineLayout());
    EXPECT_EQ(desc.cullMode, rhi::RenderCullMode::FRONT);
    EXPECT_TRUE(desc.depthWriteEnabled);
    // P is not memory and force blend is off, so the specialized pipeline has blending disabled
    // where the ubershader's variants keep it on.
    EXPECT_FALSE(desc.renderTargetBlend[0].blendEnabled);
    // The description's words are already folded into the module, so nothing is left to pass when
    // the pipeline is created.
    EXPECT_EQ(desc.specConstantsCount, 0u);
}

// The flat colour flag picks between two vertex slots and between two groups of pixel slots; in
// each group the higher slot is for more than one sample, as in 2 and 3, or 8 and 9.
TEST(UbershaderModules, SlotsByFlatColourAndSampleCount) {
    EXPECT_EQ(specializationVertexSlot(RenderFlag::NoFlatColor), 0u);
    EXPECT_EQ(specializationVertexSlot(0), 1u);
    EXPECT_EQ(specializationPixelSlot(RenderFlag::NoFlatColor, 1), 2u);
    EXPECT_EQ(specializationPixelSlot(RenderFlag::NoFlatColor, 4), 3u);
    EXPECT_EQ(specializationPixelSlot(0, 1), 8u);
    EXPECT_EQ(specializationPixelSlot(0, 4), 9u);
    SpirvShaderSlots slots;
    EXPECT_TRUE(loadUbershaderSpirvModules(slots));
    for (uint32_t slot = 0; slot < slots.size(); slot++) {
        // A slot without a module has to stay unparsed, so loading succeeds even where the table
        // has gaps.
        EXPECT_EQ(slots[slot].parsed(), !specializationModule(slot).empty()) << slot;
    }
}

// Every module specialized for a spread of descriptions (random words, and the plain cases of
// one and two cycles, copy and fill) passes spirv-val, keeps no specialization constant, and has
// lost the code the description rules out.
TEST(UbershaderModules, SpecializedModulesPassValidation) {
    SpirvShaderSlots slots;
    ASSERT_TRUE(loadUbershaderSpirvModules(slots));
    std::vector<ShaderDescription> descriptions = {
        {0, 0, 0, OneCycle, 0}, {0, 0, 0, TwoCycle, RenderFlag::NoFlatColor}, {0, 0, 0, Copy, 0}, {0, 0, 0, Fill, 0}};
    // The fixed seed makes every run use the same 40 descriptions, since the standard defines this
    // generator's output. A failure can therefore be repeated.
    std::mt19937 random(33);
    for (int i = 0; i < 40; i++) {
        // A braced list is evaluated from left to right, so the order of the five calls is defined
        // as well.
        descriptions.push_back({uint32_t(random()), uint32_t(random()), uint32_t(random()), uint32_t(random()),
                                uint32_t(random())});
    }
    std::vector<SpirvSpecializer::SpecConstant> constants(5);
    std::vector<uint32_t> words;
    for (const ShaderDescription& d : descriptions) {
        // The position in this array is the SpecId: the other-mode words are 0 and 1, the combiner
        // words 2 and 3, the flags 4. The modules depend on this order.
        const uint32_t values[5] = {d.omL, d.omH, d.ccL, d.ccH, d.flags};
        for (uint32_t id = 0; id < 5; id++) {
            constants[id] = {id, {values[id]}};
        }
        // These are the slots the two slot functions choose: 0 and 1 for vertices, the rest for
        // pixels. Every module gets all 44 descriptions, even those whose flat colour flag would
        // select another slot, which makes 264 runs.
        for (const uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << ", description " << std::hex << d.ccL << " " << d.ccH
                                            << " " << d.omL << " " << d.omH << " " << d.flags);
            ASSERT_TRUE(SpirvSpecializer::run(slots[slot], constants.data(), 5, words, true));
            EXPECT_EQ(test::validateSpirv(words), "");
            // A constant left over would mean that the module still depends on a value given at
            // pipeline creation.
            EXPECT_TRUE(test::instructionsOf(words, spv::Op::OpSpecConstant).empty());
            // Strictly smaller, so folding the constants without removing any code would not pass.
            EXPECT_LT(words.size(), specializationModule(slot).size());
        }
    }
    // A one-cycle draw of the shade colour keeps a small part of the pixel module: its second
    // cycle's colour is (0 - 0) × 0 + SHADE, its alpha likewise.
    const uint32_t ccL = 15u << 5 | 31u;
    // The two fours, at bits 6 and 0, select SHADE as the term added to colour and alpha. The
    // other selectors here and in ccL choose zero.
    const uint32_t ccH = 15u << 24 | 7u << 21 | 7u << 18 | 4u << 6 | 7u << 3 | 4u;
    // In SpecId order, like the values above. NoFlatColor with one sample belongs to pixel slot 2,
    // the module specialized below.
    const uint32_t shade[5] = {0, OneCycle, ccL, ccH, RenderFlag::NoFlatColor};
    for (uint32_t id = 0; id < 5; id++) {
        constants[id] = {id, {shade[id]}};
    }
    ASSERT_TRUE(SpirvSpecializer::run(slots[2], constants.data(), 5, words, true));
    // Under a quarter of the full size is reached only when whole unused paths are dropped, such
    // as those for texturing or the other cycle types.
    EXPECT_LT(words.size(), specializationModule(2).size() / 4);
}

// A module the specializer refuses, or a pipeline the device refuses, makes no shader: one line
// says so, and the description's draws keep the ubershader.
TEST_F(SpecializedShaders, NoShaderWhenSpecializationOrThePipelineFails) {
    cache.setup(&device, rhi::RenderShaderFormat::SPIRV, &library, MultisamplingState());
    cache.ubershader()->waitForPipelines();
    // The test loads slots of its own, so replacing the module in slot 1 does not touch the ones
    // the cache works with.
    SpirvShaderSlots slots;
    ASSERT_TRUE(loadUbershaderSpirvModules(slots));
    // Its SpecId 3 (the combiner's second word) sits on an ordinary constant.
    ASSERT_TRUE(slots[1].parse(ShaderModules::fixtureSpecIdOnConstant.data(),
                               ShaderModules::fixtureSpecIdOnConstant.size_bytes()));
    const MultisamplingState multisampling;
    ShaderCompiler compiler;
    // The request holds plain pointers to the device and to the locals above, so these have to
    // outlive each build that uses it.
    RasterShaderRequest request;
    request.device = &device;
    request.shaderFormat = rhi::RenderShaderFormat::SPIRV;
    request.multisampling = &multisampling;
    request.compiler = &compiler;
    request.spirvShaders = &slots;

    // Builds on the calling thread, without the cache, and returns what was written to stderr
    // meanwhile. Only one stderr capture can be active at a time, so each has to be fetched before
    // the next starts.
    const auto build = [&](RenderFlags flags, std::string& message) {
        request.description = description(flags);
        testing::internal::CaptureStderr();
        std::unique_ptr<RasterShader> shader = RasterShader::create(request, cache.ubershader()->pipelineLayout());
        message = testing::internal::GetCapturedStderr();
        return shader;
    };
    // Counts the places where the message prefix occurs. Searching on from at + 1 moves past the
    // last match, so the loop ends.
    const auto linesFromRasterShader = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("RO64 Shader:"); at != std::string::npos; at = text.find("RO64 Shader:", at + 1)) {
            count++;
        }
        return count;
    };
    std::string message;
    // Flags of 0 select vertex slot 1, the replaced module, so the build fails in specialization.
    EXPECT_EQ(build(0, message), nullptr);  // flat colour: vertex slot 1
    EXPECT_EQ(linesFromRasterShader(message), 1u) << message;
    EXPECT_NE(message.find("could not be specialized"), std::string::npos) << message;

    refuseNextPipeline();
    // NoFlatColor selects vertex slot 0 and pixel slot 2, which are untouched, so this build gets
    // as far as the pipeline and fails there.
    EXPECT_EQ(build(RenderFlag::NoFlatColor, message), nullptr);
    // The message has 124 characters with its 16 hash digits and the newline, so it fits with its
    // terminator; a longer text would be cut short by snprintf and the comparison would fail.
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "RO64 Shader: the specialized shader of description %016llx was not made: the device could not "
                  "create its pipeline.\n",
                  static_cast<unsigned long long>(description(RenderFlag::NoFlatColor).hash()));
    // Comparing the whole output also shows that nothing else was printed.
    EXPECT_EQ(message, expected);
    // The next one is made again.
    EXPECT_NE(build(RenderFlag::NoFlatColor, message), nullptr);

    // Through the cache: the refused description stays without a shader.
    refuseNextPipeline();
    testing::internal::CaptureStderr();
    // CullFront makes this a different description from the one submitted next, while both use the
    // same modules. The missing shader is thus due to the refused pipeline alone.
    const ShaderDescription refused = description(RenderFlag::NoFlatColor | RenderFlag::CullFront);
    cache.submit(refused);
    const ShaderDescription made = description(RenderFlag::NoFlatColor);
    // Submitted second on purpose. With one compile thread the refused description is built first
    // and takes the refusal, so once this shader appears the other has already been tried, and its
    // null result does not just mean that it is still waiting.
    cache.submit(made);
    for (int i = 0; i < 1000 && cache.getSpecialized(made) == nullptr; i++) std::this_thread::sleep_for(5ms);
    message = testing::internal::GetCapturedStderr();
    EXPECT_NE(cache.getSpecialized(made), nullptr);
    EXPECT_EQ(cache.getSpecialized(refused), nullptr);
    EXPECT_EQ(cache.specializedShaderCount(), 1u);
    EXPECT_EQ(linesFromRasterShader(message), 1u) << message;
}

}  // namespace
}  // namespace RO64
