// The vertex passes that finish the RSP's vertex work on the GPU before a frame's draws: the
// process pass (transforms, viewport, fog, lighting and texture coordinates at the frame's
// weights), the modify pass (vertices whose screen position the game overrode) and the world
// pass (world positions, normals and velocities). Each holder keeps its descriptor sets, made
// once, and the ranges and push constants of the frame being rendered.
//
// Consecutive frames rendered from the same outputs use consecutive vertex ranges: each frame
// takes the vertices after the output's running offset and advances it.
#pragma once

#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/hle/state/state_services.h"
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"
#include "ro64/shaders/library_descriptor_sets.h"
#include "ro64/shaders/vertex_pass_constants.h"

namespace RO64 {

class RenderWorker;
class ShaderLibrary;
class Workload;
struct OutputBuffer;

// Thread groups of 64 vertices.
constexpr uint32_t vertexPassGroups(uint32_t count) { return (count + 63) >> 6; }

// The first vertex and the vertex count of a frame whose outputs stand at `runningOffset`
// bytes (16 per vertex) in a workload of `vertexCount` vertices.
struct VertexRange {
    uint32_t start = 0;
    uint32_t count = 0;
};
VertexRange vertexRangeFrom(uint64_t runningOffset, uint64_t vertexCount);

// What one rendered frame's passes read: the workload and the frame's two weights.
struct VertexPassParams {
    Workload* workload = nullptr;
    float previousWeight = 0.0f;
    float currentWeight = 1.0f;
};

// The process and modify passes.
class FramebufferRendererPassSets : public FramebufferRendererDescriptorSets {
public:
    explicit FramebufferRendererPassSets(rhi::RenderDevice* device);

    // Takes the frame's range, advances the outputs and binds the workload's buffers.
    void prepareDrawBufferRanges(const VertexPassParams& params);
    // Records the dispatches of the passes that have work.
    void recordPasses(RenderWorker* worker, const ShaderLibrary& library, Workload& workload);

    RSPProcessCB processConstants;
    RSPModifyCB modifyConstants;
    FramebufferRendererBufferDescriptorSet bufferSet;
    FramebufferRendererCommonDescriptorSet commonSet;
};

// The buffers of the world pass that frame interpolation fills.
struct WorldMatrixBuffers {
    rhi::RenderBuffer* worldMats = nullptr;
    rhi::RenderBuffer* invTWorldMats = nullptr;
    rhi::RenderBuffer* prevWorldMats = nullptr;
    uint64_t count = 0;  // matrices in each
};

// The world pass.
class WorkloadDrawDataPassSets {
public:
    explicit WorkloadDrawDataPassSets(rhi::RenderDevice* device);

    void prepareDrawBufferRanges(const VertexPassParams& params, const WorldMatrixBuffers& matrices);
    void recordPass(RenderWorker* worker, const ShaderLibrary& library, Workload& workload);

    RSPWorldCB worldConstants;
    WorkloadDrawDataDescriptorSet set;
};

} // namespace RO64
