#pragma once

// The render hardware interface: abstract objects that each graphics backend implements.
// Every create operation returns an owned object; objects keep plain pointers to what made
// them, so children are destroyed before their parents.
//
// Failures follow one rule for every object, so that a caller never has to look behind one:
// - A create operation returns null when its graphics-API call failed or when the device
//   cannot take its description (a buffer of 0 bytes, a texture beyond the device's size
//   limits, a part such as a shader or an attachment that is null), and writes one line to
//   standard error that names the call and its result ("vkCreateImageView failed with error
//   code 0x...", "createTexture refused: ..."). It never returns an object without its
//   native object.
// - Recording, descriptor and copy operations given null where they need an object (a
//   buffer, texture, pipeline, layout, set, pool or framebuffer; a draw without a framebuffer
//   or pipeline) record nothing and write one line ("copyBuffer skipped: no source
//   buffer."); they never crash. A null framebuffer, pipeline or layout also unbinds the one
//   bound before, so that later draws are skipped rather than drawn into the wrong target.
//   Where an operation states what null means (setIndexBuffer, setVertexBuffers without
//   views), it means that, silently.
// - executeCommandLists and waitForCommandFence return what became of the work: FAILED when
//   nothing was submitted (a later wait for its fence returns at once, FAILED too) and
//   DEVICE_LOST once the device is lost, for every later submission and wait as well. The
//   renderer stops drawing on DEVICE_LOST; FAILED frames are lost, the next ones may work.
// - Each failure writes its own line where it happens; callers add none.
//
// Threads: a device's create operations other than createCommandQueue, the destruction of
// what they made, and map and unmap of different buffers may run on several threads at once.
// Command queues are made and destroyed by one thread at a time; one command list, descriptor
// set or buffer is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rhi/render_command_records.h"
#include "rhi/render_format.h"
#include "rhi/render_pipeline_records.h"
#include "rhi/render_records.h"

namespace rhi {

struct RenderBufferFormattedView {
    virtual ~RenderBufferFormattedView() = default;
};

// createBufferFormattedView returns null, with a line, when the view cannot be made.
struct RenderBuffer {
    virtual ~RenderBuffer() = default;
    // A CPU pointer to the buffer's bytes, or null with a line when its memory is not
    // reachable by the CPU (a DEFAULT buffer on a device with separate video memory).
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
};

struct RenderTextureView {
    virtual ~RenderTextureView() = default;
};

// createTextureView returns null, with a line, when the view cannot be made.
struct RenderTexture {
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
};

struct RenderAccelerationStructure {
    virtual ~RenderAccelerationStructure() = default;
};

// Each setter writes one descriptor; given a null object, or an index beyond the set's
// descriptors, it writes nothing and one line.
struct RenderDescriptorSet {
    virtual ~RenderDescriptorSet() = default;
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

struct RenderShader {
    virtual ~RenderShader() = default;
    virtual void setName(const std::string& name) = 0;
};

struct RenderSampler {
    virtual ~RenderSampler() = default;
};

struct RenderPipeline {
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) const = 0;
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

struct RenderPipelineLayout {
    virtual ~RenderPipelineLayout() = default;
};

struct RenderCommandFence {
    virtual ~RenderCommandFence() = default;
};

struct RenderCommandSemaphore {
    virtual ~RenderCommandSemaphore() = default;
};

struct RenderFramebuffer {
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

struct RenderQueryPool {
    virtual ~RenderQueryPool() = default;
    virtual void queryResults() = 0;
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

// Recording operations given null where they need an object, or a draw, clear or dispatch
// without what it needs bound, record nothing and write one line (see the top of this file).
// A list whose begin or end failed is refused by executeCommandLists.
struct RenderCommandList {
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                          uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                          uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                         uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                          uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                            uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                            const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                  uint64_t size) = 0;
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                   const RenderTextureCopyLocation& srcLocation, uint32_t dstX = 0, uint32_t dstY = 0,
                                   uint32_t dstZ = 0, const RenderBox* srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect,
                                      RenderResolveMode resolveMode) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
    virtual void discardTexture(const RenderTexture* texture) = 0;
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
};

// present, resize and acquireTexture return false on failure (also on a lost device); the
// swap chain is then empty or out of date until a resize succeeds.
struct RenderSwapChain {
    virtual ~RenderSwapChain() = default;
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

struct RenderCommandQueue {
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    // Null, with a line, when the window cannot be presented to.
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // One submission. FAILED, with a line, when it was not made: a list, semaphore or fence is
    // null, a list was not ended without error, or the driver refused it; the fence is then
    // not signalled and a wait for it returns at once. DEVICE_LOST once the device is lost.
    virtual RenderQueueResult executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                                  RenderCommandSemaphore** waitSemaphores = nullptr,
                                                  uint32_t waitSemaphoreCount = 0,
                                                  RenderCommandSemaphore** signalSemaphores = nullptr,
                                                  uint32_t signalSemaphoreCount = 0,
                                                  RenderCommandFence* signalFence = nullptr) = 0;
    // Blocks until the work of the fence's last submission is done and leaves the fence ready
    // for the next one. Returns at once, FAILED with a line, when no submission with the fence
    // is pending (its submission failed); DEVICE_LOST once the device is lost.
    virtual RenderQueueResult waitForCommandFence(RenderCommandFence* fence) = 0;
};

struct RenderPool {
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

// Every create returns null with a line on failure (see the top of this file).
struct RenderDevice {
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                        const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                        bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool reservedQueryA() const = 0;
    virtual bool reservedQueryB() const = 0;
};

struct RenderInterface {
    virtual ~RenderInterface() = default;
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = std::string()) = 0;
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

// The Vulkan backend; null when no Vulkan instance could be made.
std::unique_ptr<RenderInterface> createVulkanInterface();

} // namespace rhi
