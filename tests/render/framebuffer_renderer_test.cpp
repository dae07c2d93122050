// The framebuffer renderer and the vertex passes on the recording device: what they record.
#include "ro64/render/workload_framebuffer_renderer.h"

#include <memory>

#include <gtest/gtest.h>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/vertex_passes.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/cached_texture.h"
#include "ro64/textures/texture_cache.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

using RO64::DrawCallEntry;
using RO64::FixedRect;
using RO64::Projection;
using rhi_test::RecordedCall;

// FixedRect counts in quarter pixels, so pixels(10, 10, 20, 20) becomes 40, 40, 80, 80.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// Gives a test a fresh recording device with a worker, a shader library and an empty workload on
// it. Tests run the real recording code and then read the device's list of calls.
class RecordingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Tables of cases set up afresh per case: what the old device made goes before it.
        workload.reset();
        library.reset();
        worker.reset();
        device.reset();
        device = std::make_unique<rhi_test::RecordingDevice>();
        worker = std::make_unique<RO64::RenderWorker>(device.get(), "Workload Graphics",
                                                      rhi::RenderCommandListType::DIRECT);
        library = std::make_unique<RO64::ShaderLibrary>(false, false);
        workload = std::make_unique<RO64::Workload>();
        workload->reset();
    }

    // The workload holds `count` vertices, with outputs for them.
    void addVertices(uint32_t count) {
        // One world index stands for one vertex, since the vertex passes take their count from the
        // length of this array. The value 0 does not matter to what is recorded.
        RO64::DrawData& data = workload->drawData;
        for (uint32_t i = 0; i < count; i++) {
            data.worldIndices.push_back(0);
        }
        // The end of the range is set by hand and has to be in place before the buffer sizes are
        // requested.
        workload->drawRanges[uint32_t(RO64::DrawRange::WorldIndices)].end = data.worldIndices.size();
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on
        // with the failure noted.
        ASSERT_TRUE(workload->requestBufferSizes(device.get()));
    }

    std::vector<const RecordedCall*> dispatches() { return device->callsOf("dispatch"); }

    // Members are destroyed from the last to the first, so the device outlives what was made from
    // it, the same order that SetUp keeps by hand.
    std::unique_ptr<rhi_test::RecordingDevice> device;
    std::unique_ptr<RO64::RenderWorker> worker;
    std::unique_ptr<RO64::ShaderLibrary> library;
    std::unique_ptr<RO64::Workload> workload;
};

TEST_F(RecordingFixture, ProcessPassDispatchesOneGroupPer64Vertices) {
    struct Case {
        uint32_t vertices;
        uint32_t modifications;
        std::vector<uint32_t> groups;
    };
    // The group count is the number of items divided by 64 and rounded up: 65 vertices need 2
    // groups, 64 need 1. The vertex pass comes first and the modification pass second, so {1, 65}
    // gives 1 and then 2. A pass with nothing to do records no dispatch at all.
    const Case cases[] = {
        {65, 0, {2}},
        {64, 0, {1}},
        {1, 0, {1}},
        {0, 0, {}},
        {1, 65, {1, 2}},
        {128, 3, {2, 1}},
    };
    for (const Case& c : cases) {
        // A new device per case starts with an empty call list, so dispatches() cannot return
        // those of the case before. The pass sets are local to the loop body and are gone before
        // the next SetUp destroys their device.
        SetUp();
        addVertices(c.vertices);
        // A modification takes two array entries, so 65 modifications are 130 entries.
        workload->drawData.vertexModifications.assign(size_t(c.modifications) * 2, 0);
        RO64::FramebufferRendererPassSets sets(device.get());
        RO64::VertexPassParams params;
        params.workload = workload.get();
        params.previousWeight = 0.25f;
        params.currentWeight = 0.75f;
        sets.prepareDrawBufferRanges(params);
        worker->commandList->begin();
        sets.recordPasses(worker.get(), *library, *workload);
        std::vector<uint32_t> groups;
        for (const RecordedCall* call : dispatches()) {
            groups.push_back(call->x);
        }
        EXPECT_EQ(groups, c.groups) << c.vertices << " vertices, " << c.modifications << " modifications";
        // Without vertices the process pass pushes no constants, and front() on an empty list
        // would be undefined. With vertices the first push belongs to that pass, as it is recorded
        // ahead of the modifications.
        if (c.vertices > 0) {
            const RO64::RSPProcessCB pushed = device->callsOf("setComputePushConstants").front()->pushed<RO64::RSPProcessCB>();
            EXPECT_EQ(pushed.vertexCount, c.vertices);
            EXPECT_EQ(pushed.prevFrameWeight, 0.25f);
            EXPECT_EQ(pushed.curFrameWeight, 0.75f);
        }
    }
}

TEST_F(RecordingFixture, ConsecutiveFramesFromOneOutputUseDisjointRanges) {
    addVertices(100);
    RO64::FramebufferRendererPassSets sets(device.get());
    RO64::VertexPassParams params;
    params.workload = workload.get();
    sets.prepareDrawBufferRanges(params);
    EXPECT_EQ(sets.processConstants.vertexStart, 0u);
    EXPECT_EQ(sets.processConstants.vertexCount, 100u);
    // Fifty more vertices drawn into the same outputs.
    workload->drawData.worldIndices.resize(150);
    // The vertices already covered, 0 to 99, are not processed again: the range starts at the
    // running mark of 100 and holds the 150 - 100 = 50 new ones.
    sets.prepareDrawBufferRanges(params);
    EXPECT_EQ(sets.processConstants.vertexStart, 100u);
    EXPECT_EQ(sets.processConstants.vertexCount, 50u);
    // The running offset is in bytes, at 8 bytes per vertex in this output, and has moved past
    // both ranges.
    EXPECT_EQ(workload->outputBuffers[1].runningOffset, 150u * 8);
    // Nothing new: no pass.
    sets.prepareDrawBufferRanges(params);
    EXPECT_EQ(sets.processConstants.vertexCount, 0u);
    // Reset before a frame, the whole workload again.
    workload->clearOutputMarksFirst();
    sets.prepareDrawBufferRanges(params);
    EXPECT_EQ(sets.processConstants.vertexStart, 0u);
    EXPECT_EQ(sets.processConstants.vertexCount, 150u);
}

// Adds a renderer and one framebuffer pair of 320 by 240 with colour and depth targets. A test
// adds draws to the pair, calls record() and looks at which framebuffers, barriers and descriptor
// sets came out.
class RendererFixture : public RecordingFixture {
protected:
    void SetUp() override {
        // The base has to run first, because the objects below are built from its device, worker,
        // library and workload.
        RecordingFixture::SetUp();
        renderer = std::make_unique<RO64::WorkloadFramebufferRenderer>(worker.get(), library.get());
        pairMap = std::make_unique<RO64::RenderTargetPairMap>(device.get());
        color = std::make_unique<RO64::RenderTarget>(0x100000, RO64::RenderTarget::ColorUsage,
                                                     rhi::RenderMultisampling(), false);
        depth = std::make_unique<RO64::RenderTarget>(0x200000, RO64::RenderTarget::DepthUsage,
                                                     rhi::RenderMultisampling(), false);
        color->setup(worker.get(), 320, 240);
        depth->setup(worker.get(), 320, 240);
        RO64::RenderTargetPairKey key{};
        key.color = {0x100000, 320, 2, 1};
        key.depth = {0x200000, 320, 2, 2};
        // The entry belongs to the pair map; this pointer is borrowed and valid only while the map
        // lives.
        entry = &pairMap->insert(key, color.get(), depth.get());
        workload->addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload->currentFramebufferPair().drawnBounds = pixels(0, 0, 320, 240);
        // Draw calls are added to the pair's last projection, so one has to exist before addDraw()
        // is used.
        workload->currentFramebufferPair().addProjection(0, Projection::Rectangle);
    }

    // Adds a draw of two triangles whose rectangle lies inside the scissor, so that nothing but
    // the mode bits, or a later edit by the test, decides how it is recorded.
    void addDraw(uint32_t omL) {
        DrawCallEntry entry;
        entry.call.callIndex = workload->drawCallCount++;
        entry.call.otherMode = omL;
        entry.call.triangleCount = 2;
        entry.call.rect = pixels(10, 10, 20, 20);
        entry.call.scissorRect = pixels(0, 0, 320, 240);
        // The mode goes into both the call and the shader description, which have to agree.
        entry.description.omL = omL;
        workload->currentFramebufferPair().addDrawCall(entry);
    }

    // Runs a frame up to the commands of its single framebuffer pair. The reset comes first, then
    // the draws are gathered from the workload, and only then is the pair, index 0 since the
    // reset, written to the open command list. Changes to the workload must therefore be made
    // before this call.
    void record() {
        renderer->resetFramebuffers(false, 1.0f, rhi::RenderMultisampling());
        RO64::WorkloadFramebufferRenderer::DrawParams params;
        params.targetEntry = entry;
        params.workload = workload.get();
        params.fbWidth = 320;
        params.targetWidth = 320;
        params.targetHeight = 240;
        renderer->recordDrawCalls(params);
        worker->commandList->begin();
        // Drops the calls made while the targets and the renderer were set up, so the tests count
        // only those of the pair itself.
        device->calls.clear();
        renderer->recordFramebufferPair(0);
    }

    // Returns the framebuffers in the order they were bound, repeats included, as plain addresses
    // to compare with those of the pair entry.
    std::vector<const void*> framebuffersSet() {
        std::vector<const void*> set;
        for (const RecordedCall* call : device->callsOf("setFramebuffer")) {
            set.push_back(call->object);
        }
        return set;
    }

    std::unique_ptr<RO64::WorkloadFramebufferRenderer> renderer;
    std::unique_ptr<RO64::RenderTargetPairMap> pairMap;
    std::unique_ptr<RO64::RenderTarget> color;
    std::unique_ptr<RO64::RenderTarget> depth;
    RO64::RenderTargetPair* entry = nullptr;
};

// Bits of the low other-mode word. The depth mode is a two-bit field at bits 10 and 11, and decal
// sets both of them.
constexpr uint32_t DepthCompare = 0x10, DepthUpdate = 0x20, ZDecal = 0xC00;

TEST_F(RendererFixture, ADecalFirstListSwitchesToTheReadOnlyDepthFramebuffer) {
    addDraw(DepthCompare | ZDecal);
    addDraw(DepthCompare | DepthUpdate);
    record();
    // The pair opens with its writable framebuffer, the decal draw reads depth without updating it
    // and switches to the read-only one, and the second draw updates depth and has to switch back.
    const std::vector<const void*> expected = {entry->framebuffer.get(), entry->depthReadOnlyFramebuffer.get(),
                                               entry->framebuffer.get()};
    EXPECT_EQ(framebuffersSet(), expected);
    std::vector<rhi::RenderTextureLayout> depthLayouts;
    for (const RecordedCall* call : device->callsOf("barriers")) {
        for (const rhi::RenderTextureBarrier& barrier : call->textureBarriers) {
            // Barriers on the colour target and other textures are left out; the depth texture's
            // layout has to change along with each framebuffer.
            if (barrier.texture == depth->texture.get()) {
                depthLayouts.push_back(barrier.layout);
            }
        }
    }
    const std::vector<rhi::RenderTextureLayout> layouts = {rhi::RenderTextureLayout::DEPTH_WRITE,
                                                           rhi::RenderTextureLayout::DEPTH_READ,
                                                           rhi::RenderTextureLayout::DEPTH_WRITE};
    EXPECT_EQ(depthLayouts, layouts);
    // Set 3 follows: the set that samples the real depth while it is read-only.
    std::vector<const void*> sets3;
    for (const RecordedCall* call : device->callsOf("setGraphicsDescriptorSet")) {
        if (call->index == 3) {
            sets3.push_back(call->object);
        }
    }
    ASSERT_EQ(sets3.size(), 3u);
    // The middle set differs because it serves the decal draw; the draws with writable depth share
    // one set, so the first and last are the same object.
    EXPECT_NE(sets3[0], sets3[1]);
    EXPECT_EQ(sets3[0], sets3[2]);
    const auto* readOnlySet = static_cast<const rhi_test::RecordingDescriptorSet*>(sets3[1]);
    bool samplesDepth = false;
    // Looks through all the bindings, so the test does not depend on the index at which the depth
    // texture is bound.
    for (const auto& [index, binding] : readOnlySet->bindings) {
        samplesDepth = samplesDepth || binding.texture == depth->texture.get();
    }
    EXPECT_TRUE(samplesDepth);
}

TEST_F(RendererFixture, DrawsWithAnEmptyScissorAreSkippedUntouched) {
    addDraw(DepthCompare | ZDecal);
    // Left and right are both 5, so the scissor has no width though it has height. The decal mode
    // is chosen on purpose: were the draw not skipped, it would bind a second framebuffer.
    workload->currentFramebufferPair().lastProjection().drawCalls[0].call.scissorRect = pixels(5, 5, 5, 20);
    record();
    EXPECT_EQ(framebuffersSet().size(), 1u);  // no depth switch
    EXPECT_TRUE(device->callsOf("setScissors").empty());
    EXPECT_TRUE(device->callsOf("setPipeline").empty());
}

TEST_F(RendererFixture, DummiesFollowTheMultisampling) {
    renderer->resetFramebuffers(false, 1.0f, rhi::RenderMultisampling());
    const rhi::RenderTexture* first = renderer->dummyColorTexture();
    // Without this check the comparison below would also pass with two null pointers.
    ASSERT_NE(first, nullptr);
    renderer->resetFramebuffers(false, 1.0f, rhi::RenderMultisampling());
    EXPECT_EQ(renderer->dummyColorTexture(), first);  // kept between frames
    // The dummies are kept from frame to frame, so they are released here before the reset with
    // four samples makes new ones.
    renderer->resetResources();
    rhi::RenderMultisampling four;
    four.sampleCount = 4;
    renderer->resetFramebuffers(false, 1.0f, four);
    const auto* dummy = static_cast<const rhi_test::RecordingTexture*>(renderer->dummyColorTexture());
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->desc.multisampling.sampleCount, 4u);
    // Moved to its read layout again before the next frame's draws.
    worker->commandList->begin();
    // Clears the barriers recorded while the dummy was made, so that one found below must come
    // from commitUploads, which is given no uploads to do.
    device->calls.clear();
    renderer->commitUploads({}, nullptr, nullptr, *workload);
    bool moved = false;
    for (const RecordedCall* call : device->callsOf("barriers")) {
        for (const rhi::RenderTextureBarrier& barrier : call->textureBarriers) {
            moved = moved || barrier.texture == dummy;
        }
    }
    EXPECT_TRUE(moved);
}

} // namespace

namespace {

// Adds a texture cache with workers of its own, to count how many descriptors the renderer writes
// as cached textures are added or changed.
class TextureArrayFixture : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        directWorker = std::make_unique<RO64::RenderWorker>(device.get(), "Texture Direct",
                                                            rhi::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RO64::RenderWorker>(device.get(), "Texture Copy",
                                                          rhi::RenderCommandListType::COPY);
        cache = std::make_unique<RO64::TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
    }
    void TearDown() override {
        // The cache was built from both texture workers and the shader library, so it goes before
        // any of them.
        cache.reset();
        RendererFixture::TearDown();
    }

    // Cache textures up to `count`, each at version 1.
    void growCache(uint32_t count) {
        // Held for the whole batch, since the cache shares this map with other threads under the
        // mutex.
        std::lock_guard lock(cache->textureMapMutex);
        RO64::TextureCacheMap& map = cache->textureMap;
        while (map.textures.size() < count) {
            auto texture = std::make_unique<RO64::CachedTexture>();
            texture->texture = device->createTexture(
                rhi::RenderTextureDesc::Texture2D(8, 8, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
            map.textures.push_back(std::move(texture));
            // The three arrays run in parallel by texture index, so each gets one entry per
            // texture; null means the texture has no replacement.
            map.textureReplacements.push_back(nullptr);
            map.versions.push_back(1);
        }
        // Marks the map as changed once for the whole batch, after its entries are complete.
        map.globalVersion++;
    }

    // One frame's texture work: take over the cache's state, upload the draw buffers, then wait
    // for the uploaders before the test reads the counters or changes the cache again.
    void frame() {
        renderer->syncTextureCache(cache.get());
        renderer->uploadDrawBuffers(*workload);
        renderer->waitForUploaders();
    }

    std::unique_ptr<RO64::RenderWorker> directWorker;
    std::unique_ptr<RO64::RenderWorker> copyWorker;
    std::unique_ptr<RO64::TextureCache> cache;
};

TEST_F(TextureArrayFixture, OnlyChangedVersionsAreRewrittenAndTheArrayGrowsByHalf) {
    growCache(3);
    frame();
    EXPECT_EQ(renderer->textureWrites(), 3u);
    EXPECT_EQ(renderer->textureArraySize(), 6u);  // (3 × 3 + 3) / 2
    frame();
    frame();
    EXPECT_EQ(renderer->textureWrites(), 3u);  // unchanged versions, across frames
    {
        std::lock_guard lock(cache->textureMapMutex);
        // Only texture 1 gets a new version, so the next frame writes one descriptor and the total
        // goes from 3 to 4. The block releases the lock before frame() hands the cache to the
        // renderer.
        cache->textureMap.versions[1]++;
        cache->textureMap.globalVersion++;
    }
    frame();
    EXPECT_EQ(renderer->textureWrites(), 4u);
    // Past the array's size: a larger array, every texture written into it.
    growCache(7);
    frame();
    // 7 textures do not fit into 6 places, so the size becomes (7 × 3 + 3) / 2 = 12. The new array
    // starts without contents, which adds 7 writes to the 4 before.
    EXPECT_EQ(renderer->textureArraySize(), 12u);
    EXPECT_EQ(renderer->textureWrites(), 11u);
    // Switching replacements off rewrites every index.
    {
        std::lock_guard lock(cache->textureMapMutex);
        // No version changes here; the switch alone makes the next frame write all 7 indices
        // again, from 11 to 18, even though no texture has a replacement.
        cache->textureMap.replacementMapEnabled = false;
    }
    frame();
    EXPECT_EQ(renderer->textureWrites(), 18u);
}

} // namespace
