/*
 * Records the work of one Direct3D 12 command list between begin and end, turning objects of the
 * render interface into native calls. Setters record their call and note what is bound; draws,
 * clears, pushes and descriptor sets check those notes and are skipped, with a line, when
 * something they need is absent. Topology, stencil reference, descriptor heaps and framebuffer
 * sample positions wait until a call needs them. Bound framebuffers, graphics pipelines and
 * layouts are held as plain pointers until replaced or until end, so they must live that long.
 * Resource states live on the buffers and textures themselves, and barriers updates them while
 * recording.
 */
#include "rhi/d3d12/d3d12_command_list.h"

#include <algorithm>

#include "rhi/d3d12/barrier_rules.h"
#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_command_queue.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/d3d12_descriptor_set.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_framebuffer.h"
#include "rhi/d3d12/d3d12_pipeline.h"
#include "rhi/d3d12/d3d12_pipeline_layout.h"
#include "rhi/d3d12/d3d12_query_pool.h"
#include "rhi/d3d12/d3d12_texture.h"
#include "rhi/d3d12/texture_copy_location.h"

namespace rhi {

// Scratch-vector tags of this file.
enum ScratchTag { BarrierList = 1, Rectangles, Viewports, VertexViews, SamplePositions };

// The list type follows the queue's type, because Direct3D 12 executes a list on a queue of the
// same type. An unknown queue type, or a failed creation, returns early without a usable list.
D3D12CommandList::D3D12CommandList(D3D12CommandQueue* owner) : queue(owner) {
    D3D12_COMMAND_LIST_TYPE type;
    switch (queue->type) {
    case RenderCommandListType::DIRECT: type = D3D12_COMMAND_LIST_TYPE_DIRECT; break;
    case RenderCommandListType::COMPUTE: type = D3D12_COMMAND_LIST_TYPE_COMPUTE; break;
    case RenderCommandListType::COPY: type = D3D12_COMMAND_LIST_TYPE_COPY; break;
    default: return;
    }
    ID3D12Device* native = device()->d3d;
    HRESULT result = device()->noteResult(native->CreateCommandAllocator(type, IID_PPV_ARGS(&allocator)));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandAllocator", result);
        allocator = nullptr;
        return;
    }
    result = device()->noteResult(native->CreateCommandList(0, type, allocator, nullptr, IID_PPV_ARGS(&d3d)));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandList", result);
        d3d = nullptr;
        // An allocator without a list has no use, so it goes too, and a failed construction holds
        // no half-made pair.
        releaseCom(allocator);
        return;
    }
    // Lists are made closed; begin opens them.
    d3d->Close();
    // This interface carries the sample-position and region-resolve calls. Where it is absent,
    // custom positions are left out and resolveTextureRegion is skipped, while the rest of the
    // list works as usual.
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d1)))) {
        d3d1 = nullptr;
    }
    // Asked for only when the device reports ray tracing, so a null pointer here also covers
    // devices without it.
    if (device()->capabilities.raytracing && FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d4)))) {
        d3d4 = nullptr;
    }
}

// Interfaces are released in the reverse order of their creation, with the allocator last because
// the list records into its memory. The GPU must have finished with the list by then.
D3D12CommandList::~D3D12CommandList() {
    releaseCom(d3d4);
    releaseCom(d3d1);
    releaseCom(d3d);
    releaseCom(allocator);
}

// Reached through the queue, so the queue has to outlive the list.
D3D12Device* D3D12CommandList::device() const {
    return queue->device;
}

// Resetting the allocator reclaims the memory of the previous recording, so the GPU must have
// finished executing it before begin is called again. The allocator is reset first, then the list
// is reopened on it with no initial pipeline state.
void D3D12CommandList::begin() {
    // Cleared before anything can fail, so that a failed begin does not leave the previous
    // recording marked as ready to execute.
    executable = false;
    HRESULT result = allocator->Reset();
    if (SUCCEEDED(result)) {
        result = d3d->Reset(allocator, nullptr);
    }
    if (FAILED(result)) {
        printD3D12Error("Reset", device()->noteResult(result));
        open = false;
        return;
    }
    open = true;
}

// Closes the recording and forgets what was bound. The result of Close decides whether the list
// may be executed, since Direct3D 12 reports there the errors made while recording.
void D3D12CommandList::end() {
    if (!open) {
        printSkipped("end", "the list was not begun");
        executable = false;
        return;
    }
    // Has to come before Close, because it may itself record a command.
    resetSamplePositions();
    const HRESULT result = device()->noteResult(d3d->Close());
    executable = SUCCEEDED(result);
    if (!executable) {
        printD3D12Error("Close", result);
    }
    // A reset native list starts with nothing bound, so these notes must start over as well,
    // whether or not Close succeeded. If activeTopology kept a triangle list, for instance, the
    // first draw of the next recording would find it equal to its pipeline's topology and leave
    // out IASetPrimitiveTopology.
    open = false;
    targetFramebuffer = nullptr;
    framebufferSamplePositionsApplied = false;
    activeComputeLayout = nullptr;
    activeGraphicsLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    computePipelineSet = false;
    raytracingPipelineSet = false;
    activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    activeStencilReference = 0;
    descriptorHeapsSet = false;
}

// Covers the whole resource in one barrier, which matches the single state kept for each buffer or
// texture: mip levels and array layers are not tracked apart.
static D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// Orders unordered accesses to one resource against each other, where the state stays the same and
// a transition would not apply.
static D3D12_RESOURCE_BARRIER unorderedAccess(ID3D12Resource* resource) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

// Appends the barrier that moves a resource to target, if one is needed, and notes the state.
static void collectBarrier(std::vector<D3D12_RESOURCE_BARRIER>& list, bool copyQueue, ID3D12Resource* resource,
                           D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES target, bool unorderedAccessible) {
    // The decision rests on the tracked state, so that state has to be what the GPU will find when
    // the list runs. As it is updated during recording, lists that move the same resource must be
    // executed in the order in which they were recorded.
    switch (barrierKind(copyQueue, state, target, unorderedAccessible)) {
    case BarrierKind::TRANSITION: list.push_back(transition(resource, state, target)); break;
    case BarrierKind::UAV: list.push_back(unorderedAccess(resource)); break;
    case BarrierKind::NONE: break;
    }
    // Written after the switch, because the transition above still needs the old state as its
    // StateBefore.
    state = target;
}

// Gathers the barriers of both arrays and records them in one ResourceBarrier call, which is
// cheaper than one call per resource. Multisampled depth targets with their own sample positions
// are the exception: they are recorded on the spot, ahead of the gathered ones. An entry without a
// resource is skipped and the rest still go through.
void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    const bool copyQueue = queue->type == RenderCommandListType::COPY;
    std::vector<D3D12_RESOURCE_BARRIER>& list = scratchVector<D3D12_RESOURCE_BARRIER, BarrierList>();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        if (buffer == nullptr) {
            printSkipped("barriers", "a buffer barrier without a buffer");
            continue;
        }
        // Either flag counts as unordered access, since acceleration structures are also written
        // through it and may need a UAV barrier between two uses in the same state.
        const RenderBufferFlags flags = buffer->desc.flags;
        collectBarrier(list, copyQueue, buffer->resource, buffer->resourceState,
                       bufferBarrierTarget(stages, bufferBarriers[i].accessBits, flags),
                       (flags & (RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::ACCELERATION_STRUCTURE)) != 0);
    }
    bool immediateRecorded = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        if (texture == nullptr) {
            printSkipped("barriers", "a texture barrier without a texture");
            continue;
        }
        const RenderTextureDesc& desc = texture->desc;
        const D3D12_RESOURCE_STATES target = textureBarrierTarget(stages, textureBarriers[i].layout, desc.flags);
        const bool unorderedAccessible = (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) != 0;
        // A multisampled depth target with sample positions of its own is moved with those
        // positions set, since the transition may decompress it.
        if (!copyQueue && (desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleCount > 1 &&
            desc.multisampling.sampleLocationsEnabled) {
            // A tag of its own keeps this vector apart from list, which is still being filled. The
            // vector is expected to come back empty for each texture, as the test below takes its
            // content to be this texture's barrier.
            std::vector<D3D12_RESOURCE_BARRIER>& single = scratchVector<D3D12_RESOURCE_BARRIER, BarrierList + 10>();
            collectBarrier(single, false, texture->resource, texture->resourceState, target, unorderedAccessible);
            texture->layout = textureBarriers[i].layout;
            if (!single.empty()) {
                // The positions are set only when a barrier is really due, and right before it, so
                // that it runs with the positions of this very texture.
                applySamplePositions(texture);
                d3d->ResourceBarrier(UINT(single.size()), single.data());
                immediateRecorded = true;
            }
            continue;
        }
        collectBarrier(list, copyQueue, texture->resource, texture->resourceState, target, unorderedAccessible);
        texture->layout = textureBarriers[i].layout;
    }
    // One reset after the loop is enough, because each immediate barrier sets its own positions
    // first. The reset also clears framebufferSamplePositionsApplied, so the next draw or clear
    // puts the framebuffer's positions back.
    if (immediateRecorded) {
        resetSamplePositions();
    }
    // Texture and buffer barriers that turned out to be unneeded leave the list empty, and then
    // nothing is recorded.
    if (!list.empty()) {
        d3d->ResourceBarrier(UINT(list.size()), list.data());
    }
}

// Checks just for a pipeline; the layout, constants and descriptor sets the shader reads are up to
// the caller.
void D3D12CommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    if (!computePipelineSet) {
        printSkipped("dispatch", "no compute pipeline");
        return;
    }
    d3d->Dispatch(threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

// Gate for the draw calls: it refuses without a framebuffer or graphics pipeline, then records the
// state that was put off until now. The name in call appears in the printed line, so that it
// points at the draw that was skipped.
bool D3D12CommandList::readyToDraw(const char* call) {
    if (targetFramebuffer == nullptr) {
        printSkipped(call, "no framebuffer");
        return false;
    }
    if (activeGraphicsPipeline == nullptr) {
        printSkipped(call, "no graphics pipeline");
        return false;
    }
    // In Direct3D 12 the exact topology is list state and not part of the pipeline object, so it
    // is set here from the pipeline, and just when it differs from the last one set.
    if (activeGraphicsPipeline->topology != activeTopology) {
        d3d->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
        activeTopology = activeGraphicsPipeline->topology;
    }
    // The starting value of 0 is also what a fresh native list uses. Four draws whose pipelines
    // ask for 0, 0, 5 and 5 therefore record a single OMSetStencilRef, before the third.
    if (activeGraphicsPipeline->stencilReference != activeStencilReference) {
        d3d->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
        activeStencilReference = activeGraphicsPipeline->stencilReference;
    }
    prepareFramebufferSamplePositions();
    return true;
}

// Sets the sample positions of the depth attachment at the first draw or clear after the
// framebuffer was bound, or after a copy, resolve or barrier reset them. Later draws find the flag
// set and record nothing.
void D3D12CommandList::prepareFramebufferSamplePositions() {
    if (!framebufferSamplePositionsApplied && targetFramebuffer != nullptr) {
        if (targetFramebuffer->depthTexture != nullptr) {
            applySamplePositions(targetFramebuffer->depthTexture);
        }
        // Set last on purpose: for a depth texture without custom positions, applySamplePositions
        // goes through resetSamplePositions, which clears this same flag.
        framebufferSamplePositionsApplied = true;
    }
}

// Makes the list's sample positions those of the given texture. Without custom locations that
// means the defaults, so positions left from another texture do not carry over.
void D3D12CommandList::applySamplePositions(const D3D12Texture* texture) {
    const RenderMultisampling& multisampling = texture->desc.multisampling;
    if (!multisampling.sampleLocationsEnabled) {
        resetSamplePositions();
        return;
    }
    if (d3d1 == nullptr) {
        return;
    }
    std::vector<D3D12_SAMPLE_POSITION>& positions = scratchVector<D3D12_SAMPLE_POSITION, SamplePositions>();
    // Sixteen is the most samples per pixel that Direct3D 12 takes, so the loop stops there
    // whatever the description says.
    for (uint32_t i = 0; i < multisampling.sampleCount && i < 16; i++) {
        positions.push_back({multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y});
    }
    // The 1 says that the pattern covers one pixel and is repeated for the others. A texture with
    // 4 samples passes 4 positions and 1 pixel.
    d3d1->SetSamplePositions(UINT(positions.size()), 1, positions.data());
    customSamplePositionsSet = true;
}

// Zero counts with a null pointer bring back the standard positions. The call is recorded just
// when custom ones are in force, so callers can reset freely at no cost.
void D3D12CommandList::resetSamplePositions() {
    if (customSamplePositionsSet && d3d1 != nullptr) {
        d3d1->SetSamplePositions(0, 0, nullptr);
    }
    customSamplePositionsSet = false;
    // Cleared even if no custom positions were set, so that the next draw or clear checks the
    // framebuffer's depth texture again.
    framebufferSamplePositionsApplied = false;
}

// Nothing is recorded for a refused draw, not even pending topology or stencil changes, since
// readyToDraw checks before it sets.
void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    if (readyToDraw("drawInstanced")) {
        d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
    }
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    if (readyToDraw("drawIndexedInstanced")) {
        d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                                  startInstanceLocation);
    }
}

// The pipeline's own type tag picks the class it is cast to, so the tag has to agree with the real
// object.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    if (pipeline == nullptr) {
        // No pipeline of any kind stays bound: what follows is skipped rather than drawn with
        // the pipeline of an earlier call.
        printSkipped("setPipeline", "no pipeline");
        activeGraphicsPipeline = nullptr;
        computePipelineSet = false;
        raytracingPipelineSet = false;
        return;
    }
    const auto* d3dPipeline = static_cast<const D3D12Pipeline*>(pipeline);
    switch (d3dPipeline->type) {
    case RenderPipelineType::COMPUTE:
        d3d->SetPipelineState(static_cast<const D3D12ComputePipeline*>(d3dPipeline)->state);
        // A flag is enough for compute, since dispatch has no further state to take from the
        // pipeline, unlike a draw.
        computePipelineSet = true;
        break;
    case RenderPipelineType::GRAPHICS:
        // The pointer is kept because readyToDraw later reads the topology and stencil reference
        // from it. Nothing but the state object is recorded here.
        activeGraphicsPipeline = static_cast<const D3D12GraphicsPipeline*>(d3dPipeline);
        d3d->SetPipelineState(activeGraphicsPipeline->state);
        break;
    case RenderPipelineType::RAYTRACING:
        setRaytracingPipeline(d3dPipeline);
        break;
    default: break;
    }
}

// A null layout unbinds, with a line: later pushes and sets then skip instead of using an
// earlier layout.
const D3D12PipelineLayout* D3D12CommandList::layoutOrNone(const char* call, const RenderPipelineLayout* layout) {
    if (layout == nullptr) {
        printSkipped(call, "no pipeline layout");
    }
    // Null stays null through the cast. Callers store the result either way, and pushes and
    // descriptor sets test it before they touch the root signature.
    return static_cast<const D3D12PipelineLayout*>(layout);
}

// Goes before the compute push constants and descriptor sets: they are checked against this
// layout, and changing the root signature drops the root arguments set under the old one.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputeLayout = layoutOrNone("setComputePipelineLayout", pipelineLayout);
    if (activeComputeLayout != nullptr) {
        d3d->SetComputeRootSignature(activeComputeLayout->rootSignature);
    }
}

// Graphics has a root signature separate from compute, so changing one leaves the other's
// constants and tables as they were. Within graphics the same order holds: layout first, then
// constants, sets and root descriptors.
void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsLayout = layoutOrNone("setGraphicsPipelineLayout", pipelineLayout);
    if (activeGraphicsLayout != nullptr) {
        d3d->SetGraphicsRootSignature(activeGraphicsLayout->rootSignature);
    }
}

// Shared by the compute, graphics and ray tracing setters; compute chooses both the layout to
// check against and the native call. Ray tracing passes true, as it binds through the compute root
// signature.
void D3D12CommandList::pushConstants(const char* call, bool compute, uint32_t rangeIndex, const void* data,
                                     uint32_t offset, uint32_t size) {
    const D3D12PipelineLayout* layout = compute ? activeComputeLayout : activeGraphicsLayout;
    if (layout == nullptr || data == nullptr || rangeIndex >= layout->bindings.pushConstantRanges.size()) {
        printSkipped(call, layout == nullptr  ? "no pipeline layout"
                           : data == nullptr ? "no data"
                                             : "no such push-constant range in the layout");
        return;
    }
    // A size of 0 stands for the whole size of the range, so data must then hold that many bytes.
    const uint32_t bytes = size != 0 ? size : layout->bindings.pushConstantRanges[rangeIndex].size;
    // Callers count in bytes, while root constants are counted in 32-bit values, so size and
    // offset are both converted. Sixteen bytes at offset 8 become 4 values starting at value 2.
    const UINT values = pushConstantValueCount(bytes);
    const UINT destination = pushConstantValueCount(offset);
    // Push-constant range k is root parameter k.
    if (compute) {
        d3d->SetComputeRoot32BitConstants(rangeIndex, values, data, destination);
    } else {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, values, data, destination);
    }
}

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants("setComputePushConstants", true, rangeIndex, data, offset, size);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                uint32_t size) {
    pushConstants("setGraphicsPushConstants", false, rangeIndex, data, offset, size);
}

// Puts the device's two shader-visible heaps on the list once per recording, the first time a
// descriptor set is bound. Both go in one call, because a second SetDescriptorHeaps would replace
// the heaps of the first.
void D3D12CommandList::setDescriptorHeaps() {
    if (!descriptorHeapsSet) {
        ID3D12DescriptorHeap* heaps[] = {device()->viewHeapAllocator->heap, device()->samplerHeapAllocator->heap};
        d3d->SetDescriptorHeaps(2, heaps);
        descriptorHeapsSet = true;
    }
}

// Points the root tables of one set index at the place where the set's descriptors lie in the
// device's heaps. No descriptors are copied here, so the set must keep its heap ranges until the
// GPU has finished with the list.
void D3D12CommandList::bindDescriptorSet(const char* call, bool compute, RenderDescriptorSet* descriptorSet,
                                         uint32_t setIndex) {
    const D3D12PipelineLayout* layout = compute ? activeComputeLayout : activeGraphicsLayout;
    if (layout == nullptr || descriptorSet == nullptr || setIndex >= layout->bindings.viewTableIndices.size()) {
        printSkipped(call, layout == nullptr          ? "no pipeline layout"
                           : descriptorSet == nullptr ? "no descriptor set"
                                                      : "no such set in the layout");
        return;
    }
    // Must come before the tables are set, since their GPU handles refer to the heaps bound at
    // that moment.
    setDescriptorHeaps();
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    const auto bind = [&](uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (compute) {
            d3d->SetComputeRootDescriptorTable(parameter, handle);
        } else {
            d3d->SetGraphicsRootDescriptorTable(parameter, handle);
        }
    };
    // Direct3D 12 keeps samplers in a heap apart from other views, so one set can take up two root
    // parameters. A kind the set does not have is left out, as it has no heap range to point to.
    if (set->hasViews()) {
        bind(layout->bindings.viewTableIndices[setIndex], device()->viewHeapAllocator->getGPUHandleAt(set->viewStart));
    }
    if (set->hasSamplers()) {
        // Only the view table was checked for this index, so the layout has to keep both index
        // tables at the same length.
        bind(layout->bindings.samplerTableIndices[setIndex],
             device()->samplerHeapAllocator->getGPUHandleAt(set->samplerStart));
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setComputeDescriptorSet", true, descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setGraphicsDescriptorSet", false, descriptorSet, setIndex);
}

// Binds a buffer address straight into the root signature, without a descriptor heap;
// setDescriptorHeaps is therefore not needed.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    const auto* buffer = static_cast<const D3D12Buffer*>(bufferReference.ref);
    if (activeGraphicsLayout == nullptr || buffer == nullptr ||
        rootDescriptorIndex >= activeGraphicsLayout->bindings.rootDescriptors.size()) {
        printSkipped("setGraphicsRootDescriptor", activeGraphicsLayout == nullptr ? "no pipeline layout"
                                                  : buffer == nullptr             ? "no buffer"
                                                                                  : "no such root descriptor");
        return;
    }
    // The caller's index counts root descriptors alone. entry.parameterIndex is the place in the
    // root signature, whose first parameters belong to the push-constant ranges.
    const RootDescriptorEntry& entry = activeGraphicsLayout->bindings.rootDescriptors[rootDescriptorIndex];
    // The offset is in bytes. Direct3D 12 wants constant buffer addresses aligned to 256 bytes, so
    // an offset used for one has to keep to that.
    const D3D12_GPU_VIRTUAL_ADDRESS address = buffer->resource->GetGPUVirtualAddress() + bufferReference.offset;
    switch (entry.type) {
    case RenderRootDescriptorType::CONSTANT_BUFFER:
        d3d->SetGraphicsRootConstantBufferView(entry.parameterIndex, address);
        break;
    case RenderRootDescriptorType::SHADER_RESOURCE:
        d3d->SetGraphicsRootShaderResourceView(entry.parameterIndex, address);
        break;
    // Types other than the two above are bound as unordered access.
    default: d3d->SetGraphicsRootUnorderedAccessView(entry.parameterIndex, address); break;
    }
}

// Ray tracing binds through the compute root signature.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    // Shares activeComputeLayout with setComputePipelineLayout, so whichever was called last
    // decides what later compute and ray tracing pushes and sets are checked against.
    activeComputeLayout = layoutOrNone("setRaytracingPipelineLayout", pipelineLayout);
    if (activeComputeLayout != nullptr) {
        d3d->SetComputeRootSignature(activeComputeLayout->rootSignature);
    }
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                  uint32_t size) {
    pushConstants("setRaytracingPushConstants", true, rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setRaytracingDescriptorSet", true, descriptorSet, setIndex);
}

// A null view is a request to unbind. A view that names no buffer is treated as a mistake instead:
// it is skipped, and the index buffer set earlier stays bound.
void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    const auto* buffer = static_cast<const D3D12Buffer*>(view->buffer.ref);
    if (buffer == nullptr) {
        printSkipped("setIndexBuffer", "no index buffer");
        return;
    }
    D3D12_INDEX_BUFFER_VIEW native = {};
    native.BufferLocation = buffer->resource->GetGPUVirtualAddress() + view->buffer.offset;
    native.SizeInBytes = view->size;
    native.Format = DXGI_FORMAT(toDXGIFormat(view->format));
    d3d->IASetIndexBuffer(&native);
}

// Binds viewCount buffers to consecutive slots from startSlot. Null views or a count of 0 pass a
// null array, which unbinds the slots in that span.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr || viewCount == 0) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    std::vector<D3D12_VERTEX_BUFFER_VIEW>& natives = scratchVector<D3D12_VERTEX_BUFFER_VIEW, VertexViews>();
    for (uint32_t i = 0; i < viewCount; i++) {
        const auto* buffer = static_cast<const D3D12Buffer*>(views[i].buffer.ref);
        D3D12_VERTEX_BUFFER_VIEW native = {};
        // A view without a buffer still gets an entry, with address 0, so the views after it keep
        // their slots.
        native.BufferLocation =
            buffer != nullptr ? buffer->resource->GetGPUVirtualAddress() + views[i].buffer.offset : 0;
        native.SizeInBytes = views[i].size;
        // Strides come from the input slots, matched by slot number and not by position. With
        // startSlot 2, the view at i = 1 looks for the entry whose index is 3. inputSlots must
        // hold at least viewCount entries; with none given or none matching, the stride stays 0.
        for (uint32_t s = 0; inputSlots != nullptr && s < viewCount; s++) {
            if (inputSlots[s].index == startSlot + i) {
                native.StrideInBytes = inputSlots[s].stride;
                break;
            }
        }
        natives.push_back(native);
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, natives.data());
}

void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The array is passed on without conversion, so the two structs must agree in member order and
    // types as well; the assertion covers just the size.
    static_assert(sizeof(RenderViewport) == sizeof(D3D12_VIEWPORT));
    d3d->RSSetViewports(count, reinterpret_cast<const D3D12_VIEWPORT*>(viewports));
}

void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    // clearRectangles uses the same vector. That works because each use hands the rectangles to
    // the native call before the next one asks for them.
    std::vector<D3D12_RECT>& rects = scratchVector<D3D12_RECT, Rectangles>();
    for (uint32_t i = 0; i < count; i++) {
        rects.push_back({scissorRects[i].left, scissorRects[i].top, scissorRects[i].right, scissorRects[i].bottom});
    }
    d3d->RSSetScissorRects(count, rects.data());
}

// Binds the targets and leaves their sample positions to the first draw or clear, so that a
// framebuffer which is bound but not used costs no extra command.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    // A new framebuffer may have another depth texture, so its positions count as not yet applied.
    framebufferSamplePositionsApplied = false;
    targetFramebuffer = static_cast<const D3D12Framebuffer*>(framebuffer);
    if (targetFramebuffer == nullptr) {
        // Unbound, so that later draws and clears are skipped instead of landing in the
        // framebuffer of an earlier call.
        printSkipped("setFramebuffer", "no framebuffer");
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        return;
    }
    const std::vector<D3D12_CPU_DESCRIPTOR_HANDLE>& colors = targetFramebuffer->colorHandles;
    // FALSE says that the colour handles are separate values, not the start of one contiguous
    // range. A depth-only framebuffer passes a count of 0 and a null pointer, and one without
    // depth passes a null depth handle.
    d3d->OMSetRenderTargets(UINT(colors.size()), colors.empty() ? nullptr : colors.data(), FALSE,
                            targetFramebuffer->depthTexture != nullptr ? &targetFramebuffer->depthHandle : nullptr);
}

void D3D12CommandList::setDepthBias(float, float, float) {
    // Depth bias is part of the pipeline state here.
}

// Returns the shared scratch vector itself, valid until the next request for rectangles. With a
// count of 0 it comes back empty, and the clears then pass a null pointer, which clears the whole
// view.
static const std::vector<D3D12_RECT>& clearRectangles(const RenderRect* clearRects, uint32_t clearRectsCount) {
    std::vector<D3D12_RECT>& rects = scratchVector<D3D12_RECT, Rectangles>();
    for (uint32_t i = 0; i < clearRectsCount; i++) {
        rects.push_back({clearRects[i].left, clearRects[i].top, clearRects[i].right, clearRects[i].bottom});
    }
    return rects;
}

// The attachment index counts the framebuffer's colour handles, so it is checked against them
// before use.
void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        printSkipped("clearColor", targetFramebuffer == nullptr ? "no framebuffer"
                                                                : "no such colour attachment in the framebuffer");
        return;
    }
    prepareFramebufferSamplePositions();
    const float color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    const std::vector<D3D12_RECT>& rects = clearRectangles(clearRects, clearRectsCount);
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, UINT(rects.size()),
                               rects.empty() ? nullptr : rects.data());
}

void D3D12CommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                  const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTexture == nullptr) {
        printSkipped("clearDepth", targetFramebuffer == nullptr ? "no framebuffer"
                                                                : "no depth attachment in the framebuffer");
        return;
    }
    // Asking for neither part is no mistake, so it returns without a line, before any sample
    // positions are set.
    if (!clearDepth && !clearStencil) {
        return;
    }
    // Depth has to be cleared with the same sample positions as the draws that follow, so a clear
    // applies them just as a draw does.
    prepareFramebufferSamplePositions();
    D3D12_CLEAR_FLAGS flags = D3D12_CLEAR_FLAGS(0);
    if (clearDepth) {
        flags |= D3D12_CLEAR_FLAG_DEPTH;
    }
    if (clearStencil) {
        flags |= D3D12_CLEAR_FLAG_STENCIL;
    }
    const std::vector<D3D12_RECT>& rects = clearRectangles(clearRects, clearRectsCount);
    // Stencil holds 8 bits, so higher bits of the value are dropped: 511 clears to 255.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle, flags, depthValue, UINT8(stencilValue),
                               UINT(rects.size()), rects.empty() ? nullptr : rects.data());
}

// Offsets and size are in bytes.
void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    const auto* dst = static_cast<const D3D12Buffer*>(dstBuffer.ref);
    const auto* src = static_cast<const D3D12Buffer*>(srcBuffer.ref);
    if (dst == nullptr || src == nullptr) {
        printSkipped("copyBufferRegion", dst == nullptr ? "no destination buffer" : "no source buffer");
        return;
    }
    d3d->CopyBufferRegion(dst->resource, dstBuffer.offset, src->resource, srcBuffer.offset, size);
}

// The native location of a copy; false when it names nothing to copy.
static bool copyLocation(const RenderTextureCopyLocation& location, D3D12_TEXTURE_COPY_LOCATION& native) {
    // Starts from zero, so the members that the chosen type does not use have a defined value.
    native = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE && location.texture != nullptr) {
        const auto* texture = static_cast<const D3D12Texture*>(location.texture);
        native.pResource = texture->resource;
        native.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // A description with 0 mip levels counts as having one. Direct3D numbers subresources as
        // mip + layer * levels, so with 0 each layer's first mip would fall on subresource 0,
        // while with 1 layer 2 gives 2.
        native.SubresourceIndex = subresourceIndex(std::max(texture->desc.mipLevels, 1u),
                                                   location.subresource.mipLevel, location.subresource.arrayIndex);
        return true;
    }
    if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT && location.buffer != nullptr) {
        native.pResource = static_cast<const D3D12Buffer*>(location.buffer)->resource;
        native.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // A buffer has no texture layout of its own, so the footprint describes how the texels lie
        // in it.
        native.PlacedFootprint = placedFootprint(location);
        return true;
    }
    return false;
}

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    D3D12_TEXTURE_COPY_LOCATION dst;
    D3D12_TEXTURE_COPY_LOCATION src;
    if (!copyLocation(dstLocation, dst) || !copyLocation(srcLocation, src)) {
        printSkipped("copyTextureRegion", "no texture and buffer or texture to copy between");
        return;
    }
    // copyLocation has succeeded, so a subresource destination has a texture here. Its sample
    // positions are in force during the copy; a buffer has none, so the defaults are restored.
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        applySamplePositions(static_cast<const D3D12Texture*>(dstLocation.texture));
    } else {
        resetSamplePositions();
    }
    static_assert(sizeof(RenderBox) == sizeof(D3D12_BOX));
    // A null srcBox copies the whole source. The box is passed on unconverted, so its members must
    // lie in the order of D3D12_BOX.
    d3d->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, reinterpret_cast<const D3D12_BOX*>(srcBox));
    resetSamplePositions();
}

// Copies the whole resource, which Direct3D 12 allows just between buffers of the same size;
// copyBufferRegion is for parts.
void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    if (dstBuffer == nullptr || srcBuffer == nullptr) {
        printSkipped("copyBuffer", dstBuffer == nullptr ? "no destination buffer" : "no source buffer");
        return;
    }
    d3d->CopyResource(static_cast<const D3D12Buffer*>(dstBuffer)->resource,
                      static_cast<const D3D12Buffer*>(srcBuffer)->resource);
}

void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    const auto* src = static_cast<const D3D12Texture*>(srcTexture);
    if (dst == nullptr || src == nullptr) {
        printSkipped("copyTexture", dst == nullptr ? "no destination texture" : "no source texture");
        return;
    }
    applySamplePositions(dst);
    d3d->CopyResource(dst->resource, src->resource);
    // Goes back to the defaults and has the next draw or clear apply the framebuffer's positions
    // again, as these were replaced for the copy.
    resetSamplePositions();
}

// Resolves subresource 0, the first mip of the first layer, in the destination's format; other
// mips and layers are untouched.
void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    const auto* src = static_cast<const D3D12Texture*>(srcTexture);
    if (dst == nullptr || src == nullptr) {
        printSkipped("resolveTexture", dst == nullptr ? "no destination texture" : "no source texture");
        return;
    }
    applySamplePositions(dst);
    d3d->ResolveSubresource(dst->resource, 0, src->resource, 0, DXGI_FORMAT(toDXGIFormat(dst->desc.format)));
    resetSamplePositions();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode resolveMode) {
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    const auto* src = static_cast<const D3D12Texture*>(srcTexture);
    // Region resolves exist only on the newer list interface, so its absence is reported like a
    // missing texture.
    if (dst == nullptr || src == nullptr || d3d1 == nullptr) {
        printSkipped("resolveTextureRegion", dst == nullptr   ? "no destination texture"
                                             : src == nullptr ? "no source texture"
                                                              : "the list cannot resolve regions");
        return;
    }
    applySamplePositions(dst);
    D3D12_RECT rect = {};
    // Without a source rectangle a null pointer is passed below, which resolves the whole
    // subresource; rect is then not used.
    if (srcRect != nullptr) {
        rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    }
    // Modes other than MIN and MAX are resolved as an average.
    const D3D12_RESOLVE_MODE mode = resolveMode == RenderResolveMode::MIN   ? D3D12_RESOLVE_MODE_MIN
                                    : resolveMode == RenderResolveMode::MAX ? D3D12_RESOLVE_MODE_MAX
                                                                            : D3D12_RESOLVE_MODE_AVERAGE;
    d3d1->ResolveSubresourceRegion(dst->resource, 0, dstX, dstY, src->resource, 0, srcRect != nullptr ? &rect : nullptr,
                                   DXGI_FORMAT(toDXGIFormat(dst->desc.format)), mode);
    resetSamplePositions();
}

// Leaves the contents undefined, with the null region covering the whole resource, so the texture
// must be cleared or fully written before it is read again.
void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    if (texture == nullptr) {
        printSkipped("discardTexture", "no texture");
        return;
    }
    d3d->DiscardResource(static_cast<const D3D12Texture*>(texture)->resource, nullptr);
}

void D3D12CommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {
    // Direct3D 12 timestamps need no reset.
}

// A timestamp is a single EndQuery with no begin. The value is copied to the readback buffer right
// away in the same list, so it can be read there once the GPU has executed the list.
void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool == nullptr || queryIndex >= pool->getCount()) {
        printSkipped("writeTimestamp", pool == nullptr ? "no query pool" : "the query index is beyond the pool");
        return;
    }
    d3d->EndQuery(pool->heap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Each result is one 64-bit value placed by its index, so query 3 lands at byte 24.
    d3d->ResolveQueryData(pool->heap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1, pool->readback->resource,
                          uint64_t(queryIndex) * sizeof(uint64_t));
}

} // namespace rhi
