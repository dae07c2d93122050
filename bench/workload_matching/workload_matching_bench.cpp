// Workload matching and the four interpolation passes on two synthetic workloads that take
// turns, as the workload thread meets them at a target rate above the game's: 1,000 draws
// over 500 world transforms (vertex animation, a tile and a look-at each), in four
// perspective groups and one orthographic group. The uploads go to a recording device, so
// the figures are the CPU side only.
//
// Prints `name value` lines; the last one is `match_ms=… allocations_per_workload=…`: the
// mean time of one matchWorkloads call, and the heap allocations of matching and the passes
// per workload after a warm-up (aims: at most 1 ms, 0 allocations). `match_cpu_ms` is the
// same call's mean thread CPU time, which moves less with the load of others on the machine.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/counted_allocations.h"
#include "bench/cpu_time.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/matrix_builders.h"
#include "ro64/render/interpolation/interpolation_passes.h"
#include "tests/support/recording_rhi/recording_device.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

// Has to stay twice WorldTransforms: draw i uses transform 1 + i / 2, so draw 999 reaches
// transform 500, the last one.
constexpr uint32_t Draws = 1000;
constexpr uint32_t WorldTransforms = 500;
constexpr uint32_t VerticesPerTransform = 4;
constexpr uint32_t PerspectiveViews = 4;
// These first frames run the full work but are left out of the sums, so buffers that grow to their
// working size do not count as allocations.
constexpr int WarmUp = 50;
constexpr int Measured = 2000;

// Rotation about z with the translation in the fourth row, so vectors multiply from the left. An
// angle of 0 leaves a pure translation.
float4x4 placed(float angle, float3 t) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {t, 1}};
}

// Frame `step` (0 or 1) of the scene: everything moves a little between the two.
void buildWorkload(Workload& w, float step) {
    // The workloads are filled by appending, so old content has to go first. Transforms, views and
    // groups are referred to from index 1 below, which presumes that an entry 0 is present after
    // the reset.
    w.reset();
    DrawData& d = w.drawData;
    w.framebufferPairCount = 1;
    FramebufferPair& pair = w.framebufferPairs[0];
    pair.scissorBounds = FixedRect(0, 0, 319 * 4, 239 * 4);

    TransformGroup animated;
    animated.vertices = 1;
    TransformGroup identified = animated;
    identified.id = 40;
    identified.ordering = 0;
    d.transformGroups.push_back(animated);
    d.transformGroups.push_back(identified);

    const float4x4 projection = {{1, 0, 0, 0}, {0, 1.33f, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    // Runs once more than PerspectiveViews: the fifth view gets an identity projection and serves
    // the orthographic group.
    for (uint32_t v = 0; v <= PerspectiveViews; ++v) {
        const float4x4 view = placed(0.01f * step + float(v), {float(v) * 20, 0, -50 - step});
        const float4x4 proj = v < PerspectiveViews ? projection : identityMatrix4();
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(proj);
        d.viewProjTransforms.push_back(mul(view, proj));
        d.viewProjTransformGroupIndices.push_back(0);
        RSPViewport viewport;
        viewport.scale = float3(160, 120, 511);
        viewport.translate = float3(160, 120, 511);
        d.viewports.push_back(viewport);
        d.viewportOrigins.push_back(0x800);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, uint16_t(-1), uint16_t(-1)});
    }
    for (uint32_t t = 0; t < WorldTransforms; ++t) {
        // Lays the transforms out in rows of 25, 4 units apart: t = 26 lies at x 4, y 1, and at x
        // 5 in step 1. Where t % 7 is 0 there is no rotation between steps, only the shift.
        d.worldTransforms.push_back(placed(0.02f * step * float(t % 7), {float(t % 25) * 4 + step, float(t / 25), 0}));
        // Every tenth transform, 50 in all, uses the group with id 40; the other 450 share the
        // group without an id set here.
        d.worldTransformGroupIndices.push_back(t % 10 == 0 ? 2 : 1);
        // Taken before the inner loop appends, so that it names the transform's first vertex.
        d.worldTransformVertexIndices.push_back(uint32_t(d.worldIndices.size()));
        for (uint32_t k = 0; k < VerticesPerTransform; ++k) {
            d.positions.insert(d.positions.end(), {float(k), float(k) + step * 0.1f, 0});
            d.positionDeltas.insert(d.positionDeltas.end(), {0, 0, 0});
            d.texcoords.insert(d.texcoords.end(), {float(k), float(k)});
            d.texcoordDeltas.insert(d.texcoordDeltas.end(), {0, 0});
            d.worldIndices.push_back(uint16_t(d.worldTransforms.size() - 1));
            // The look-at record is appended only after this loop, so size() is already the index
            // it will get; pushing it earlier would put every vertex one record off. The index
            // sits above two low bits: record 3 gives 3 << 2 | 1 = 13.
            d.lookAtIndices.push_back(uint16_t((d.lookAtRecords.size()) << 2 | 1));
            d.faceIndices.push_back(uint32_t(d.worldIndices.size() - 1));
        }
        d.lookAtRecords.push_back({float3(1, step * 0.01f, 0), float3(0, 1, 0)});
    }
    const uint32_t projections = PerspectiveViews + 1;
    for (uint32_t p = 0; p < projections; ++p) {
        pair.addProjection(p + 1, p < PerspectiveViews ? Projection::Perspective : Projection::Orthographic);
        pair.projections[p].bounds = pair.scissorBounds;
        // Deals the draws out in turn, 200 to each projection: projection 1 gets draws 1, 6, 11
        // and so on. The two draws of one transform therefore land in different projections.
        for (uint32_t i = p; i < Draws; i += projections) {
            const uint16_t t = uint16_t(1 + i / 2);
            DrawCallEntry entry;
            entry.call.minTransformIndex = t;
            entry.call.maxTransformIndex = t;
            // This count, the combiner, the geometry mode and the texture hash depend on i alone,
            // so a draw keeps them in both steps while its tile and transforms move.
            entry.call.triangleCount = 2 + i % 3;
            entry.call.colorCombiner = 0xFFFE793C00000000ULL | (i % 11);
            entry.call.geometryMode = i % 4 == 0 ? 0x60000 : 0;
            entry.transformedIndexStart = (t - 1) * VerticesPerTransform;
            RDPTile tile;
            tile.masks = 32;
            tile.maskt = 32;
            // Both edges move by 4 between the steps and the width stays 124: draw 3 goes from
            // 12..136 to 16..140.
            tile.uls = float(i % 5) * 4 + step * 4;
            tile.lrs = tile.uls + 124;
            tile.lrt = 124;
            // Read before the push, so it is the index of this draw's tile. rdpTiles and callTiles
            // grow by one entry per draw and have to stay in step, as one index serves both.
            entry.call.tileIndex = uint32_t(d.rdpTiles.size());
            entry.call.tileCount = 1;
            d.rdpTiles.push_back(tile);
            CallTile callTile;
            callTile.textureHash = 1 + i % 13;
            d.callTiles.push_back(callTile);
            pair.projections[p].addDrawCall(entry);
            // Set again after each added draw, so the bounds end as the full scissor whatever
            // addDrawCall does to them.
            pair.projections[p].bounds = pair.scissorBounds;
            pair.drawCallCount++;
            w.drawCallCount++;
        }
    }
}

// One group per projection, as the workload thread's groups of this scene come out.
void buildGroups(WorkloadDrawGroups& groups, std::span<Workload> workloads, uint32_t index) {
    // The two group sets are reused in turn, so the flag left from two frames ago has to be
    // cleared before matching.
    groups.matched = false;
    groups.workloadIndices.assign(1, index);
    groups.interpolations.resize(WorkloadDrawGroups::InterpolationSlots);
    const FramebufferPair& pair = workloads[index].framebufferPairs[0];
    groups.perspectiveGroups.resize(PerspectiveViews);
    groups.orthographicGroups.resize(1);
    for (uint32_t p = 0; p < pair.projectionCount; ++p) {
        DrawGroup& group = p < PerspectiveViews ? groups.perspectiveGroups[p] : groups.orthographicGroups[0];
        // Each group has a single member: this workload, its framebuffer pair 0 and projection p.
        // With p = 4 it goes to the one orthographic group.
        group.assign(1, DrawGroupMember{index, 0, p});
    }
}

} // namespace

constexpr const char* kUsage =
    "usage: workload_matching_bench\n"
    "Workload matching and the four interpolation passes on two synthetic workloads of 1,000 draws\n"
    "(CPU side only). Prints match_ms and allocations_per_workload last (aims: at most 1 ms, none).\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Declared before the worker and the uploaders, which hold its address, so that it is
    // destroyed after them.
    rhi_test::RecordingDevice device;
    RenderWorker worker(&device, "Workload Graphics", rhi::RenderCommandListType::DIRECT);
    BufferUploader deltaUploader(&device);
    InterpolationUploaders uploaders;
    uploaders.setup(&device);
    std::array<Workload, 4> workloads;
    std::array<InterpolationOutputs, 4> outputs;
    std::array<WorkloadDrawGroups, 2> groups;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        // Slots 0 to 3 hold steps 0, 1, 0, 1, so going round them always puts a moved scene after
        // the one before.
        buildWorkload(workloads[slot], float(slot & 1));
    }

    uint32_t current = 0;
    double matchSeconds = 0.0;
    double matchCpuSeconds = 0.0;
    double passSeconds = 0.0;
    uint64_t allocations = 0;
    MatchResults lastResults;
    InterpolationPassesRun lastRun;
    for (int frame = 0; frame < WarmUp + Measured; ++frame) {
        const uint32_t slot = uint32_t(frame) & 3;
        // Swaps the two group sets, so the last frame's set is kept as the previous one. Frame 5
        // uses slot 1 and set 0, against slot 0 in set 1. Frame 0 meets an empty previous set,
        // which falls within the warm-up.
        current ^= 1;
        buildGroups(groups[current], workloads, slot);

        // Read after buildGroups, so the bench's own setup is not counted; the second reading
        // comes after both pass runs.
        const uint64_t allocationsBefore = allocationCount.load();
        const Clock::time_point start = Clock::now();
        // The CPU readings lie inside the wall-clock ones and cover the calling thread only.
        const double cpuStart = bench::threadCpuSeconds();
        lastResults = FrameInterpolation::matchWorkloads(groups[current], &worker, workloads, groups[current ^ 1],
                                                         &deltaUploader);
        const double cpuMatched = bench::threadCpuSeconds();
        const Clock::time_point matched = Clock::now();
        // Two output frames per workload, at half way and at the end. The previous weight is that
        // of the output frame before: 0 for 0.5 and 0.5 for 1.
        for (float weight : {0.5f, 1.0f}) {
            InterpolationFrame context;
            context.worker = &worker;
            context.workloads = workloads;
            context.outputs = outputs;
            context.current = &groups[current];
            context.previous = &groups[current ^ 1];
            context.currentWeight = weight;
            context.previousWeight = weight - 0.5f;
            lastRun = FrameInterpolation::runPasses(context, lastResults, uploaders);
            for (InterpolationUploader* u : {&uploaders.viewProjection, &uploaders.worldTransforms, &uploaders.tiles,
                                             &uploaders.lookAts}) {
                // Lets this weight's uploads finish before the next run uses the same uploaders.
                // The wait counts towards the pass time.
                u->uploader->waitForIdle();
            }
        }
        // The delta uploads were started by matching, but the wait for them falls into the pass
        // time, not into match_ms.
        deltaUploader.waitForIdle();
        const Clock::time_point passed = Clock::now();
        if (frame >= WarmUp) {
            matchSeconds += std::chrono::duration<double>(matched - start).count();
            matchCpuSeconds += cpuMatched - cpuStart;
            passSeconds += std::chrono::duration<double>(passed - matched).count();
            allocations += allocationCount.load() - allocationsBefore;
        }
    }

    uint32_t matchedWorld = 0;
    // Uses the slot of the last frame: (50 + 2000 - 1) & 3 = 1. The current index has not changed
    // since, so this set still holds that frame's records.
    for (const InterpolatedTransform& t : groups[current].interpolations[(WarmUp + Measured - 1) & 3].worldRecords) {
        matchedWorld += t.matched ? 1 : 0;
    }
    bench::printLoadAverage();
    std::printf("draws %u\nworld_transforms %u\nworld_transforms_matched %u\n", Draws, WorldTransforms, matchedWorld);
    std::printf("deltas_uploaded %d\ntiles_moved %d\nlook_ats_matched %d\n", int(lastResults.deltasUploaded),
                int(lastResults.tilesMoved), int(lastResults.lookAtsMatched));
    std::printf("passes_run %d %d %d %d\n", int(lastRun.viewProjection), int(lastRun.worldTransforms),
                int(lastRun.tiles), int(lastRun.lookAts));
    // The extra division by 2 is for the two output frames per workload.
    std::printf("passes_ms_per_frame %.3f\n", passSeconds * 1000.0 / Measured / 2);
    std::printf("match_cpu_ms %.3f\n", matchCpuSeconds * 1000.0 / Measured);
    std::printf("match_ms=%.3f allocations_per_workload=%.2f\n", matchSeconds * 1000.0 / Measured,
                double(allocations) / Measured);
    // Done explicitly while the device still exists.
    uploaders.release();
    return 0;
}
