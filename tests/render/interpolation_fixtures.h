// Workloads for the frame-interpolation tests, built by hand: view-projection and world
// transforms with their groups and vertices, projections with their draws, tiles and
// look-ats; and a sequence that matches workload after workload as the workload thread does.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include <gtest/gtest.h>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/matrix_builders.h"
#include "ro64/render/interpolation/workload_matching.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace interpolation_test {

using namespace RO64;

constexpr uint32_t Anonymous = 0xFFFFFFFF;

inline float4x4 rotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}

inline float4x4 scaling(float3 s) { return {{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1}}; }

inline float4x4 translated(float4x4 m, float3 t) {
    m[3] = m[3] + float4(t, 0.0f);
    return m;
}

inline float4x4 perspective() { return {{1, 0, 0, 0}, {0, 1.33f, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}}; }

// An anonymous group that asks for the given kinds of motion; the rest as by default.
inline TransformGroup transformGroup(uint32_t id, uint8_t ordering = 1) {
    TransformGroup group;
    group.id = id;
    group.ordering = ordering;
    return group;
}

class WorkloadBuilder {
public:
    explicit WorkloadBuilder(Workload& workload) : w(workload), data(workload.drawData) {
        w.reset();
        w.framebufferPairCount = 1;
        pair().scissorBounds = FixedRect(0, 0, 319 * 4, 239 * 4);
    }

    FramebufferPair& pair() { return w.framebufferPairs[0]; }

    uint32_t addGroup(const TransformGroup& group) {
        data.transformGroups.push_back(group);
        return uint32_t(data.transformGroups.size() - 1);
    }

    // A view-projection transform with a 320 × 240 viewport.
    uint32_t addView(const float4x4& view, const float4x4& projection, uint32_t group = 0,
                     uint16_t origin = 0x800) {
        data.viewTransforms.push_back(view);
        data.projTransforms.push_back(projection);
        data.viewProjTransforms.push_back(mul(view, projection));
        data.viewProjTransformGroupIndices.push_back(group);
        RSPViewport viewport;
        viewport.scale = float3(160.0f, 120.0f, 511.0f);
        viewport.translate = float3(160.0f, 120.0f, 511.0f);
        data.viewports.push_back(viewport);
        data.viewportOrigins.push_back(origin);
        const uint16_t minusOne = uint16_t(-1);
        data.viewportClipRatios.insert(data.viewportClipRatios.end(), {1, 1, minusOne, minusOne});
        return uint32_t(data.viewTransforms.size() - 1);
    }

    // A world transform whose vertices follow it: vertex k at (k, 2k, 3k) + offset, texture
    // coordinate (k + s, k + t). Their deltas hold the sentinel 7.
    uint32_t addWorld(const float4x4& m, uint32_t group, uint32_t vertices = 0, float3 offset = float3(),
                      float2 texcoord = float2()) {
        data.worldTransforms.push_back(m);
        data.worldTransformGroupIndices.push_back(group);
        data.worldTransformVertexIndices.push_back(uint32_t(data.worldIndices.size()));
        for (uint32_t k = 0; k < vertices; ++k) {
            data.positions.insert(data.positions.end(), {offset.x + k, offset.y + 2.0f * k, offset.z + 3.0f * k});
            data.positionDeltas.insert(data.positionDeltas.end(), {7.0f, 7.0f, 7.0f});
            data.texcoords.insert(data.texcoords.end(), {texcoord.x + k, texcoord.y + k});
            data.texcoordDeltas.insert(data.texcoordDeltas.end(), {7.0f, 7.0f});
            data.worldIndices.push_back(uint16_t(data.worldTransforms.size() - 1));
            data.lookAtIndices.push_back(0);
        }
        return uint32_t(data.worldTransforms.size() - 1);
    }

    uint32_t addProjection(uint32_t type, uint32_t view, FixedRect bounds = FixedRect(0, 0, 319 * 4, 239 * 4)) {
        const uint32_t index = pair().addProjection(view, type);
        pair().projections[index].bounds = bounds;
        return index;
    }

    // A draw of the last projection over the world transforms first to last.
    DrawCallEntry& addDraw(uint16_t firstWorld, uint16_t lastWorld, uint32_t geometryMode = 0) {
        Projection& projection = pair().projections[pair().projectionCount - 1];
        DrawCallEntry entry;
        entry.call.minTransformIndex = firstWorld;
        entry.call.maxTransformIndex = lastWorld;
        entry.call.triangleCount = 2;
        entry.call.colorCombiner = 0x00FFFFFF'FFFE793CULL;
        entry.call.geometryMode = geometryMode;
        const FixedRect bounds = projection.bounds;
        projection.addDrawCall(entry);
        projection.bounds = bounds;
        pair().drawCallCount++;
        w.drawCallCount++;
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    uint32_t addTile(const RDPTile& tile, uint64_t identity = 1) {
        data.rdpTiles.push_back(tile);
        CallTile callTile;
        callTile.textureHash = identity;
        data.callTiles.push_back(callTile);
        return uint32_t(data.rdpTiles.size() - 1);
    }

    uint32_t addLookAt(float3 x, float3 y) {
        data.lookAtRecords.push_back({x, y});
        return uint32_t(data.lookAtRecords.size() - 1);
    }

    Workload& w;
    DrawData& data;
};

inline void buildGroups(WorkloadDrawGroups& groups, WorkloadRing& workloads, uint32_t index) {
    groups.build(workloads, &index, 1);
}

// The workload thread's side of matching: the ring, the two group records taking turns, and
// a device for the delta uploads. It starts as after an empty workload in slot 3, so that
// the first workload matched is matched against something, as every workload after the
// program's first is.
struct MatchSequence {
    MatchSequence() { buildGroups(current(), workloads, 3); }

    MatchResults match(uint32_t slot) {
        currentIndex ^= 1;
        buildGroups(current(), workloads, slot);
        const MatchResults results =
            FrameInterpolation::matchWorkloads(current(), &worker, workloads, previous(), &uploader);
        uploader.waitForIdle();
        return results;
    }
    WorkloadDrawGroups& current() { return groups[currentIndex]; }
    WorkloadDrawGroups& previous() { return groups[currentIndex ^ 1]; }
    WorkloadInterpolation& record(uint32_t slot) { return current().interpolations[slot]; }

    rhi_test::RecordingDevice device;
    RenderWorker worker{&device, "Interpolation test", rhi::RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};
    std::array<Workload, 4> workloads;
    std::array<WorkloadDrawGroups, 2> groups;
    uint32_t currentIndex = 1;
};

inline void expectNear(const float4x4& a, const float4x4& b, float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(a[size_t(r)][size_t(c)] - b[size_t(r)][size_t(c)]) > tolerance) {
                ADD_FAILURE() << what << ": element [" << r << "][" << c << "] is " << a[size_t(r)][size_t(c)]
                              << ", expected " << b[size_t(r)][size_t(c)];
                return;
            }
        }
    }
}

} // namespace interpolation_test
