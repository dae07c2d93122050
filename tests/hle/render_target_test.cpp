/*
 * Checks the size arithmetic of render targets, the manager that finds or makes them, the map of
 * framebuffers built from pairs of them, and the GPU work that a target records. There are no
 * pixels to compare: a RecordingRenderer keeps the commands and the descriptions of created
 * objects. The command tests call setup() first, since it makes the textures, then take mark(),
 * run one operation and read back what was recorded with since(mark, name). recorded() gives the
 * recorded side of a texture, framebuffer or descriptor set. Each test, and each case of the
 * tables that record commands, has a renderer of its own, so nothing carries over.
 */
#include "ro64/hle/targets/render_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ro64/hle/targets/render_target_manager.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/hle/targets/render_target_scale.h"
#include "ro64/hle/targets/texture_pool.h"
#include "tests/hle/recording_renderer.h"

namespace {

using hle_test::RecordingRenderer;
using RO64::RenderTarget;
using RO64::RenderTargetKey;
using rhi_test::recorded;

rhi::RenderMultisampling samples(uint32_t count) {
    rhi::RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

// Width matters more than height here: computeEvenWidthScale changes only x, and computeScaledRect
// reports a misalignment along with the size.
TEST(RenderTargetScale, EvenWidthsAndMisalignment) {
    EXPECT_FLOAT_EQ(RO64::computeEvenWidthScale(320, {1.5f, 2.0f}).x, 1.5f);
    // 321 * 1.0 is odd, so the width goes up to 322 and the scale becomes 322 / 321. In the line
    // before, 320 * 1.5 = 480 is already even and the scale stays as it was.
    EXPECT_FLOAT_EQ(RO64::computeEvenWidthScale(321, {1.0f, 2.0f}).x, 322.0f / 321.0f);
    EXPECT_FLOAT_EQ(RO64::computeEvenWidthScale(321, {1.0f, 2.0f}).y, 2.0f);
    // A width of 0 can't be divided by, so the scale comes back unchanged.
    EXPECT_FLOAT_EQ(RO64::computeEvenWidthScale(0, {1.25f, 1.0f}).x, 1.25f);

    const struct {
        float sx, sy;
        uint32_t width, height, misalignment;
    } cases[] = {{3.0f, 2.0f, 960, 480, 0}, {2.5f, 2.0f, 800, 480, 0}, {2.53125f, 2.0f, 810, 480, 1},
                 {100.0f, 100.0f, 16384, 16384, 0}, {0.001f, 0.001f, 1, 1, 0}};
    // Sizes are the native size times the scale, held between 1 and 16384: 320 * 2.53125 = 810,
    // while 320 * 100 = 32000 is cut to 16384 and 320 * 0.001 = 0.32 is raised to 1.
    for (const auto& test : cases) {
        const RO64::ScaledRect rect = RO64::computeScaledRect(320, 240, {test.sx, test.sy});
        EXPECT_EQ(rect.width, test.width) << test.sx;
        EXPECT_EQ(rect.height, test.height) << test.sx;
        EXPECT_EQ(rect.misalignment, test.misalignment) << test.sx;
    }
}

// A width of 0 or a type of 0 makes a key empty. Address 0 does not, because an image may start at
// the very beginning of memory.
TEST(RenderTargetKeys, EmptyKeys) {
    EXPECT_TRUE((RenderTargetKey{0x1000, 0, 2, 1}).isEmpty());
    EXPECT_TRUE((RenderTargetKey{0x1000, 320, 2, 0}).isEmpty());
    EXPECT_FALSE((RenderTargetKey{0, 320, 2, 1}).isEmpty());
}

TEST(RenderTargetManagers, FindOrMakeTargetsAndHonourOverrides) {
    RO64::RenderTargetManager manager;
    const RenderTargetKey color = {0x1000, 320, 2, RenderTargetKey::ColorType};
    const RenderTargetKey depth = {0x1000, 320, 2, RenderTargetKey::DepthType};
    // The first get() makes the target and later ones return the same pointer. The type is part of
    // the key, so colour and depth at one address are two targets.
    RenderTarget* first = manager.get(color);
    EXPECT_EQ(manager.get(color), first);
    EXPECT_NE(manager.get(depth), first);
    EXPECT_EQ(manager.get(depth)->usage, RenderTarget::DepthUsage);
    EXPECT_EQ(first->addressForName, 0x1000u);

    RenderTarget stand(0, RenderTarget::ColorUsage, samples(1), false);
    manager.setOverride(color, &stand);
    EXPECT_EQ(manager.get(color), &stand);
    // Passing true looks past the override to the manager's own target, which setOverride left in
    // place.
    EXPECT_EQ(manager.get(color, true), first);
    const RenderTargetKey other = {0x2000, 320, 2, RenderTargetKey::ColorType};
    // Looking past overrides still makes a missing target, even for a key that has no override.
    EXPECT_NE(manager.get(other, true), nullptr);

    // New settings reach only targets made afterwards. The existing one keeps its single sample,
    // so a change of sample count or HDR takes effect once destroyAll() has forced the targets to
    // be made again.
    manager.setMultisampling(samples(4));
    manager.setUsesHDR(true);
    EXPECT_EQ(first->sampleCount(), 1u);
    // From here on `first` points to a destroyed target and must not be read. The override
    // survives, as it is not one of the manager's own targets.
    manager.destroyAll();
    EXPECT_EQ(manager.targetCount(), 0u);
    EXPECT_EQ(manager.get(color), &stand);
    RenderTarget* remade = manager.get(color, true);
    EXPECT_EQ(remade->sampleCount(), 4u);
    EXPECT_TRUE(remade->usesHDR);
    manager.removeOverride(color);
    EXPECT_EQ(manager.get(color), remade);
}

// A target that no frame asked for in the given number of frames is destroyed, after the
// caller was told (to drop its pair entries); targets in use and overrides stay.
TEST(RenderTargetManagers, TargetsNotAskedForForSomeFramesAreDestroyed) {
    RO64::RenderTargetManager manager;
    const RenderTargetKey used = {0x1000, 320, 2, RenderTargetKey::ColorType};
    const RenderTargetKey idle = {0x2000, 320, 2, RenderTargetKey::ColorType};
    RenderTarget stand(0, RenderTarget::ColorUsage, samples(1), false);
    manager.setOverride(idle, &stand);
    RenderTarget* kept = manager.get(used);
    const RenderTarget* idleTarget = manager.get(idle, true);
    std::vector<const RenderTarget*> forgotten;
    for (int frame = 0; frame < 4; frame++) {
        // Asking for the target before destroyIdle() in each frame is what marks it as in use. The
        // other one is asked for once, before the loop, and passes the limit of 2 within the four
        // frames.
        EXPECT_EQ(manager.get(used), kept);
        manager.destroyIdle(2, [&](RenderTarget* target) { forgotten.push_back(target); });
    }
    // Exactly one entry: the callback runs once per destroyed target, not again in later frames.
    // The stored pointer is only compared, since its target no longer exists.
    EXPECT_EQ(forgotten, std::vector<const RenderTarget*>{idleTarget});
    EXPECT_EQ(manager.targetCount(), 1u);
    EXPECT_EQ(manager.get(idle), &stand);
}

TEST(RenderTargetPairs, EntriesAreMadeOnceAndErasedWithEitherTarget) {
    RecordingRenderer renderer;
    RenderTarget a(0x1000, RenderTarget::ColorUsage, samples(1), false);
    RenderTarget b(0x2000, RenderTarget::ColorUsage, samples(1), false);
    RenderTarget depth(0x3000, RenderTarget::DepthUsage, samples(1), false);
    // The framebuffers of a pair are built on the targets' textures, so every target needs its
    // setup before it is inserted.
    for (RenderTarget* target : {&a, &b, &depth}) {
        target->setup(&renderer.worker, 64, 64);
    }
    RO64::RenderTargetPairMap pairs(&renderer.device);
    // Only key1 names a depth image. The other two keys leave their depth part at its default and
    // are inserted with a null depth target.
    RO64::RenderTargetPairKey key1;
    key1.color = {0x1000, 64, 2, 1};
    key1.depth = {0x3000, 64, 2, 2};
    RO64::RenderTargetPairKey key2;
    key2.color = {0x3000, 64, 2, 1};
    RO64::RenderTargetPairKey key3;
    key3.color = {0x2000, 64, 2, 1};

    // With a depth target, an entry gets two framebuffers over the same textures, one that may
    // write depth and one that treats it as read-only.
    RO64::RenderTargetPair& first = pairs.insert(key1, &a, &depth);
    ASSERT_NE(first.framebuffer, nullptr);
    ASSERT_NE(first.depthReadOnlyFramebuffer, nullptr);
    EXPECT_EQ(recorded(first.framebuffer.get()).colors, std::vector<const rhi::RenderTexture*>{a.texture.get()});
    EXPECT_EQ(recorded(first.framebuffer.get()).depth, depth.texture.get());
    EXPECT_FALSE(recorded(first.framebuffer.get()).depthReadOnly);
    EXPECT_TRUE(recorded(first.depthReadOnlyFramebuffer.get()).depthReadOnly);
    // The entry notes which revision of the colour texture it was built on. One setup gives
    // revision 1; a target that grows later moves on to 2, which tells a stale entry from a
    // current one.
    EXPECT_EQ(first.colorTextureRevision, 1u);

    const size_t framebuffers = renderer.device.framebuffers.size();
    // A known key returns the existing entry and ignores the targets passed with it: colorTarget
    // stays &a although &b was given, and no framebuffer is added.
    RO64::RenderTargetPair& again = pairs.insert(key1, &b, nullptr);
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.colorTarget, &a);
    EXPECT_EQ(renderer.device.framebuffers.size(), framebuffers);

    // Colour alone: one framebuffer, no depth.
    RO64::RenderTargetPair& colorOnly = pairs.insert(key3, &b, nullptr);
    EXPECT_EQ(colorOnly.depthReadOnlyFramebuffer, nullptr);
    EXPECT_EQ(recorded(colorOnly.framebuffer.get()).depth, nullptr);

    // The depth target of one entry is the colour target of another.
    pairs.insert(key2, &depth, nullptr);
    EXPECT_EQ(pairs.size(), 3u);
    // Erasing looks at both sides of an entry. The depth target is the depth of key1 and the
    // colour of key2, so two of the three entries go and only key3 is left.
    pairs.erase(&depth);
    EXPECT_EQ(pairs.size(), 1u);
    // The remaining entry has no depth target, and a null argument must not be taken as a match
    // for that.
    pairs.erase(nullptr);
    EXPECT_EQ(pairs.size(), 1u);
    // The entries own their framebuffers, so clearing the map leaves none alive on the device.
    pairs.clear();
    EXPECT_EQ(renderer.device.framebuffers.size(), 0u);
}

// setup() returns true when it went on to make textures and false when there was nothing to do,
// which includes a size of 0 by 0.
TEST(RenderTargets, SetupOnlyGrowsAndNamesItsTextures) {
    RecordingRenderer renderer;
    RenderTarget target(1048576, RenderTarget::ColorUsage, samples(4), false);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(target.setup(&renderer.worker, 0, 0));
    ASSERT_TRUE(target.setup(&renderer.worker, 320, 240));
    EXPECT_EQ(target.textureRevision, 1u);
    // The number in the name is the target's address in decimal.
    EXPECT_EQ(recorded(target.texture.get()).name, "Render Target Color #1048576");
    EXPECT_EQ(recorded(target.resolvedTexture.get()).name, "Render Target Color Resolved #1048576");
    // Only the main texture is multisampled. The resolved one has a single sample and is the one
    // readTexture() hands out for such a target.
    EXPECT_EQ(recorded(target.texture.get()).desc.multisampling.sampleCount, 4u);
    EXPECT_EQ(recorded(target.resolvedTexture.get()).desc.multisampling.sampleCount, 1u);
    EXPECT_EQ(recorded(target.texture.get()).desc.format, rhi::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_TRUE(recorded(target.texture.get()).hasClearValue);
    EXPECT_EQ(recorded(target.texture.get()).clearValue.color[3], 1.0f);
    EXPECT_EQ(target.readTexture(), target.resolvedTexture.get());

    const rhi::RenderTexture* kept = target.texture.get();
    // 320 x 200 fits into the 320 x 240 already there, so the texture and everything that refers
    // to it stay valid.
    EXPECT_FALSE(target.setup(&renderer.worker, 320, 200));
    EXPECT_EQ(target.texture.get(), kept);
    // Width and height grow independently: asking for 400 x 100 after 320 x 240 gives 400 x 240.
    // The new texture raises the revision.
    ASSERT_TRUE(target.setup(&renderer.worker, 400, 100));
    EXPECT_EQ(target.width, 400u);
    EXPECT_EQ(target.height, 240u);
    EXPECT_EQ(target.textureRevision, 2u);

    // The HDR flag does not alter the depth format. The dummy colour texture has 16 bits per
    // channel here, against 8 for the colour target above, which is not HDR.
    RenderTarget depth(64, RenderTarget::DepthUsage, samples(1), true);
    ASSERT_TRUE(depth.setup(&renderer.worker, 16, 16));
    EXPECT_EQ(recorded(depth.texture.get()).name, "Render Target Depth #64");
    EXPECT_EQ(recorded(depth.texture.get()).desc.format, rhi::RenderFormat::D32_FLOAT);
    EXPECT_EQ(recorded(depth.texture.get()).clearValue.depth, 1.0f);
    EXPECT_EQ(depth.resolvedTexture, nullptr);
    depth.clearDepth(&renderer.worker);
    EXPECT_EQ(recorded(depth.dummyTexture.get()).name, "Render Target Dummy");
    EXPECT_EQ(recorded(depth.dummyTexture.get()).desc.format, rhi::RenderFormat::R16G16B16A16_UNORM);
}

TEST(RenderTargets, ATargetTheDeviceCouldNotMakeStaysEmptyAndIsTriedAgain) {
    RecordingRenderer renderer;
    RenderTarget target(0, RenderTarget::ColorUsage, samples(1), false);
    renderer.device.refuseCreates = true;
    // True here means that creation was attempted, not that it worked, so callers have to ask
    // isEmpty() before relying on the textures.
    EXPECT_TRUE(target.setup(&renderer.worker, 32, 32));
    EXPECT_TRUE(target.isEmpty());
    const size_t before = renderer.mark();
    // Clearing an empty target must record nothing at all, as there is no texture to put in a
    // barrier or framebuffer.
    target.clearColor(&renderer.worker);
    EXPECT_EQ(renderer.mark(), before);
    renderer.device.refuseCreates = false;
    // The same size is tried again. Had the failed attempt kept its 32 x 32, setup() would see a
    // target that is large enough and it would stay empty for good.
    EXPECT_TRUE(target.setup(&renderer.worker, 32, 32));
    EXPECT_FALSE(target.isEmpty());
}

TEST(RenderTargets, ClearsRecordTheirBarriersAndValues) {
    RecordingRenderer renderer;
    RenderTarget color(0, RenderTarget::ColorUsage, samples(1), false);
    color.setup(&renderer.worker, 8, 8);
    size_t from = renderer.mark();
    color.clearColor(&renderer.worker);
    auto clears = renderer.since(from, "clearColor");
    ASSERT_EQ(clears.size(), 1u);
    // Colour clears to opaque black, the alpha of 1 agreeing with the clear value the texture is
    // created with.
    EXPECT_EQ(clears[0]->color.a, 1.0f);
    EXPECT_EQ(clears[0]->color.r, 0.0f);
    auto barriers = renderer.since(from, "barriers");
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0]->textureBarriers[0].layout, rhi::RenderTextureLayout::COLOR_WRITE);
    // Any write marks the target for a resolve, even with a single sample; resolve() itself
    // decides whether there is work to do.
    EXPECT_TRUE(color.resolveNeeded);

    RenderTarget depth(0, RenderTarget::DepthUsage, samples(1), false);
    depth.setup(&renderer.worker, 8, 8);
    from = renderer.mark();
    depth.clearDepth(&renderer.worker);
    auto depthClears = renderer.since(from, "clearDepth");
    ASSERT_EQ(depthClears.size(), 1u);
    EXPECT_EQ(depthClears[0]->depth, 1.0f);
    EXPECT_EQ(depthClears[0]->y, 0u);  // stencil untouched
    barriers = renderer.since(from, "barriers");
    // A depth target is cleared through a framebuffer that also has the dummy as its colour
    // attachment, so both textures change layout in the same batch.
    ASSERT_EQ(barriers[0]->textureBarriers.size(), 2u);
    EXPECT_EQ(barriers[0]->textureBarriers[0].layout, rhi::RenderTextureLayout::DEPTH_WRITE);
    EXPECT_EQ(barriers[0]->textureBarriers[1].texture, depth.dummyTexture.get());
    const auto& framebuffer = recorded(depth.textureFramebuffer.get());
    EXPECT_EQ(framebuffer.colors[0], depth.dummyTexture.get());
    EXPECT_EQ(framebuffer.depth, depth.texture.get());
}

// Both axes use the smaller scale and the image is centred in the room left over. At 2 x 1, 320
// pixels of the 640 are used and half the rest gives x = 160. At 1 x 1.5, row 10 lands on 15 and
// (360 - 240) / 2 = 60 is added, so y = 75. The scissor has the same edges as the viewport: 75 +
// 240 = 315.
TEST(RenderTargets, RAMImagesKeepSquarePixelsAtTheSmallerScale) {
    const struct {
        float sx, sy;
        rhi::RenderViewport viewport;
        rhi::RenderRect scissor;
    } cases[] = {
        {2.0f, 1.0f, {160.0f, 10.0f, 320.0f, 240.0f, 0.0f, 1.0f}, {160, 10, 480, 250}},
        {1.0f, 1.5f, {0.0f, 15.0f + 60.0f, 320.0f, 240.0f, 0.0f, 1.0f}, {0, 75, 320, 315}},
        {1.5f, 1.5f, {0.0f, 15.0f, 480.0f, 360.0f, 0.0f, 1.0f}, {0, 15, 480, 375}},
        {1.25f, 1.0f, {40.0f, 10.0f, 320.0f, 240.0f, 0.0f, 1.0f}, {40, 10, 360, 250}},
    };
    for (const auto& test : cases) {
        RecordingRenderer renderer;
        RO64::TexturePool pool;
        RO64::PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
        RenderTarget target(0, RenderTarget::ColorUsage, samples(1), false);
        target.setup(&renderer.worker, 640, 480);
        // setup() takes only a size in pixels, so the scale that relates it to native coordinates
        // is set separately, before the copy reads it.
        target.resolutionScale = {test.sx, test.sy};
        const size_t from = renderer.mark();
        target.copyFromRAM(&renderer.worker, *pooled, 320, 240, 10, renderer.library);
        auto viewports = renderer.since(from, "setViewports");
        ASSERT_EQ(viewports.size(), 1u);
        const rhi::RenderViewport& viewport = viewports[0]->viewports[0];
        EXPECT_FLOAT_EQ(viewport.x, test.viewport.x) << test.sx << " " << test.sy;
        EXPECT_FLOAT_EQ(viewport.y, test.viewport.y) << test.sx << " " << test.sy;
        EXPECT_FLOAT_EQ(viewport.width, test.viewport.width) << test.sx << " " << test.sy;
        EXPECT_FLOAT_EQ(viewport.height, test.viewport.height) << test.sx << " " << test.sy;
        const rhi::RenderRect& scissor = renderer.since(from, "setScissors")[0]->rects[0];
        EXPECT_EQ(scissor.left, test.scissor.left);
        EXPECT_EQ(scissor.top, test.scissor.top);
        EXPECT_EQ(scissor.right, test.scissor.right);
        EXPECT_EQ(scissor.bottom, test.scissor.bottom);
        EXPECT_EQ(renderer.since(from, "setPipeline")[0]->object, renderer.library.fbChangesDrawColor.get());
        EXPECT_EQ(renderer.since(from, "setGraphicsDescriptorSet")[0]->object, pooled->sampledSet->get());
        // The constants carry the native size of the image, not the scaled one that the viewport
        // has.
        const auto constants =
            renderer.since(from, "setGraphicsPushConstants")[0]->pushed<RO64::FbChangesDrawCommonCB>();
        EXPECT_EQ(constants.resolution[0], 320u);
        EXPECT_EQ(constants.resolution[1], 240u);
        // Three vertices make one triangle that covers the whole viewport, with no vertex buffer
        // needed for a quad.
        EXPECT_EQ(renderer.since(from, "drawInstanced")[0]->x, 3u);
    }
}

// The usage of the destination picks the depth or colour variant, and more than one sample picks
// the MS variant. Between two targets of the same usage there is nothing to convert and no
// pipeline is set.
TEST(RenderTargets, ConversionsPickThePipelineBySourceKindAndSamples) {
    const struct {
        uint32_t destination, source, samples;
        const char* pipeline;
    } cases[] = {{RenderTarget::ColorUsage, RenderTarget::DepthUsage, 1, "renderTargetCopy"},
                 {RenderTarget::ColorUsage, RenderTarget::DepthUsage, 4, "renderTargetCopyMS"},
                 {RenderTarget::DepthUsage, RenderTarget::ColorUsage, 1, "renderTargetCopyDepth"},
                 {RenderTarget::DepthUsage, RenderTarget::ColorUsage, 2, "renderTargetCopyDepthMS"},
                 {RenderTarget::ColorUsage, RenderTarget::ColorUsage, 1, nullptr}};
    for (const auto& test : cases) {
        RecordingRenderer renderer;
        // Pipelines belong to the library of one renderer, so the table of cases can only name
        // them and the names are looked up again for each case.
        const std::map<std::string, const rhi::RenderPipeline*> pipelines = {
            {"renderTargetCopy", renderer.library.renderTargetCopy.get()},
            {"renderTargetCopyMS", renderer.library.renderTargetCopyMS.get()},
            {"renderTargetCopyDepth", renderer.library.renderTargetCopyDepth.get()},
            {"renderTargetCopyDepthMS", renderer.library.renderTargetCopyDepthMS.get()}};
        RenderTarget destination(0, test.destination, samples(test.samples), true);
        RenderTarget source(0, test.source, samples(test.samples), false);
        destination.setup(&renderer.worker, 64, 64);
        source.setup(&renderer.worker, 64, 64);
        const size_t from = renderer.mark();
        // The rectangle is given as position and size, 8, 4 and 16 x 12, while the scissor holds
        // edges: 8 + 16 = 24 and 4 + 12 = 16.
        destination.copyFromTarget(&renderer.worker, source, 8, 4, 16, 12, renderer.library);
        auto set = renderer.since(from, "setPipeline");
        if (test.pipeline == nullptr) {
            EXPECT_TRUE(set.empty());
            continue;
        }
        ASSERT_EQ(set.size(), 1u) << test.pipeline;
        EXPECT_EQ(set[0]->object, pipelines.at(test.pipeline)) << test.pipeline;
        const rhi::RenderRect& scissor = renderer.since(from, "setScissors")[0]->rects[0];
        EXPECT_EQ(scissor.right, 24);
        EXPECT_EQ(scissor.bottom, 16);
        EXPECT_EQ(renderer.since(from, "setGraphicsPushConstants")[0]->pushed<uint32_t>(), 1u);
        // The descriptor set is kept on the source, and it binds the source's own texture even
        // when that is multisampled, not a resolved copy. That is why the MS pipelines are needed.
        const auto& bound = recorded(source.targetCopyDescriptorSet->get()).bindings.at(0);
        EXPECT_EQ(bound.texture, source.texture.get());
        EXPECT_EQ(bound.layout, rhi::RenderTextureLayout::SHADER_READ);
    }
}

TEST(RenderTargets, ResolvesTakeTheDevicePathOrTheShader) {
    for (bool hardware : {true, false}) {
        RecordingRenderer renderer(hardware);
        RenderTarget target(0, RenderTarget::ColorUsage, samples(8), false);
        target.setup(&renderer.worker, 64, 32);
        size_t from = renderer.mark();
        // Nothing has marked the target as written yet, so this call must leave no commands
        // behind.
        target.resolve(&renderer.worker, renderer.library);
        EXPECT_EQ(renderer.mark(), from) << "nothing was written";

        target.markResolveNeeded();
        target.resolve(&renderer.worker, renderer.library);
        EXPECT_FALSE(target.resolveNeeded);
        // Both paths end in resolvedTexture: the device resolves into it directly after barriers
        // for the copy stage, while the shader draws into its framebuffer. That draw has a UV
        // scale of 1, as both textures have the same size.
        if (hardware) {
            auto resolves = renderer.since(from, "resolveTexture");
            ASSERT_EQ(resolves.size(), 1u);
            EXPECT_EQ(resolves[0]->object, target.resolvedTexture.get());
            EXPECT_EQ(resolves[0]->source, target.texture.get());
            EXPECT_EQ(renderer.since(from, "barriers")[0]->stages, rhi::RenderBarrierStage::COPY);
        } else {
            EXPECT_TRUE(renderer.since(from, "resolveTexture").empty());
            EXPECT_EQ(renderer.since(from, "setPipeline")[0]->object, renderer.library.textureResolve.get());
            EXPECT_EQ(renderer.since(from, "setFramebuffer")[0]->object, target.resolvedFramebuffer.get());
            const auto constants = renderer.since(from, "setGraphicsPushConstants")[0]->pushed<RO64::TextureCopyCB>();
            EXPECT_EQ(constants.uvScale[0], 1.0f);
            EXPECT_EQ(constants.uvScale[1], 1.0f);
        }
    }

    // A single-sample target has nothing to resolve and is read directly.
    RecordingRenderer renderer(true);
    RenderTarget single(0, RenderTarget::ColorUsage, samples(1), false);
    single.setup(&renderer.worker, 16, 16);
    single.markResolveNeeded();
    const size_t from = renderer.mark();
    single.resolve(&renderer.worker, renderer.library);
    EXPECT_EQ(renderer.mark(), from);
    EXPECT_EQ(single.readTexture(), single.texture.get());
}

// A region resolve needs all three conditions at once: hardware resolves, a device that can
// resolve part of a texture, and a multisampled source. If one is missing, the pixels are drawn
// instead, with textureResolve for a multisampled source and textureCopy for a single-sample one.
TEST(RenderTargets, ResolvingFromAnotherTargetUsesRegionResolvesOnlyWhereTheyApply) {
    const struct {
        bool hardware, deviceRegions;
        uint32_t sourceSamples;
        bool expectRegionResolve;
    } cases[] = {{true, true, 4, true}, {true, false, 4, false}, {false, true, 4, false}, {true, true, 1, false}};
    for (const auto& test : cases) {
        RecordingRenderer renderer(test.hardware);
        renderer.device.capabilities.resolveTextureRegion = test.deviceRegions;
        RenderTarget source(0, RenderTarget::ColorUsage, samples(test.sourceSamples), false);
        RenderTarget destination(0, RenderTarget::ColorUsage, samples(1), false);
        source.setup(&renderer.worker, 100, 40);
        destination.setup(&renderer.worker, 64, 64);
        source.resolutionScale = {2.0f, 2.0f};
        source.downsampleMultiplier = 2;
        source.scaledMisalignmentX = 1;
        const size_t from = renderer.mark();
        destination.resolveFromTarget(&renderer.worker, source, renderer.library);
        auto region = renderer.since(from, "resolveTextureRegion");
        ASSERT_EQ(region.size(), test.expectRegionResolve ? 1u : 0u);
        if (test.expectRegionResolve) {
            // The area is what both targets have in common: min(100, 64) by min(40, 64), so 64 x
            // 40.
            EXPECT_EQ(region[0]->rects[0].right, 64);
            EXPECT_EQ(region[0]->rects[0].bottom, 40);
            EXPECT_EQ(region[0]->z, uint32_t(rhi::RenderResolveMode::AVERAGE));
        } else {
            auto pipeline = renderer.since(from, "setPipeline");
            ASSERT_EQ(pipeline.size(), 1u);
            EXPECT_EQ(pipeline[0]->object, test.sourceSamples > 1 ? renderer.library.textureResolve.get()
                                                                  : renderer.library.textureCopy.get());
            const auto constants = renderer.since(from, "setGraphicsPushConstants")[0]->pushed<RO64::TextureCopyCB>();
            // The scale limits sampling to the shared part of the source: 64 of its 100 columns
            // and 40 of its 40 rows.
            EXPECT_FLOAT_EQ(constants.uvScale[0], 64.0f / 100.0f);
            EXPECT_FLOAT_EQ(constants.uvScale[1], 1.0f);
        }
        // The pixels arrive unscaled, so the destination must take over the source's scale,
        // multiplier and misalignment for later steps to interpret them correctly. This holds on
        // either path.
        EXPECT_EQ(destination.resolutionScale.x, 2.0f);
        EXPECT_EQ(destination.downsampleMultiplier, 2u);
        EXPECT_EQ(destination.scaledMisalignmentX, 1u);
    }
}

// The downsampled size is the target's size divided by the multiplier but never below one pixel: 6
// x 5 by 8 still gives 1 x 1 and one dispatch group.
TEST(RenderTargets, DownsamplingMakesItsTextureForTheMultiplier) {
    RecordingRenderer renderer;
    RenderTarget target(0, RenderTarget::ColorUsage, samples(1), false);
    target.setup(&renderer.worker, 6, 5);
    target.downsampleMultiplier = 8;
    target.scaledMisalignmentComplementX = 1;
    size_t from = renderer.mark();
    target.downsample(&renderer.worker, renderer.library);
    ASSERT_NE(target.downsampledTexture, nullptr);
    EXPECT_EQ(recorded(target.downsampledTexture.get()).desc.width, 1u);
    EXPECT_EQ(recorded(target.downsampledTexture.get()).desc.height, 1u);
    EXPECT_EQ(recorded(target.downsampledTexture.get()).name, "Render Target Downsampled");
    auto dispatches = renderer.since(from, "dispatch");
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0]->x, 1u);
    EXPECT_EQ(dispatches[0]->y, 1u);
    const auto constants = renderer.since(from, "setComputePushConstants")[0]->pushed<RO64::BoxFilterCB>();
    EXPECT_EQ(constants.resolution[0], 6);
    EXPECT_EQ(constants.resolutionScale[1], 8);
    // The filter receives the complement of the misalignment, set above to 1, and not
    // scaledMisalignmentX.
    EXPECT_EQ(constants.misalignment[0], 1);

    // The same multiplier keeps the texture; another one makes a new one.
    const rhi::RenderTexture* first = target.downsampledTexture.get();
    target.downsample(&renderer.worker, renderer.library);
    EXPECT_EQ(target.downsampledTexture.get(), first);
    target.setup(&renderer.worker, 640, 480);
    target.downsampleMultiplier = 2;
    target.downsample(&renderer.worker, renderer.library);
    // The target's size stays the same between these two calls, so the new texture is due to the
    // multiplier alone.
    target.downsampleMultiplier = 4;
    from = renderer.mark();
    target.downsample(&renderer.worker, renderer.library);
    EXPECT_EQ(recorded(target.downsampledTexture.get()).desc.width, 160u);
    // 640 x 480 by 4 is 160 x 120, and with 8 x 8 pixels to a group that takes 20 x 15 groups.
    EXPECT_EQ(renderer.since(from, "dispatch")[0]->x, 20u);
    EXPECT_EQ(renderer.since(from, "dispatch")[0]->y, 15u);
    // A multiplier of 0 reduces nothing rather than dividing by it.
    target.downsampleMultiplier = 0;
    target.downsample(&renderer.worker, renderer.library);
    EXPECT_EQ(recorded(target.downsampledTexture.get()).desc.width, 640u);
}

} // namespace
