// A render device for CPU tests: creates return host-backed objects that remember how they
// were made, buffers map to host memory, command lists append every call to one log shared
// with the queues, and fences are signalled at once. Nothing is drawn.
//
// Any number of threads may create, destroy and record at once (a texture cache's threads
// do): the log and the lists of live objects are changed under the device's mutex, and a call
// in the log stays where it is while others are appended. Tests read them once the threads
// are done.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rhi/render_interface.h"

namespace rhi_test {

// One call of a command list or a queue, in the order made. `op` is the method name
// ("dispatch", "setPipeline", "execute", "wait", ...); the other fields hold its arguments
// where that method has them.
struct RecordedCall {
    std::string op;
    const void* object = nullptr;  // pipeline, layout, set, framebuffer, destination
    const void* source = nullptr;  // source buffer or texture
    uint32_t index = 0;            // set index, push-constant range, attachment
    uint32_t x = 0, y = 0, z = 0;  // groups, vertex and instance counts, destination x and y
    uint64_t offset = 0, sourceOffset = 0, size = 0;
    std::vector<uint8_t> data;     // push-constant bytes
    rhi::RenderBarrierStages stages = 0;
    std::vector<rhi::RenderBufferBarrier> bufferBarriers;
    std::vector<rhi::RenderTextureBarrier> textureBarriers;
    std::vector<rhi::RenderViewport> viewports;
    std::vector<rhi::RenderRect> rects;
    rhi::RenderColor color;
    float depth = 0.0f;
    bool graphics = false;         // push constants and sets: graphics or compute

    // The pushed bytes as a record of the pipeline's push-constant layout.
    template <typename T>
    T pushed() const {
        T value{};
        std::memcpy(&value, data.data(), std::min(sizeof(T), data.size()));
        return value;
    }
};

class RecordingDevice;

struct RecordingTexture : rhi::RenderTexture {
    explicit RecordingTexture(RecordingDevice& device) : device(device) {}
    ~RecordingTexture() override;

    RecordingDevice& device;
    rhi::RenderTextureDesc desc;
    bool hasClearValue = false;
    rhi::RenderClearValue clearValue;
    std::string name;

    std::unique_ptr<rhi::RenderTextureView> createTextureView(const rhi::RenderTextureViewDesc& desc) override;
    void setName(const std::string& text) override { name = text; }
};

struct RecordingTextureView : rhi::RenderTextureView {
    const RecordingTexture* texture = nullptr;
    rhi::RenderTextureViewDesc desc;
};

struct RecordingBuffer : rhi::RenderBuffer {
    explicit RecordingBuffer(RecordingDevice& device) : device(device) {}
    ~RecordingBuffer() override;

    RecordingDevice& device;
    rhi::RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
    std::string name;

    void* map(uint32_t, const rhi::RenderRange*) override { return bytes.data(); }
    void unmap(uint32_t, const rhi::RenderRange*) override {}
    std::unique_ptr<rhi::RenderBufferFormattedView> createBufferFormattedView(rhi::RenderFormat format) override;
    void setName(const std::string& text) override { name = text; }
    uint64_t getDeviceAddress() const override { return 0; }
};

struct RecordingBufferFormattedView : rhi::RenderBufferFormattedView {
    const RecordingBuffer* buffer = nullptr;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
};

// What one descriptor of a set was last bound to.
struct RecordedBinding {
    const rhi::RenderTexture* texture = nullptr;
    rhi::RenderTextureLayout layout = rhi::RenderTextureLayout::UNKNOWN;
    const rhi::RenderTextureView* textureView = nullptr;
    const rhi::RenderBuffer* buffer = nullptr;
    const rhi::RenderBufferFormattedView* formattedView = nullptr;
};

struct RecordingDescriptorSet : rhi::RenderDescriptorSet {
    std::vector<rhi::RenderDescriptorRange> ranges;
    std::map<uint32_t, RecordedBinding> bindings;

    void setBuffer(uint32_t index, const rhi::RenderBuffer* buffer, uint64_t, const rhi::RenderBufferStructuredView*,
                   const rhi::RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t index, const rhi::RenderTexture* texture, rhi::RenderTextureLayout layout,
                    const rhi::RenderTextureView* view) override;
    void setSampler(uint32_t, const rhi::RenderSampler*) override {}
    void setAccelerationStructure(uint32_t, const rhi::RenderAccelerationStructure*) override {}
};

struct RecordingFramebuffer : rhi::RenderFramebuffer {
    explicit RecordingFramebuffer(RecordingDevice& device) : device(device) {}
    ~RecordingFramebuffer() override;

    RecordingDevice& device;
    std::vector<const rhi::RenderTexture*> colors;
    const rhi::RenderTexture* depth = nullptr;
    bool depthReadOnly = false;
    uint32_t width = 0, height = 0;

    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

// A pipeline with a copy of the description it was made from (its shader pointers are dead once
// the call returns; the shaders' code is kept instead).
struct RecordingPipeline : rhi::RenderPipeline {
    void setName(const std::string&) const override {}
    rhi::RenderPipelineProgram getProgram(const std::string&) const override { return {}; }

    bool graphics = false;
    rhi::RenderComputePipelineDesc computeDesc;
    rhi::RenderGraphicsPipelineDesc graphicsDesc;
    const void* code = nullptr;  // the compute or pixel shader's bytes, as given to createShader
};

class RecordingCommandList : public rhi::RenderCommandList {
public:
    explicit RecordingCommandList(RecordingDevice& device) : device(device) {}

    void begin() override;
    void end() override;
    void barriers(rhi::RenderBarrierStages stages, const rhi::RenderBufferBarrier* bufferBarriers, uint32_t bufferCount,
                  const rhi::RenderTextureBarrier* textureBarriers, uint32_t textureCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t, uint32_t, uint32_t, rhi::RenderBufferReference,
                   const rhi::RenderShaderBindingGroupsInfo&) override;
    void drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t, uint32_t) override;
    void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t, int32_t, uint32_t) override;
    void setPipeline(const rhi::RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const rhi::RenderPipelineLayout* layout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(rhi::RenderDescriptorSet* set, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const rhi::RenderPipelineLayout* layout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(rhi::RenderDescriptorSet* set, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(rhi::RenderBufferReference, uint32_t) override;
    void setRaytracingPipelineLayout(const rhi::RenderPipelineLayout*) override;
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override;
    void setRaytracingDescriptorSet(rhi::RenderDescriptorSet*, uint32_t) override;
    void setIndexBuffer(const rhi::RenderIndexBufferView*) override;
    void setVertexBuffers(uint32_t startSlot, const rhi::RenderVertexBufferView* views, uint32_t viewCount,
                          const rhi::RenderInputSlot*) override;
    void setViewports(const rhi::RenderViewport* viewports, uint32_t count) override;
    void setScissors(const rhi::RenderRect* rects, uint32_t count) override;
    void setFramebuffer(const rhi::RenderFramebuffer* framebuffer) override;
    void setDepthBias(float, float, float) override;
    void clearColor(uint32_t attachment, rhi::RenderColor color, const rhi::RenderRect* rects,
                    uint32_t count) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depth, uint32_t stencil, const rhi::RenderRect* rects,
                    uint32_t count) override;
    void copyBufferRegion(rhi::RenderBufferReference dst, rhi::RenderBufferReference src, uint64_t size) override;
    void copyTextureRegion(const rhi::RenderTextureCopyLocation& dst, const rhi::RenderTextureCopyLocation& src,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const rhi::RenderBox* srcBox) override;
    void copyBuffer(const rhi::RenderBuffer* dst, const rhi::RenderBuffer* src) override;
    void copyTexture(const rhi::RenderTexture* dst, const rhi::RenderTexture* src) override;
    void resolveTexture(const rhi::RenderTexture* dst, const rhi::RenderTexture* src) override;
    void resolveTextureRegion(const rhi::RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                              const rhi::RenderTexture* src, const rhi::RenderRect* srcRect,
                              rhi::RenderResolveMode mode) override;
    void buildBottomLevelAS(const rhi::RenderAccelerationStructure*, rhi::RenderBufferReference,
                            const rhi::RenderBottomLevelASBuildInfo&) override;
    void buildTopLevelAS(const rhi::RenderAccelerationStructure*, rhi::RenderBufferReference,
                         rhi::RenderBufferReference, const rhi::RenderTopLevelASBuildInfo&) override;
    void discardTexture(const rhi::RenderTexture* texture) override;
    void resetQueryPool(const rhi::RenderQueryPool*, uint32_t, uint32_t) override;
    void writeTimestamp(const rhi::RenderQueryPool*, uint32_t) override;

private:
    RecordedCall& record(const char* op);
    RecordedCall& recordPushConstants(const char* op, uint32_t rangeIndex, const void* data, uint32_t offset,
                                      uint32_t size);

    RecordingDevice& device;
};

class RecordingDevice : public rhi::RenderDevice {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    std::unique_ptr<rhi::RenderDescriptorSet> createDescriptorSet(const rhi::RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<rhi::RenderShader> createShader(const void*, uint64_t, const char*,
                                                    rhi::RenderShaderFormat) override;
    std::unique_ptr<rhi::RenderSampler> createSampler(const rhi::RenderSamplerDesc&) override;
    std::unique_ptr<rhi::RenderPipeline> createComputePipeline(const rhi::RenderComputePipelineDesc&) override;
    std::unique_ptr<rhi::RenderPipeline> createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc&) override;
    std::unique_ptr<rhi::RenderPipeline> createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc&,
                                                                  const rhi::RenderPipeline*) override;
    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType type) override;
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& desc) override;
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& desc) override;
    std::unique_ptr<rhi::RenderAccelerationStructure> createAccelerationStructure(
        const rhi::RenderAccelerationStructureDesc&) override;
    std::unique_ptr<rhi::RenderPool> createPool(const rhi::RenderPoolDesc& desc) override;
    std::unique_ptr<rhi::RenderPipelineLayout> createPipelineLayout(const rhi::RenderPipelineLayoutDesc&) override;
    std::unique_ptr<rhi::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<rhi::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<rhi::RenderFramebuffer> createFramebuffer(const rhi::RenderFramebufferDesc& desc) override;
    std::unique_ptr<rhi::RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(rhi::RenderBottomLevelASBuildInfo&, const rhi::RenderBottomLevelASMesh*, uint32_t,
                                   bool, bool) override {}
    void setTopLevelASBuildInfo(rhi::RenderTopLevelASBuildInfo&, const rhi::RenderTopLevelASInstance*, uint32_t,
                                bool, bool) override {}
    void setShaderBindingTableInfo(rhi::RenderShaderBindingTableInfo&, const rhi::RenderShaderBindingGroups&,
                                   const rhi::RenderPipeline*, rhi::RenderDescriptorSet**, uint32_t) override {}
    const rhi::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const rhi::RenderDeviceDescription& getDescription() const override { return description; }
    rhi::RenderSampleCounts getSampleCountsSupported(rhi::RenderFormat) const override { return 0x1 | 0x2 | 0x4 | 0x8; }
    bool reservedQueryA() const override { return false; }
    bool reservedQueryB() const override { return false; }

    // The calls of every command list and queue of this device, in order.
    std::deque<RecordedCall> calls;
    // The textures, buffers and framebuffers alive, in the order they were made.
    std::vector<const RecordingTexture*> textures;
    std::vector<const RecordingBuffer*> buffers;
    std::vector<const RecordingFramebuffer*> framebuffers;
    // Settable by tests.
    rhi::RenderDeviceCapabilities capabilities;
    rhi::RenderDeviceDescription description;
    // When set, every create returns null, as a device out of memory would.
    bool refuseCreates = false;
    // Single creates that return null: {kind, n} refuses the n-th create of that kind (counted
    // from 1 over the device's life). Kinds: "shader", "sampler", "pipelineLayout", "pipeline".
    std::set<std::pair<std::string, uint32_t>> refusedCreates;
    std::map<std::string, uint32_t> createCounts;

    // The calls whose op is `op`, in order.
    std::vector<const RecordedCall*> callsOf(const std::string& op) const;
    // The ops alone, in order: a compact picture of what was recorded.
    std::vector<std::string> ops() const;

    // Appends a call to the log; the reference stays valid while other threads append.
    RecordedCall& append(RecordedCall call);
    // Adds or removes a live object.
    template <typename T> void live(std::vector<const T*>& objects, const T* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.push_back(object);
    }
    template <typename T> void gone(std::vector<const T*>& objects, const T* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    }

private:
    // Counts a create of the kind and answers whether it is refused.
    bool refuses(const std::string& kind);

    mutable std::mutex mutex;
};

// An interface that makes recording devices and reports the capabilities a test sets (SPIR-V
// shaders unless changed).
class RecordingInterface : public rhi::RenderInterface {
public:
    RecordingInterface() { capabilities.shaderFormat = rhi::RenderShaderFormat::SPIRV; }

    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string&) override {
        return std::make_unique<RecordingDevice>();
    }
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const rhi::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    rhi::RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames = {"Recording device"};
};

// The recorded object behind an interface pointer made by a `RecordingDevice`.
inline const RecordingTexture& recorded(const rhi::RenderTexture* texture) {
    return *static_cast<const RecordingTexture*>(texture);
}
inline const RecordingBuffer& recorded(const rhi::RenderBuffer* buffer) {
    return *static_cast<const RecordingBuffer*>(buffer);
}
inline RecordingBuffer& recorded(rhi::RenderBuffer* buffer) { return *static_cast<RecordingBuffer*>(buffer); }
inline const RecordingDescriptorSet& recorded(const rhi::RenderDescriptorSet* set) {
    return *static_cast<const RecordingDescriptorSet*>(set);
}
inline const RecordingFramebuffer& recorded(const rhi::RenderFramebuffer* framebuffer) {
    return *static_cast<const RecordingFramebuffer*>(framebuffer);
}
inline const RecordingPipeline& recorded(const rhi::RenderPipeline* pipeline) {
    return *static_cast<const RecordingPipeline*>(pipeline);
}

} // namespace rhi_test
