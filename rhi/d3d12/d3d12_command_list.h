/*
 * Declares the recording calls together with the state that one recording carries from call to
 * call. The queue creates a list, hands it out only if d3d is set, and later runs it only if
 * executable is set, so recording has to be bracketed by begin and end. Direct3D forgets the bound
 * pipeline, root signatures, descriptor heaps, topology and stencil reference when a list is
 * reset. The private members that mirror those therefore describe a single recording and mean
 * nothing in the next one until they are set again.
 */
#pragma once

// A command list of the Direct3D 12 backend. Besides translating each recording operation it
// tracks resource states (barriers move buffers and textures between them), applies the
// sample positions of multisampled depth targets, sets topology and stencil reference only on
// change, and binds the device's two shader-visible heaps once per recording.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12CommandQueue;
struct D3D12Device;
struct D3D12Framebuffer;
struct D3D12GraphicsPipeline;
struct D3D12Pipeline;
struct D3D12PipelineLayout;
struct D3D12Texture;

struct D3D12CommandList : RenderCommandList {
    // The queue tests this pointer after construction, and a null makes createCommandList return
    // null. Otherwise it is what goes into the array for ExecuteCommandLists.
    ID3D12GraphicsCommandList* d3d = nullptr;
    ID3D12GraphicsCommandList1* d3d1 = nullptr;  // sample positions and region resolves, where offered
    ID3D12GraphicsCommandList4* d3d4 = nullptr;  // ray tracing, only on devices that have it
    // Holds the memory behind the recorded commands. Direct3D allows a reset only once the GPU has
    // finished the lists recorded from it, so a list must not begin again while its last
    // submission still runs.
    ID3D12CommandAllocator* allocator = nullptr;
    // Has no default, so the constructor has to set it. A bare pointer keeps nothing alive: the
    // queue must outlive its lists.
    D3D12CommandQueue* queue;
    // A list whose begin and end succeeded, which the queue may run.
    bool executable = false;

    // d3d stays null, with a line, when the list cannot be made.
    explicit D3D12CommandList(D3D12CommandQueue* owner);
    ~D3D12CommandList() override;

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    // Direct3D drops the root arguments when a different root signature is set, so the layout
    // comes first and its push constants and descriptor sets follow. The compute and graphics
    // sides are separate, and setting one leaves the other alone.
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Binds the device's view and sampler heaps unless this recording did already; for GUI
    // renderers that draw with their own descriptors from those heaps.
    void setDescriptorHeaps();

private:
    // The list stores no device pointer of its own; its queue has one.
    D3D12Device* device() const;
    bool readyToDraw(const char* call);
    void prepareFramebufferSamplePositions();
    // When a barrier decompresses a multisampled depth target, Direct3D needs the sample positions
    // it was rendered with to be in force, so they matter to barriers as well as to draws.
    void applySamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    const D3D12PipelineLayout* layoutOrNone(const char* call, const RenderPipelineLayout* layout);
    // One flag is enough for three kinds of pipeline, because Direct3D gives ray tracing no root
    // arguments of its own: it reads those of the compute side.
    void pushConstants(const char* call, bool compute, uint32_t rangeIndex, const void* data, uint32_t offset,
                       uint32_t size);
    void bindDescriptorSet(const char* call, bool compute, RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    // Ray tracing pipelines are state objects, which Direct3D binds through
    // ID3D12GraphicsCommandList4, so this needs a d3d4 that is not null.
    void setRaytracingPipeline(const D3D12Pipeline* pipeline);

    // Borrowed, so the framebuffer must stay alive for as long as the recording may look at it.
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool framebufferSamplePositionsApplied = false;
    // Differs from executable, which also needs an end that succeeded.
    bool open = false;
    const D3D12PipelineLayout* activeComputeLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    // A Direct3D list has one current pipeline. Binding a ray tracing state object displaces a
    // compute or graphics pipeline and the reverse, so these two flags and activeGraphicsPipeline
    // describe the same slot.
    bool computePipelineSet = false;
    bool raytracingPipelineSet = false;
    bool descriptorHeapsSet = false;
    // Matches the topology of a freshly reset list, so the first real topology counts as a change.
    D3D_PRIMITIVE_TOPOLOGY activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // Direct3D also starts a recording with reference 0. A first pipeline that wants 0 needs no
    // call, one that wants 5 does, and a return to 0 after that is a change again.
    uint32_t activeStencilReference = 0;
    bool customSamplePositionsSet = false;
};

} // namespace rhi
