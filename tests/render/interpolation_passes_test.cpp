/*
 * Runs the interpolation passes on small hand-built workloads and compares the matrices, tiles and
 * look-ats they write with values worked out by hand. A typical test fills two slots of the ring,
 * matches them in frame order, takes a context with a current and a previous weight, runs the
 * passes and reads the outputs of the current slot. Tests of pass conditions and aspect correction
 * skip matching and build just the draw groups. The last test takes the same route through
 * FrameInterpolator, whose caller has to wait for the uploaders it is handed.
 */
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "ro64/render/interpolation/frame_interpolator.h"
#include "ro64/render/interpolation/interpolation_passes.h"
#include "tests/render/interpolation_fixtures.h"

namespace {

using namespace interpolation_test;

// Slots in the ring of four workloads. Slot 3 is taken by the empty workload that MatchSequence
// starts from, so the first match of slot 0 is made against that one.
constexpr uint32_t Previous = 0;
constexpr uint32_t Current = 1;

// Adds to the matching sequence what the passes need: one set of outputs per ring slot and the
// uploaders. The device sits in the base class, so it exists before the uploaders are set up and
// still exists when the destructor releases them.
struct PassFixture : MatchSequence {
    PassFixture() { uploaders.setup(&device); }
    ~PassFixture() { uploaders.release(); }

    // The context holds pointers into the fixture and owns nothing. It takes the two group records
    // as they stand at the time of the call, while match() swaps them.
    InterpolationFrame context(float currentWeight, float previousWeight, float aspect = 1.0f) {
        InterpolationFrame c;
        c.worker = &worker;
        c.workloads = workloads;
        c.outputs = outputs;
        c.current = &current();
        c.previous = &previous();
        c.currentWeight = currentWeight;
        c.previousWeight = previousWeight;
        c.aspectRatioScale = aspect;
        return c;
    }
    InterpolationPassesRun run(const InterpolationFrame& c, const MatchResults& matching) {
        const InterpolationPassesRun ran = FrameInterpolation::runPasses(c, matching, uploaders);
        // Waits on all four uploaders, whichever passes ran, so that tests can read the buffers'
        // bytes as soon as run() returns.
        for (InterpolationUploader* u : {&uploaders.viewProjection, &uploaders.worldTransforms, &uploaders.tiles,
                                         &uploaders.lookAts}) {
            u->uploader->waitForIdle();
        }
        return ran;
    }
    InterpolationOutputs& out(uint32_t slot) { return outputs[slot]; }

    std::array<InterpolationOutputs, 4> outputs;
    InterpolationUploaders uploaders;
    MatchResults lastResults;
};

// Compares the bytes in the upload buffer with the values. A pair that has no upload buffer yet
// counts as not uploaded, and a buffer larger than the data is accepted. The cast relies on the
// buffer coming from the recording device.
template <typename T> bool uploaded(const BufferPair& pair, const std::vector<T>& values) {
    if (pair.uploadBuffer == nullptr) {
        return false;
    }
    const auto& bytes = static_cast<rhi_test::RecordingBuffer*>(pair.uploadBuffer.get())->bytes;
    return bytes.size() >= values.size() * sizeof(T) &&
           std::memcmp(bytes.data(), values.data(), values.size() * sizeof(T)) == 0;
}

// Two frames in which everything moves: the view, a world transform, a tile and a look-at.
void buildMovingFrame(Workload& workload, float step) {
    // Step 0 and step 1 give two frames of the same shape. The first view and the first world
    // transform added get index 1, since a reset workload already has an entry at 0; the tile gets
    // index 0. Tests rely on these indices.
    WorkloadBuilder b(workload);
    const uint32_t view = b.addView(translated(rotationZ(0.1f * step), {0, 0, -10 - step}), perspective());
    TransformGroup group = transformGroup(Anonymous);
    group.position = InterpolatedTransform::On;  // automatic would wait for a second moving frame
    b.addWorld(translated(rotationZ(0.2f * step), {3 * step, 0, 0}), b.addGroup(group), 3);
    RDPTile tile;
    tile.masks = 32;
    tile.maskt = 32;
    // Both edges shift by the same amount, from 0 and 124 to 4 and 128, so the tile slides without
    // changing its width.
    tile.uls = 4 * step;
    tile.lrs = 124 + 4 * step;
    tile.lrt = 124;
    // At step 1 the x axis is (0.9, 0.1, 0), which is not of unit length. The exact comparison at
    // weight 1 therefore also requires that the record comes back without being normalised.
    const uint32_t lookAt = b.addLookAt({1 - 0.1f * step, 0.1f * step, 0}, {0, 1, 0});
    // The look-at index sits above two low bits. Entry 0 exists because addWorld pushed one per
    // vertex; the other two vertices keep 0.
    b.data.lookAtIndices[0] = uint16_t(lookAt << 2 | 1);
    b.data.faceIndices = {0, 1, 2};
    b.addProjection(Projection::Perspective, view);
    // Has to follow addProjection, because addDraw appends to the last projection of the pair. It
    // returns a reference to the stored entry, so the tile set below reaches the workload.
    DrawCallEntry& draw = b.addDraw(1, 1, 0x60000);
    draw.call.tileIndex = b.addTile(tile);
    draw.call.tileCount = 1;
}

TEST(InterpolationPasses, WeightOneReproducesTheCurrentWorkload) {
    PassFixture f;
    buildMovingFrame(f.workloads[Previous], 0);
    buildMovingFrame(f.workloads[Current], 1);
    f.match(Previous);
    const MatchResults matching = f.match(Current);
    // Stops the test here if matching found no moved tile or no look-at pair, as the tile and
    // look-at passes run on these two results.
    ASSERT_TRUE(matching.tilesMoved && matching.lookAtsMatched);

    const InterpolationPassesRun ran = f.run(f.context(1.0f, 0.5f), matching);
    EXPECT_TRUE(ran.viewProjection && ran.worldTransforms && ran.tiles && ran.lookAts);
    const DrawData& data = f.workloads[Current].drawData;
    const InterpolationOutputs& out = f.out(Current);
    ASSERT_EQ(out.interpRdpTiles.size(), data.rdpTiles.size());
    // Comparing whole tiles byte by byte also covers the fields that do not move between the
    // frames. Tiles and look-ats must come back exactly, whereas the matrices below are allowed a
    // small error.
    EXPECT_EQ(std::memcmp(out.interpRdpTiles.data(), data.rdpTiles.data(), sizeof(RDPTile) * data.rdpTiles.size()),
              0);
    ASSERT_EQ(out.interpLookAts.size(), data.lookAtRecords.size());
    for (size_t i = 0; i < data.lookAtRecords.size(); ++i) {
        EXPECT_EQ(out.interpLookAts[i].x, data.lookAtRecords[i].x);
        EXPECT_EQ(out.interpLookAts[i].y, data.lookAtRecords[i].y);
    }
    expectNear(out.worldMats[1], data.worldTransforms[1], 1e-4f, "world");
    expectNear(out.interpViewProjTransforms[1], mul(data.viewTransforms[1], data.projTransforms[1]), 1e-4f,
               "view-projection");
    // The previous weight lies halfway.
    EXPECT_NEAR(out.prevWorldMats[1][3].x, 1.5f, 1e-4f);
    // The view stands at z = -10 in step 0 and -11 in step 1, so a weight of 0.5 gives -10.5. The
    // world transform goes from x = 0 to 3, hence 1.5.
    EXPECT_NEAR(out.prevViewTransforms[1][3].z, -10.5f, 1e-4f);
    EXPECT_EQ(out.interpRdpTiles[0].uls, 4.0f);

    const Workload& workload = f.workloads[Current];
    // The current view-projections, world matrices, tiles and look-ats are written to the
    // workload's own draw buffers; the previous world matrices and the normal matrices have
    // buffers in the outputs.
    EXPECT_TRUE(uploaded(workload.drawBuffers[uint32_t(DrawRange::ViewProjTransforms)], out.interpViewProjTransforms));
    EXPECT_TRUE(uploaded(workload.drawBuffers[uint32_t(DrawRange::WorldTransforms)], out.worldMats));
    EXPECT_TRUE(uploaded(out.prevWorldMatBuffer, out.prevWorldMats));
    EXPECT_TRUE(uploaded(out.invTWorldMatBuffer, out.invTWorldMats));
    EXPECT_TRUE(uploaded(workload.drawBuffers[uint32_t(DrawRange::RDPTiles)], out.interpRdpTiles));
    EXPECT_TRUE(uploaded(workload.drawBuffers[uint32_t(DrawRange::LookAtRecords)], out.interpLookAts));

    std::vector<BufferUploader*> list;
    FrameInterpolation::listPassUploaders(ran, f.uploaders, list);
    const std::vector<BufferUploader*> inPassOrder = {
        f.uploaders.viewProjection.uploader.get(), f.uploaders.worldTransforms.uploader.get(),
        f.uploaders.tiles.uploader.get(), f.uploaders.lookAts.uploader.get()};
    EXPECT_EQ(list, inPassOrder);
}

TEST(InterpolationPasses, PassesRunUnderTheirConditions) {
    // An aspect scale other than 1 or the free camera calls for the view-projection pass alone. A
    // matched previous workload brings in the world pass too, while tiles and look-ats each follow
    // their own matching result.
    const struct {
        float aspect;
        bool previousMatched, freeCamera, tilesMoved, lookAtsMatched;
        InterpolationPassesRun expected;
    } cases[] = {
        {1.0f, false, false, false, false, {false, false, false, false}},
        {1.5f, false, false, false, false, {true, false, false, false}},
        {1.0f, true, false, false, false, {true, true, false, false}},
        {1.0f, false, true, false, false, {true, false, false, false}},
        {1.0f, false, false, true, true, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        PassFixture f;
        buildMovingFrame(f.workloads[Current], 0);
        f.workloads[Current].freeCamera.enabled = c.freeCamera;
        buildGroups(f.current(), f.workloads, Current);
        // No match is run here: the flag and the results are set by hand, so that each condition
        // can be tried apart from the others.
        f.previous().matched = c.previousMatched;
        MatchResults matching;
        matching.tilesMoved = c.tilesMoved;
        matching.lookAtsMatched = c.lookAtsMatched;
        const InterpolationPassesRun ran = f.run(f.context(1.0f, 0.0f, c.aspect), matching);
        EXPECT_EQ(ran.viewProjection, c.expected.viewProjection);
        EXPECT_EQ(ran.worldTransforms, c.expected.worldTransforms);
        EXPECT_EQ(ran.tiles, c.expected.tiles);
        EXPECT_EQ(ran.lookAts, c.expected.lookAts);
    }
}

// The projection's first column is divided by the aspect-ratio scale of 1.5 where the
// correction applies.
TEST(InterpolationPasses, AspectCorrection) {
    const FixedRect full(0, 0, 319 * 4, 239 * 4);
    // In mode 0 the layout decides. A viewport scale is half its size, so 160 spans the full 320
    // and is corrected, while 80 covers half the width and is not. The portrait row fills its
    // pair, but at 100 by 240 it is narrower than tall. Mode 2 corrects even at part width and
    // with an origin of 0, though not with a null rectangle; mode 1 leaves the projection as it
    // is.
    const struct {
        uint8_t mode;
        float3 viewportScale, viewportTranslate;
        uint16_t origin;
        FixedRect pairExtent, bounds;
        bool corrected;
        const char* what;
    } cases[] = {
        {0, {160, 120, 1}, {160, 120, 1}, 0x800, full, full, true, "full-width landscape"},
        {0, {80, 120, 1}, {80, 120, 1}, 0x800, full, full, false, "part of the width"},
        {0, {50, 120, 1}, {50, 120, 1}, 0x800, FixedRect(0, 0, 99 * 4, 239 * 4), full, false, "portrait"},
        {0, {160, 120, 1}, {160, 120, 1}, 0, full, full, false, "aligned to an origin"},
        {0, {160, 120, 1}, {160, 120, 1}, 0x800, full, FixedRect(0, 0, 0, 239 * 4), false, "empty drawn area"},
        {2, {80, 120, 1}, {80, 120, 1}, 0, full, full, true, "always"},
        {1, {160, 120, 1}, {160, 120, 1}, 0x800, full, full, false, "never"},
        {2, {160, 120, 1}, {160, 120, 1}, 0x800, full, FixedRect(), false, "null union rectangle"},
    };
    for (const auto& c : cases) {
        PassFixture f;
        WorkloadBuilder b(f.workloads[Current]);
        TransformGroup group = transformGroup(Anonymous);
        group.aspect = c.mode;
        const float4x4 projection = perspective();
        const uint32_t t = b.addView(identityMatrix4(), projection, b.addGroup(group), c.origin);
        b.data.viewports[t].scale = c.viewportScale;
        b.data.viewports[t].translate = c.viewportTranslate;
        // Replaces the full-screen bounds that the builder's constructor set, so it has to come
        // after the builder is created.
        b.pair().scissorBounds = c.pairExtent;
        b.addProjection(Projection::Perspective, t, c.bounds);
        buildGroups(f.current(), f.workloads, Current);
        // With default matching results and an unmatched previous record, it is the aspect scale
        // of 1.5 that makes the view-projection pass run.
        f.run(f.context(1.0f, 0.0f, 1.5f), {});
        float4x4 expected = projection;
        for (int r = 0; r < 4; ++r) {
            // The test projection has one non-zero element in this column, so a corrected matrix
            // differs in the first element alone: 1 becomes about 0.667.
            expected[size_t(r)].x *= c.corrected ? 1.0f / 1.5f : 1.0f;
        }
        EXPECT_EQ(f.out(Current).interpProjTransforms[t], expected) << c.what;
        EXPECT_EQ(f.out(Current).prevProjTransforms[t], expected) << c.what;
        // The view is the identity, so the product equals the projection, corrected or not.
        EXPECT_EQ(f.out(Current).interpViewProjTransforms[t],
                  c.what == std::string("null union rectangle") ? b.data.viewProjTransforms[t] : expected)
            << c.what;
    }
}

// A transform that is never interpolated next to one that is, both moving by 4 along x.
TEST(InterpolationPasses, UnmatchedWorldTransformKeepsItsMatrix) {
    PassFixture f;
    for (uint32_t slot : {Previous, Current}) {
        WorkloadBuilder b(f.workloads[slot]);
        const uint32_t view = b.addView(identityMatrix4(), perspective());
        // The offset is added to the fourth row after scaling, so the scale of 2 does not turn the
        // motion of 4 into 8.
        const float4x4 m = translated(scaling({2, 2, 2}), {slot == Current ? 4.0f : 0.0f, 0, 0});
        TransformGroup moving = transformGroup(Anonymous);
        moving.position = InterpolatedTransform::On;
        b.addWorld(m, b.addGroup(transformGroup(0)));
        b.addWorld(m, b.addGroup(moving));
        b.addProjection(Projection::Perspective, view);
        b.addDraw(1, 1);
        b.addDraw(2, 2);
    }
    f.match(Previous);
    f.run(f.context(0.5f, 0.25f), f.match(Current));
    const DrawData& data = f.workloads[Current].drawData;
    const InterpolationOutputs& out = f.out(Current);
    // Both weights must give the current matrix exactly: an unmatched transform has nothing to
    // blend with, so it shows no motion. Its normal matrix is still computed.
    EXPECT_EQ(out.worldMats[1], data.worldTransforms[1]);
    EXPECT_EQ(out.prevWorldMats[1], data.worldTransforms[1]);
    EXPECT_EQ(out.invTWorldMats[1], transpose(inverse(data.worldTransforms[1])));
    EXPECT_NEAR(out.worldMats[2][3].x, 2.0f, 1e-4f);
    EXPECT_NEAR(out.prevWorldMats[2][3].x, 1.0f, 1e-4f);
}

// With the free camera on, the first perspective group shows the camera and nothing of the
// workload is interpolated.
TEST(InterpolationPasses, FreeCameraReplacesTheView) {
    PassFixture f;
    for (uint32_t slot : {Previous, Current}) {
        WorkloadBuilder b(f.workloads[slot]);
        // Each of the three views moves by 1 between the frames, so an unwanted blend at weight
        // 0.5 would show: the second view would be at z = -10.5 instead of -11.
        const float step = slot == Current ? 1.0f : 0.0f;
        const uint32_t first = b.addView(translated(identityMatrix4(), {0, 0, -10 - step}), perspective());
        const uint32_t second = b.addView(translated(identityMatrix4(), {5, 0, -10 - step}), perspective());
        const uint32_t flat = b.addView(translated(identityMatrix4(), {0, step, 0}), scaling({0.01f, 0.01f, 1}));
        b.addProjection(Projection::Perspective, first);
        b.addProjection(Projection::Perspective, second);
        b.addProjection(Projection::Orthographic, flat);
    }
    FreeCamera& camera = f.workloads[Current].freeCamera;
    camera.enabled = true;
    camera.viewMatrix = translated(identityMatrix4(), {0, 3, 0});
    camera.projMatrix = scaling({0.5f, 0.5f, 1});
    f.match(Previous);
    f.run(f.context(0.5f, 0.0f), f.match(Current));
    const DrawData& data = f.workloads[Current].drawData;
    const InterpolationOutputs& out = f.out(Current);
    EXPECT_EQ(out.interpViewTransforms[1], camera.viewMatrix);
    // The previous view is the camera's as well, so the earlier frame's own view must not leak
    // into it.
    EXPECT_EQ(out.prevViewTransforms[1], camera.viewMatrix);
    EXPECT_EQ(out.interpProjTransforms[1], camera.projMatrix);
    // Index 2 is the second perspective view and 3 the orthographic one. Both keep the current
    // workload's matrices, for the previous weight too.
    for (uint32_t t : {2u, 3u}) {
        EXPECT_EQ(out.interpViewTransforms[t], data.viewTransforms[t]) << t;
        EXPECT_EQ(out.prevViewTransforms[t], data.viewTransforms[t]) << t;
        EXPECT_EQ(out.interpProjTransforms[t], data.projTransforms[t]) << t;
    }
}

TEST(InterpolationPasses, NormalMatrixStaysFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An invertible matrix gives its inverse transpose. A matrix flattened on one axis or on all
    // three, or holding a NaN, gives the default matrix. The NaN row needs more than a test of the
    // determinant against zero, since a NaN compares unequal to zero.
    const struct {
        float4x4 m;
        float4x4 expected;
    } cases[] = {
        {identityMatrix4(), identityMatrix4()},
        {translated(scaling({2, 4, 8}), {1, 2, 3}),
         transpose(inverse(translated(scaling({2, 4, 8}), {1, 2, 3})))},
        {translated(scaling({0, 0, 0}), {1, 2, 3}), float4x4()},
        {scaling({1, 1, 0}), float4x4()},
        {scaling({1, nan, 1}), float4x4()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameInterpolation::normalMatrix(c.m), c.expected);
    }
}

// An object hidden by a scale of 0, matched and unmatched: every world output is finite.
TEST(InterpolationPasses, WorldMatrixScaledToZeroGivesFiniteOutputs) {
    PassFixture f;
    for (uint32_t slot : {Previous, Current}) {
        WorkloadBuilder b(f.workloads[slot]);
        const uint32_t view = b.addView(identityMatrix4(), perspective());
        const float4x4 shown = translated(identityMatrix4(), {1, 2, 3});
        const float4x4 hidden = translated(scaling({0, 0, 0}), {1, 2, 3});
        // The first object shrinks from full size to 0 between the frames; the second has group id
        // 0 and is hidden in both.
        b.addWorld(slot == Current ? hidden : shown, b.addGroup(transformGroup(Anonymous)));
        b.addWorld(hidden, b.addGroup(transformGroup(0)));
        b.addProjection(Projection::Perspective, view);
        b.addDraw(1, 1);
        b.addDraw(2, 2);
    }
    f.match(Previous);
    f.run(f.context(1.0f, 0.5f), f.match(Current));
    const InterpolationOutputs& out = f.out(Current);
    // The entry at index 0 plus the two transforms added above. Asserted first because the loop
    // indexes up to 2.
    ASSERT_EQ(out.invTWorldMats.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(allFinite(out.worldMats[k]) && allFinite(out.prevWorldMats[k]) && allFinite(out.invTWorldMats[k]))
            << k;
    }
    EXPECT_EQ(out.invTWorldMats[2], float4x4());
}

} // namespace

namespace {

// Through the workload thread's hooks: the match, a frame's passes with the uploaders it
// waits for, and the buffers the world pass binds.
TEST(FrameInterpolator, HooksMatchRunAndHandOverTheWorldMatrices) {
    PassFixture f;
    FrameInterpolator interpolator(&f.device, &f.worker, &f.uploader);
    buildMovingFrame(f.workloads[Previous], 0);
    buildMovingFrame(f.workloads[Current], 1);
    for (uint32_t slot : {Previous, Current}) {
        // Repeats by hand what match() does, as matching has to go through the interpolator here.
        // The index flips before the groups are built, so the last workload's record stays behind
        // as the previous one.
        f.currentIndex ^= 1;
        buildGroups(f.current(), f.workloads, slot);
        f.lastResults = interpolator.matchWorkloads(f.current(), f.previous(), f.workloads);
        f.uploader.waitForIdle();
    }
    // Asking for a slot whose passes have not run gives a null world buffer, which the caller has
    // to expect.
    EXPECT_EQ(interpolator.worldMatrices(Current).worldMats, nullptr) << "before any passes";

    InterpolationPassContext context;
    context.worker = &f.worker;
    context.workloads = &f.workloads;
    context.currentGroups = &f.current();
    context.previousGroups = &f.previous();
    context.currentWeight = 0.5f;
    context.previousWeight = 0.0f;
    context.matchResults = f.lastResults;
    std::vector<BufferUploader*> waitFor;
    interpolator.runPasses(context, waitFor);
    // One uploader for each of the four passes, which all have something to do in a frame where
    // everything moves.
    EXPECT_EQ(waitFor.size(), 4u);
    for (BufferUploader* uploader : waitFor) {
        uploader->waitForIdle();
    }
    const WorldMatrixBuffers matrices = interpolator.worldMatrices(Current);
    EXPECT_EQ(matrices.count, f.workloads[Current].drawData.worldTransforms.size());
    // The current world matrices are bound from the workload's own draw buffer, not from a copy
    // held by the interpolator.
    EXPECT_EQ(matrices.worldMats,
              f.workloads[Current].drawBuffers[uint32_t(DrawRange::WorldTransforms)].defaultBuffer.get());
    EXPECT_NE(matrices.invTWorldMats, nullptr);
    EXPECT_NE(matrices.prevWorldMats, nullptr);
    // The world transform moves from x = 0 to 3, so a current weight of 0.5 puts it at 1.5.
    EXPECT_NEAR(interpolator.outputsOf(Current).worldMats[1][3].x, 1.5f, 1e-4f);
}

} // namespace
