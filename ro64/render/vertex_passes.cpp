/*
 * Prepares and records the compute passes that turn a workload's vertex data into the output
 * buffers. Each of the two classes works in two steps: `prepareDrawBufferRanges` picks the
 * vertices still to be processed, stores them as push constants and binds the buffers, and the
 * record step then dispatches from those constants. Preparing must therefore come first. The
 * `runningOffset` of each output carries the progress between calls, so a later call goes on where
 * the earlier one stopped.
 */
#include "ro64/render/vertex_passes.h"

#include <algorithm>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {

// Output buffers of a workload, by role.
constexpr uint32_t ScreenPositions = 0;
// Takes 8 bytes a vertex; the other five roles take 16.
constexpr uint32_t Texcoords = 1;
constexpr uint32_t Colors = 2;
constexpr uint32_t WorldPositions = 3;
constexpr uint32_t WorldNormals = 4;
constexpr uint32_t WorldVelocities = 5;

// Binds a buffer through one of its typed views. A missing buffer or view leaves the slot as it
// was. One buffer can have several views, which is how the normals and colours share their memory.
void bindFormatted(rhi::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view = 0) {
    if (pair.defaultBuffer == nullptr || pair.formattedViews.size() <= view) {
        return;
    }
    set->setBuffer(index, pair.defaultBuffer.get(), pair.allocatedSize, nullptr, pair.formattedViews[view].get());
}

// Binds a buffer as an array of records of `stride` bytes; a null buffer leaves the slot as it
// was.
void bindStructured(rhi::RenderDescriptorSet* set, uint32_t index, const rhi::RenderBuffer* buffer, uint64_t size,
                    uint32_t stride) {
    if (buffer == nullptr) {
        return;
    }
    const rhi::RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, size, &view);
}

// The whole allocation is bound, not just the part in use; the pass is limited by its push
// constants instead.
void bindStructured(rhi::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, uint32_t stride) {
    bindStructured(set, index, pair.defaultBuffer.get(), pair.allocatedSize, stride);
}

void bindOutput(rhi::RenderDescriptorSet* set, uint32_t index, const OutputBuffer& output, uint32_t stride) {
    bindStructured(set, index, output.buffer.get(), output.capacity, stride);
}

const BufferPair& drawBuffer(const Workload& workload, DrawRange range) {
    return workload.drawBuffers[uint32_t(range)];
}

// Moves up to three buffers to a new stage and access in one call. Null entries are left out, and
// with none remaining no barrier is recorded. The array holds three, so a caller with more outputs
// must enlarge it.
void barrier(RenderWorker* worker, rhi::RenderBarrierStages stages, rhi::RenderBufferAccessBits access,
             std::initializer_list<rhi::RenderBuffer*> buffers) {
    rhi::RenderBufferBarrier barriers[3];
    uint32_t count = 0;
    for (rhi::RenderBuffer* buffer : buffers) {
        if (buffer != nullptr && count < 3) {
            barriers[count++] = {buffer, access};
        }
    }
    if (count > 0) {
        worker->commandList->barriers(stages, barriers, count, nullptr, 0);
    }
}

// The vertices the outputs can hold, so that a frame never writes past them.
uint64_t vertexCapacity(const Workload& workload, std::initializer_list<uint32_t> outputs, uint64_t stride) {
    // The smallest output decides: capacities of 1600 and 800 bytes at a stride of 16 hold 100 and
    // 50 vertices, so the result is 50. A missing buffer gives 0, which turns the pass off.
    uint64_t capacity = UINT64_MAX;
    for (uint32_t o : outputs) {
        const OutputBuffer& output = workload.outputBuffers[o];
        capacity = std::min(capacity, output.buffer != nullptr ? output.capacity / stride : 0);
    }
    return capacity;
}

} // namespace

// Turns the bytes already filled into the first vertex still to do, at 16 bytes each. With 100
// vertices and an offset of 640, the range starts at 40 and counts 60. An offset at or past the
// end gives a count of 0 where a plain subtraction would wrap.
VertexRange vertexRangeFrom(uint64_t runningOffset, uint64_t vertexCount) {
    VertexRange range;
    range.start = uint32_t(runningOffset / 16);
    range.count = vertexCount > range.start ? uint32_t(vertexCount - range.start) : 0;
    return range;
}

FramebufferRendererPassSets::FramebufferRendererPassSets(rhi::RenderDevice* device)
    : bufferSet(device), commonSet(device) {}

// Sets up both screen-space passes: the one that processes vertices and the one that modifies
// positions afterwards. Each call moves the running offsets on, so a repeated call with the same
// workload covers only vertices added since.
void FramebufferRendererPassSets::prepareDrawBufferRanges(const VertexPassParams& params) {
    Workload& workload = *params.workload;
    const uint64_t vertices =
        std::min<uint64_t>(workload.drawData.worldIndices.size(),
                           vertexCapacity(workload, {ScreenPositions, Colors}, 16));
    // Must read the offset before it is advanced below, or the new vertices would count as done.
    const VertexRange range = vertexRangeFrom(workload.outputBuffers[ScreenPositions].runningOffset, vertices);
    processConstants.vertexStart = range.start;
    processConstants.vertexCount = range.count;
    processConstants.prevFrameWeight = params.previousWeight;
    processConstants.curFrameWeight = params.currentWeight;
    // The three offsets advance by the same number of vertices, not of bytes: 60 vertices add 960,
    // 480 and 960.
    workload.outputBuffers[ScreenPositions].runningOffset += uint64_t(range.count) * 16;
    workload.outputBuffers[Texcoords].runningOffset += uint64_t(range.count) * 8;
    workload.outputBuffers[Colors].runningOffset += uint64_t(range.count) * 16;
    // Two entries make one modification, so six entries give a count of 3.
    modifyConstants.modifyCount = uint32_t(workload.drawData.vertexModifications.size() / 2);

    rhi::RenderDescriptorSet* set = bufferSet.get();
    // With nothing to process the bindings stay untouched; `recordPasses` tests the same count and
    // skips the dispatch.
    if (set != nullptr && range.count > 0) {
        bindFormatted(set, bufferSet.srcPos, drawBuffer(workload, DrawRange::Positions));
        bindFormatted(set, bufferSet.srcVel, drawBuffer(workload, DrawRange::PositionDeltas));
        bindFormatted(set, bufferSet.srcTc, drawBuffer(workload, DrawRange::Texcoords));
        bindFormatted(set, bufferSet.srcTcVel, drawBuffer(workload, DrawRange::TexcoordDeltas));
        bindFormatted(set, bufferSet.srcCol, drawBuffer(workload, DrawRange::NormalColors), 0);
        // The same buffer as the line above, read through its second view as normals.
        bindFormatted(set, bufferSet.srcNorm, drawBuffer(workload, DrawRange::NormalColors), 1);
        bindFormatted(set, bufferSet.srcViewProjIndices, drawBuffer(workload, DrawRange::ViewProjIndices));
        bindFormatted(set, bufferSet.srcWorldIndices, drawBuffer(workload, DrawRange::WorldIndices));
        bindFormatted(set, bufferSet.srcFogIndices, drawBuffer(workload, DrawRange::FogIndices));
        bindFormatted(set, bufferSet.srcLightIndices, drawBuffer(workload, DrawRange::LightIndices));
        bindFormatted(set, bufferSet.srcLightCounts, drawBuffer(workload, DrawRange::LightCounts));
        bindFormatted(set, bufferSet.srcLookAtIndices, drawBuffer(workload, DrawRange::LookAtIndices));
        // The strides here and below are the record sizes in bytes and must agree with the
        // structures the shader declares; a mismatch would make it read every record after the
        // first at the wrong place.
        bindStructured(set, bufferSet.rspViewportVector, drawBuffer(workload, DrawRange::Viewports), 24);
        bindStructured(set, bufferSet.rspFogVector, drawBuffer(workload, DrawRange::FogRecords), 8);
        bindStructured(set, bufferSet.rspLightVector, drawBuffer(workload, DrawRange::LightRecords), 48);
        bindStructured(set, bufferSet.rspLookAtVector, drawBuffer(workload, DrawRange::LookAtRecords), 24);
        // 64 bytes is one four-by-four matrix of floats.
        bindStructured(set, bufferSet.viewProjTransforms, drawBuffer(workload, DrawRange::ViewProjTransforms), 64);
        bindStructured(set, bufferSet.worldTransforms, drawBuffer(workload, DrawRange::WorldTransforms), 64);
        bindOutput(set, bufferSet.dstPos, workload.outputBuffers[ScreenPositions], 16);
        bindOutput(set, bufferSet.dstTc, workload.outputBuffers[Texcoords], 8);
        bindOutput(set, bufferSet.dstCol, workload.outputBuffers[Colors], 16);
    }
    rhi::RenderDescriptorSet* modifySet = commonSet.get();
    // Independent of the block above: modifications can be pending even when no new vertices are.
    if (modifySet != nullptr && modifyConstants.modifyCount > 0) {
        bindFormatted(modifySet, commonSet.srcModifyPos, drawBuffer(workload, DrawRange::VertexModifications));
        bindOutput(modifySet, commonSet.screenPos, workload.outputBuffers[ScreenPositions], 16);
    }
}

// Records the passes prepared before, processing first and modifying second, since the
// modifications overwrite positions that the first pass writes. Reversed, the processing would
// undo them.
void FramebufferRendererPassSets::recordPasses(RenderWorker* worker, const ShaderLibrary& library,
                                               Workload& workload) {
    rhi::RenderCommandList* list = worker->commandList.get();
    rhi::RenderBuffer* positions = workload.outputBuffers[ScreenPositions].buffer.get();
    if (processConstants.vertexCount > 0 && bufferSet.get() != nullptr) {
        rhi::RenderBuffer* texcoords = workload.outputBuffers[Texcoords].buffer.get();
        rhi::RenderBuffer* colors = workload.outputBuffers[Colors].buffer.get();
        // The outputs must be writable by compute before the dispatch and readable by the graphics
        // stages after it, because the draws fetch their vertices from them.
        barrier(worker, rhi::RenderBarrierStage::COMPUTE, rhi::RenderBufferAccess::WRITE,
                {positions, texcoords, colors});
        list->setPipeline(library.rspProcess.get());
        list->setComputePipelineLayout(library.rspProcessLayout.get());
        list->setComputePushConstants(0, &processConstants, 0, sizeof(processConstants));
        list->setComputeDescriptorSet(bufferSet.get(), 0);
        list->dispatch(vertexPassGroups(processConstants.vertexCount), 1, 1);
        barrier(worker, rhi::RenderBarrierStage::GRAPHICS, rhi::RenderBufferAccess::READ,
                {positions, texcoords, colors});
    }
    // Not tied to the vertex count, so it also runs alone on positions from an earlier call.
    if (modifyConstants.modifyCount > 0 && commonSet.get() != nullptr && positions != nullptr) {
        // Takes the positions back from graphics reading to compute writing. This also makes the
        // first pass finish its writes before the modifications land on them.
        barrier(worker, rhi::RenderBarrierStage::COMPUTE, rhi::RenderBufferAccess::WRITE, {positions});
        list->setPipeline(library.rspModify.get());
        list->setComputePipelineLayout(library.rspModifyLayout.get());
        list->setComputePushConstants(0, &modifyConstants, 0, sizeof(modifyConstants));
        list->setComputeDescriptorSet(commonSet.get(), 0);
        list->dispatch(vertexPassGroups(modifyConstants.modifyCount), 1, 1);
        barrier(worker, rhi::RenderBarrierStage::GRAPHICS, rhi::RenderBufferAccess::READ, {positions});
    }
}

WorkloadDrawDataPassSets::WorkloadDrawDataPassSets(rhi::RenderDevice* device) : set(device) {}

// Sets up the world-space pass, which fills positions, normals and velocities. It keeps its own
// progress in the offsets of those outputs, apart from the screen-space ones.
void WorkloadDrawDataPassSets::prepareDrawBufferRanges(const VertexPassParams& params,
                                                       const WorldMatrixBuffers& matrices) {
    Workload& workload = *params.workload;
    const uint64_t vertices = std::min<uint64_t>(
        workload.drawData.worldIndices.size(),
        vertexCapacity(workload, {WorldPositions, WorldNormals, WorldVelocities}, 16));
    const VertexRange range = vertexRangeFrom(workload.outputBuffers[WorldPositions].runningOffset, vertices);
    worldConstants.vertexStart = range.start;
    // Without world matrices the count is 0, which skips both the bindings below and the dispatch
    // in `recordPass`.
    worldConstants.vertexCount = matrices.worldMats != nullptr ? range.count : 0;
    worldConstants.prevFrameWeight = params.previousWeight;
    worldConstants.curFrameWeight = params.currentWeight;
    // Advances by the range itself, not by the pushed count, so the vertices are passed over even
    // when the matrices are missing.
    for (uint32_t o : {WorldPositions, WorldNormals, WorldVelocities}) {
        workload.outputBuffers[o].runningOffset += uint64_t(range.count) * 16;
    }
    rhi::RenderDescriptorSet* descriptorSet = set.get();
    if (descriptorSet == nullptr || worldConstants.vertexCount == 0) {
        return;
    }
    bindFormatted(descriptorSet, set.srcPos, drawBuffer(workload, DrawRange::Positions));
    bindFormatted(descriptorSet, set.srcVel, drawBuffer(workload, DrawRange::PositionDeltas));
    bindFormatted(descriptorSet, set.srcNorm, drawBuffer(workload, DrawRange::NormalColors), 1);
    bindFormatted(descriptorSet, set.srcIndices, drawBuffer(workload, DrawRange::WorldIndices));
    // Sizes are in bytes: ten matrices bind 640. The inverse-transpose and previous matrices may
    // be null, and their slots then stay as they were.
    bindStructured(descriptorSet, set.worldMats, matrices.worldMats, matrices.count * 64, 64);
    bindStructured(descriptorSet, set.invTWorldMats, matrices.invTWorldMats, matrices.count * 64, 64);
    bindStructured(descriptorSet, set.prevWorldMats, matrices.prevWorldMats, matrices.count * 64, 64);
    bindOutput(descriptorSet, set.dstPos, workload.outputBuffers[WorldPositions], 16);
    bindOutput(descriptorSet, set.dstNorm, workload.outputBuffers[WorldNormals], 16);
    bindOutput(descriptorSet, set.dstVel, workload.outputBuffers[WorldVelocities], 16);
}

void WorkloadDrawDataPassSets::recordPass(RenderWorker* worker, const ShaderLibrary& library, Workload& workload) {
    // The same conditions under which preparing left the set unbound, so a dispatch cannot run on
    // bindings that were not made.
    if (worldConstants.vertexCount == 0 || set.get() == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    rhi::RenderBuffer* positions = workload.outputBuffers[WorldPositions].buffer.get();
    rhi::RenderBuffer* normals = workload.outputBuffers[WorldNormals].buffer.get();
    rhi::RenderBuffer* velocities = workload.outputBuffers[WorldVelocities].buffer.get();
    barrier(worker, rhi::RenderBarrierStage::COMPUTE, rhi::RenderBufferAccess::WRITE, {positions, normals, velocities});
    list->setPipeline(library.rspWorld.get());
    list->setComputePipelineLayout(library.rspWorldLayout.get());
    list->setComputePushConstants(0, &worldConstants, 0, sizeof(worldConstants));
    list->setComputeDescriptorSet(set.get(), 0);
    list->dispatch(vertexPassGroups(worldConstants.vertexCount), 1, 1);
    // The outputs go to compute readers here, unlike the screen-space ones, which go to the
    // graphics stages.
    barrier(worker, rhi::RenderBarrierStage::COMPUTE, rhi::RenderBufferAccess::READ, {positions, normals, velocities});
}

} // namespace RO64
