/*
 * Turns render-interface calls into log entries and plain host objects that a test can inspect.
 * Command-list methods go through record, which appends an entry under the device's lock and
 * returns a reference that the method then fills with its arguments; the queue builds whole
 * entries and appends them itself. An entry is logged when its call is made, so a list's commands
 * stand in the log before the execute that submits them, and stand there even if nothing submits
 * them. Textures, buffers and framebuffers also enter the device's live lists on creation and
 * leave them in their destructors, so the device must outlive them.
 */
#include "tests/support/recording_rhi/recording_device.h"

#include <algorithm>

namespace rhi_test {

namespace {

// Holds only the caller's code pointer, which pipelines copy in turn. The bytes themselves are not
// copied, so they must stay alive for as long as a test wants to read them through a pipeline.
struct RecordingShader : rhi::RenderShader {
    void setName(const std::string&) override {}
    const void* code = nullptr;
};
// This type and the four after it carry no state. Their one use is identity: the log stores the
// address of a layout or fence, and a test compares it with the pointer it holds.
struct RecordingSampler : rhi::RenderSampler {};
struct RecordingPipelineLayout : rhi::RenderPipelineLayout {};
struct RecordingFence : rhi::RenderCommandFence {};
struct RecordingSemaphore : rhi::RenderCommandSemaphore {};
struct RecordingAccelerationStructure : rhi::RenderAccelerationStructure {};

// Results start at zero and stay so unless someone writes to the vector: queryResults does
// nothing, and the command list's writeTimestamp only logs its name. A pool of 4 queries reports a
// count of 4 and four zeros.
struct RecordingQueryPool : rhi::RenderQueryPool {
    explicit RecordingQueryPool(uint32_t count) : results(count, 0) {}
    void queryResults() override {}
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
    std::vector<uint64_t> results;
};

// Unlike command lists, the queue fills an entry completely before appending it, so its entries
// are never seen half written. It holds the device by reference and must not be used after the
// device is gone.
class RecordingQueue : public rhi::RenderCommandQueue {
public:
    explicit RecordingQueue(RecordingDevice& device) : device(device) {}

    // Command lists are not subject to refuseCreates: this succeeds even while the device's own
    // creates return null.
    std::unique_ptr<rhi::RenderCommandList> createCommandList() override {
        return std::make_unique<RecordingCommandList>(device);
    }
    // There is no window to present to, so callers get null whatever the description says.
    std::unique_ptr<rhi::RenderSwapChain> createSwapChain(const rhi::RenderSwapChainDesc&) override { return nullptr; }
    rhi::RenderQueueResult executeCommandLists(const rhi::RenderCommandList** lists, uint32_t count,
                                               rhi::RenderCommandSemaphore**, uint32_t, rhi::RenderCommandSemaphore**,
                                               uint32_t, rhi::RenderCommandFence* fence) override {
        RecordedCall call;
        call.op = "execute";
        // Only the first list is kept by pointer; the number submitted goes in x. Submitting three
        // lists gives object = lists[0] and x = 3, and an empty submission gives a null object and
        // x = 0.
        call.object = count > 0 ? lists[0] : nullptr;
        // Here source is the fence to signal, not the recording list as in most command-list
        // entries. It matches the object of a later "wait" entry on the same fence, which lets a
        // test pair the two. The semaphores are not recorded.
        call.source = fence;
        call.x = count;
        device.append(std::move(call));
        return rhi::RenderQueueResult::SUCCESS;
    }
    // Work "completes" when it is submitted, so a wait returns at once.
    rhi::RenderQueueResult waitForCommandFence(rhi::RenderCommandFence* fence) override {
        RecordedCall call;
        call.op = "wait";
        // The entry's place in the log is what matters: it shows whether the wait came after the
        // execute that carries the same fence.
        call.object = fence;
        device.append(std::move(call));
        return rhi::RenderQueueResult::SUCCESS;
    }

private:
    RecordingDevice& device;
};

// Forwards to the device, so pooled resources obey refuseCreates and appear in the same live lists
// as the others. They refer to the device and not to the pool, so they may outlive the pool.
class RecordingPool : public rhi::RenderPool {
public:
    explicit RecordingPool(RecordingDevice& device) : device(device) {}
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& desc) override {
        return device.createBuffer(desc);
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& desc) override {
        return device.createTexture(desc);
    }

private:
    RecordingDevice& device;
};

} // namespace

// The destructor body runs before the members are destroyed, so an object leaves its live list
// while its description is still intact. It calls into the device, which therefore has to be alive
// at this point.
RecordingTexture::~RecordingTexture() { device.gone(device.textures, static_cast<const RecordingTexture*>(this)); }
RecordingBuffer::~RecordingBuffer() { device.gone(device.buffers, static_cast<const RecordingBuffer*>(this)); }
RecordingFramebuffer::~RecordingFramebuffer() {
    device.gone(device.framebuffers, static_cast<const RecordingFramebuffer*>(this));
}

std::unique_ptr<rhi::RenderTextureView>
RecordingTexture::createTextureView(const rhi::RenderTextureViewDesc& viewDesc) {
    if (device.refuseCreates) {
        return nullptr;
    }
    auto view = std::make_unique<RecordingTextureView>();
    // The view points back at its texture without owning it, so the pointer is good only while the
    // texture lives. Creating a view adds nothing to the log.
    view->texture = this;
    view->desc = viewDesc;
    return view;
}

std::unique_ptr<rhi::RenderBufferFormattedView> RecordingBuffer::createBufferFormattedView(rhi::RenderFormat format) {
    if (device.refuseCreates) {
        return nullptr;
    }
    auto view = std::make_unique<RecordingBufferFormattedView>();
    view->buffer = this;
    view->format = format;
    return view;
}

void RecordingDescriptorSet::setBuffer(uint32_t index, const rhi::RenderBuffer* buffer, uint64_t,
                                       const rhi::RenderBufferStructuredView*,
                                       const rhi::RenderBufferFormattedView* formattedView) {
    // Starting from a fresh binding and replacing the whole slot clears whatever was there: a
    // texture bound earlier at this index does not linger beside the buffer. The buffer's size and
    // structured view are dropped.
    RecordedBinding binding;
    binding.buffer = buffer;
    binding.formattedView = formattedView;
    bindings[index] = binding;
}

void RecordingDescriptorSet::setTexture(uint32_t index, const rhi::RenderTexture* texture,
                                        rhi::RenderTextureLayout layout, const rhi::RenderTextureView* view) {
    // Also replaces the whole slot, so a buffer and its formatted view left from an earlier bind
    // read as null afterwards.
    RecordedBinding binding;
    binding.texture = texture;
    binding.layout = layout;
    binding.textureView = view;
    bindings[index] = binding;
}

// Starts the entry for every command-list method. The source is preset to this list, so entries of
// lists recorded in turns can be told apart; copies and resolves overwrite it with the resource
// they read from. Callers fill in the other fields after append has released the lock, so an entry
// is complete only once the recording method has returned.
RecordedCall& RecordingCommandList::record(const char* op) {
    RecordedCall call;
    call.op = op;
    call.source = this;
    return device.append(std::move(call));
}

RecordedCall& RecordingCommandList::recordPushConstants(const char* op, uint32_t rangeIndex, const void* data,
                                                       uint32_t offset, uint32_t size) {
    RecordedCall& call = record(op);
    call.index = rangeIndex;
    call.offset = offset;
    call.size = size;
    // A size of 0 pushes the whole range, whose length only the pipeline layout knows: no
    // bytes are kept then.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied now, as the caller's block may be gone by the time a test looks. They
    // start at data itself and are not shifted by the offset: 16 bytes pushed at offset 32 give
    // data.size() = 16 and offset = 32.
    call.data.assign(bytes, bytes + size);
    return call;
}

void RecordingCommandList::begin() { record("begin").object = this; }
void RecordingCommandList::end() { record("end").object = this; }

void RecordingCommandList::barriers(rhi::RenderBarrierStages stages, const rhi::RenderBufferBarrier* bufferBarriers,
                                    uint32_t bufferCount, const rhi::RenderTextureBarrier* textureBarriers,
                                    uint32_t textureCount) {
    RecordedCall& call = record("barriers");
    call.stages = stages;
    // Both arrays are copied into the entry, so the caller may build them on its stack. The
    // resources the barriers name are still referred to, not kept alive.
    call.bufferBarriers.assign(bufferBarriers, bufferBarriers + bufferCount);
    call.textureBarriers.assign(textureBarriers, textureBarriers + textureCount);
}

void RecordingCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    RecordedCall& call = record("dispatch");
    call.x = x;
    call.y = y;
    call.z = z;
}

void RecordingCommandList::traceRays(uint32_t x, uint32_t y, uint32_t z, rhi::RenderBufferReference,
                                     const rhi::RenderShaderBindingGroupsInfo&) {
    RecordedCall& call = record("traceRays");
    call.x = x;
    call.y = y;
    call.z = z;
}

// Only the two counts are kept; the start vertex and start instance are ignored, so draws that
// differ only in those look the same in the log.
void RecordingCommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t, uint32_t) {
    RecordedCall& call = record("drawInstanced");
    call.x = vertexCount;
    call.y = instanceCount;
}

void RecordingCommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t, int32_t,
                                                uint32_t) {
    RecordedCall& call = record("drawIndexedInstanced");
    call.x = indexCount;
    call.y = instanceCount;
}

void RecordingCommandList::setPipeline(const rhi::RenderPipeline* pipeline) { record("setPipeline").object = pipeline; }

void RecordingCommandList::setComputePipelineLayout(const rhi::RenderPipelineLayout* layout) {
    record("setComputePipelineLayout").object = layout;
}

void RecordingCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    recordPushConstants("setComputePushConstants", rangeIndex, data, offset, size).graphics = false;
}

void RecordingCommandList::setComputeDescriptorSet(rhi::RenderDescriptorSet* set, uint32_t setIndex) {
    RecordedCall& call = record("setComputeDescriptorSet");
    call.object = set;
    call.index = setIndex;
}

void RecordingCommandList::setGraphicsPipelineLayout(const rhi::RenderPipelineLayout* layout) {
    record("setGraphicsPipelineLayout").object = layout;
}

void RecordingCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                    uint32_t size) {
    recordPushConstants("setGraphicsPushConstants", rangeIndex, data, offset, size).graphics = true;
}

void RecordingCommandList::setGraphicsDescriptorSet(rhi::RenderDescriptorSet* set, uint32_t setIndex) {
    RecordedCall& call = record("setGraphicsDescriptorSet");
    call.object = set;
    call.index = setIndex;
    // Marks the set as bound for graphics. Compute and ray tracing sets leave the flag at its
    // default of false and are told apart by op.
    call.graphics = true;
}

void RecordingCommandList::setGraphicsRootDescriptor(rhi::RenderBufferReference reference, uint32_t index) {
    RecordedCall& call = record("setGraphicsRootDescriptor");
    call.object = reference.ref;
    call.offset = reference.offset;
    call.index = index;
}

void RecordingCommandList::setRaytracingPipelineLayout(const rhi::RenderPipelineLayout* layout) {
    record("setRaytracingPipelineLayout").object = layout;
}

// Keeps the range index alone. Unlike the compute and graphics versions, it stores no bytes,
// offset or size, so pushed() on this entry returns a value-initialised record.
void RecordingCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void*, uint32_t, uint32_t) {
    record("setRaytracingPushConstants").index = rangeIndex;
}

void RecordingCommandList::setRaytracingDescriptorSet(rhi::RenderDescriptorSet* set, uint32_t setIndex) {
    RecordedCall& call = record("setRaytracingDescriptorSet");
    call.object = set;
    call.index = setIndex;
}

void RecordingCommandList::setIndexBuffer(const rhi::RenderIndexBufferView* view) {
    // A null view is accepted and recorded as a null object. Otherwise the entry holds the buffer,
    // without its offset or the index format.
    record("setIndexBuffer").object = view != nullptr ? view->buffer.ref : nullptr;
}

// Records which slots are touched and not which buffers: binding two views from slot 1 gives index
// = 1 and x = 2.
void RecordingCommandList::setVertexBuffers(uint32_t startSlot, const rhi::RenderVertexBufferView*, uint32_t viewCount,
                                            const rhi::RenderInputSlot*) {
    RecordedCall& call = record("setVertexBuffers");
    call.index = startSlot;
    call.x = viewCount;
}

void RecordingCommandList::setViewports(const rhi::RenderViewport* viewports, uint32_t count) {
    record("setViewports").viewports.assign(viewports, viewports + count);
}

void RecordingCommandList::setScissors(const rhi::RenderRect* rects, uint32_t count) {
    record("setScissors").rects.assign(rects, rects + count);
}

void RecordingCommandList::setFramebuffer(const rhi::RenderFramebuffer* framebuffer) {
    record("setFramebuffer").object = framebuffer;
}

void RecordingCommandList::setDepthBias(float, float, float) { record("setDepthBias"); }

void RecordingCommandList::clearColor(uint32_t attachment, rhi::RenderColor color, const rhi::RenderRect* rects,
                                      uint32_t count) {
    RecordedCall& call = record("clearColor");
    call.index = attachment;
    call.color = color;
    call.rects.assign(rects, rects + count);
}

// Shares the general-purpose fields: x and y are the depth and stencil switches, z is the stencil
// value. Clearing only depth to 1.0 with stencil 0 gives x = 1, y = 0, z = 0 and depth = 1.0. With
// a count of 0, rects stays empty.
void RecordingCommandList::clearDepth(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                                      const rhi::RenderRect* rects, uint32_t count) {
    RecordedCall& call = record("clearDepth");
    call.x = clearDepth ? 1 : 0;
    call.y = clearStencil ? 1 : 0;
    call.z = stencil;
    call.depth = depth;
    call.rects.assign(rects, rects + count);
}

void RecordingCommandList::copyBufferRegion(rhi::RenderBufferReference dst, rhi::RenderBufferReference src,
                                            uint64_t size) {
    RecordedCall& call = record("copyBufferRegion");
    call.object = dst.ref;
    call.offset = dst.offset;
    call.source = src.ref;
    call.sourceOffset = src.offset;
    call.size = size;
}

void RecordingCommandList::copyTextureRegion(const rhi::RenderTextureCopyLocation& dst,
                                             const rhi::RenderTextureCopyLocation& src, uint32_t dstX, uint32_t dstY,
                                             uint32_t dstZ, const rhi::RenderBox*) {
    RecordedCall& call = record("copyTextureRegion");
    // A location names either a texture or a buffer, and the texture wins if it is set. The cast
    // to const void* gives both branches of the conditional a common type. An upload thus has a
    // texture as object and a buffer as source. The source box is not recorded.
    call.object = dst.texture != nullptr ? static_cast<const void*>(dst.texture) : dst.buffer;
    call.source = src.texture != nullptr ? static_cast<const void*>(src.texture) : src.buffer;
    call.x = dstX;
    call.y = dstY;
    call.z = dstZ;
}

void RecordingCommandList::copyBuffer(const rhi::RenderBuffer* dst, const rhi::RenderBuffer* src) {
    RecordedCall& call = record("copyBuffer");
    call.object = dst;
    call.source = src;
}

void RecordingCommandList::copyTexture(const rhi::RenderTexture* dst, const rhi::RenderTexture* src) {
    RecordedCall& call = record("copyTexture");
    call.object = dst;
    call.source = src;
}

void RecordingCommandList::resolveTexture(const rhi::RenderTexture* dst, const rhi::RenderTexture* src) {
    RecordedCall& call = record("resolveTexture");
    call.object = dst;
    call.source = src;
}

void RecordingCommandList::resolveTextureRegion(const rhi::RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                                                const rhi::RenderTexture* src, const rhi::RenderRect* srcRect,
                                                rhi::RenderResolveMode mode) {
    RecordedCall& call = record("resolveTextureRegion");
    call.object = dst;
    call.source = src;
    call.x = dstX;
    call.y = dstY;
    call.z = uint32_t(mode);
    // An absent source rectangle leaves rects empty, which keeps it distinct from a rectangle that
    // was given.
    if (srcRect != nullptr) {
        call.rects.push_back(*srcRect);
    }
}

// Acceleration-structure builds leave only their op in the log, with the list as source; a test
// can check that and when they happened, but not their inputs.
void RecordingCommandList::buildBottomLevelAS(const rhi::RenderAccelerationStructure*, rhi::RenderBufferReference,
                                              const rhi::RenderBottomLevelASBuildInfo&) {
    record("buildBottomLevelAS");
}

void RecordingCommandList::buildTopLevelAS(const rhi::RenderAccelerationStructure*, rhi::RenderBufferReference,
                                           rhi::RenderBufferReference, const rhi::RenderTopLevelASBuildInfo&) {
    record("buildTopLevelAS");
}

void RecordingCommandList::discardTexture(const rhi::RenderTexture* texture) {
    record("discardTexture").object = texture;
}
void RecordingCommandList::resetQueryPool(const rhi::RenderQueryPool*, uint32_t, uint32_t) { record("resetQueryPool"); }
void RecordingCommandList::writeTimestamp(const rhi::RenderQueryPool*, uint32_t) { record("writeTimestamp"); }

// The same name is listed by RecordingInterface::deviceNames, so code that matches a device to its
// listed name finds it.
RecordingDevice::RecordingDevice() { description.name = "Recording device"; }

RecordingDevice::~RecordingDevice() = default;

std::unique_ptr<rhi::RenderDescriptorSet>
RecordingDevice::createDescriptorSet(const rhi::RenderDescriptorSetDesc& desc) {
    if (refuseCreates) {
        return nullptr;
    }
    auto set = std::make_unique<RecordingDescriptorSet>();
    // Copies the ranges, since the description only points at the caller's array. Bindings start
    // empty, and an index appears in the map only after setBuffer or setTexture is called for it.
    set->ranges.assign(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount);
    return set;
}

// The lock covers the insertion only. Handing out a reference beyond it works because push_back on
// a deque does not move existing elements; a vector would move them when it grows and leave the
// callers of record with dangling references.
RecordedCall& RecordingDevice::append(RecordedCall call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
    return calls.back();
}

bool RecordingDevice::refuses(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex);
    // Incrementing before the lookup makes the first create number 1, and refused creates are
    // counted too. With {"pipeline", 2} in refusedCreates, the first pipeline is made, the second
    // is null and the third is made again. Compute and graphics pipelines share that one count.
    const uint32_t number = ++createCounts[kind];
    return refuseCreates || refusedCreates.count({kind, number}) != 0;
}

std::unique_ptr<rhi::RenderShader> RecordingDevice::createShader(const void* data, uint64_t, const char*,
                                                                 rhi::RenderShaderFormat) {
    if (refuses("shader")) {
        return nullptr;
    }
    auto shader = std::make_unique<RecordingShader>();
    shader->code = data;
    return shader;
}

std::unique_ptr<rhi::RenderSampler> RecordingDevice::createSampler(const rhi::RenderSamplerDesc&) {
    return refuses("sampler") ? nullptr : std::make_unique<RecordingSampler>();
}

std::unique_ptr<rhi::RenderPipeline>
RecordingDevice::createComputePipeline(const rhi::RenderComputePipelineDesc& desc) {
    if (refuses("pipeline")) {
        return nullptr;
    }
    auto pipeline = std::make_unique<RecordingPipeline>();
    pipeline->computeDesc = desc;
    // The code pointer is taken out now because the shader may be destroyed once the pipeline
    // exists. A description with no compute shader gives null.
    pipeline->code =
        desc.computeShader != nullptr ? static_cast<const RecordingShader*>(desc.computeShader)->code : nullptr;
    return pipeline;
}

std::unique_ptr<rhi::RenderPipeline>
RecordingDevice::createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc& desc) {
    if (refuses("pipeline")) {
        return nullptr;
    }
    auto pipeline = std::make_unique<RecordingPipeline>();
    // Tells a reader which of the two descriptions is filled in; the other keeps its defaults.
    pipeline->graphics = true;
    pipeline->graphicsDesc = desc;
    // The pixel shader's code stands for the whole pipeline, so a pipeline without one, such as a
    // depth-only pass, has null code even though it has a vertex shader.
    pipeline->code =
        desc.pixelShader != nullptr ? static_cast<const RecordingShader*>(desc.pixelShader)->code : nullptr;
    return pipeline;
}

// Goes by refuseCreates alone and does not advance the "pipeline" count, so numbers in
// refusedCreates skip ray tracing pipelines. The result has default descriptions and null code.
std::unique_ptr<rhi::RenderPipeline> RecordingDevice::createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc&,
                                                                               const rhi::RenderPipeline*) {
    return refuseCreates ? nullptr : std::make_unique<RecordingPipeline>();
}

std::unique_ptr<rhi::RenderCommandQueue> RecordingDevice::createCommandQueue(rhi::RenderCommandListType) {
    return refuseCreates ? nullptr : std::make_unique<RecordingQueue>(*this);
}

std::unique_ptr<rhi::RenderBuffer> RecordingDevice::createBuffer(const rhi::RenderBufferDesc& desc) {
    if (refuseCreates) {
        return nullptr;
    }
    auto buffer = std::make_unique<RecordingBuffer>(*this);
    buffer->desc = desc;
    // Zero-filled host memory that map returns directly, so what a caller writes through the
    // mapping can be read from bytes afterwards. The vector must not be resized while a mapped
    // pointer is in use.
    buffer->bytes.assign(desc.size, 0);
    live(buffers, static_cast<const RecordingBuffer*>(buffer.get()));
    return buffer;
}

std::unique_ptr<rhi::RenderTexture> RecordingDevice::createTexture(const rhi::RenderTextureDesc& desc) {
    if (refuseCreates) {
        return nullptr;
    }
    auto texture = std::make_unique<RecordingTexture>(*this);
    texture->desc = desc;
    // The clear value is copied by value before the pointer is dropped below. hasClearValue keeps
    // the difference between none given and one that equals the defaults.
    if (desc.optimizedClearValue != nullptr) {
        texture->hasClearValue = true;
        texture->clearValue = *desc.optimizedClearValue;
    }
    // The description's pointer belongs to the caller and dies with its call.
    texture->desc.optimizedClearValue = nullptr;
    // Registered last, once the description is complete, so the live list never shows a
    // half-filled texture.
    live(textures, static_cast<const RecordingTexture*>(texture.get()));
    return texture;
}

std::unique_ptr<rhi::RenderAccelerationStructure> RecordingDevice::createAccelerationStructure(
    const rhi::RenderAccelerationStructureDesc&) {
    return refuseCreates ? nullptr : std::make_unique<RecordingAccelerationStructure>();
}

std::unique_ptr<rhi::RenderPool> RecordingDevice::createPool(const rhi::RenderPoolDesc&) {
    return refuseCreates ? nullptr : std::make_unique<RecordingPool>(*this);
}

std::unique_ptr<rhi::RenderPipelineLayout> RecordingDevice::createPipelineLayout(const rhi::RenderPipelineLayoutDesc&) {
    return refuses("pipelineLayout") ? nullptr : std::make_unique<RecordingPipelineLayout>();
}

std::unique_ptr<rhi::RenderCommandFence> RecordingDevice::createCommandFence() {
    return refuseCreates ? nullptr : std::make_unique<RecordingFence>();
}

std::unique_ptr<rhi::RenderCommandSemaphore> RecordingDevice::createCommandSemaphore() {
    return refuseCreates ? nullptr : std::make_unique<RecordingSemaphore>();
}

std::unique_ptr<rhi::RenderFramebuffer> RecordingDevice::createFramebuffer(const rhi::RenderFramebufferDesc& desc) {
    if (refuseCreates) {
        return nullptr;
    }
    auto framebuffer = std::make_unique<RecordingFramebuffer>(*this);
    framebuffer->colors.assign(desc.colorAttachments, desc.colorAttachments + desc.colorAttachmentsCount);
    framebuffer->depth = desc.depthAttachment;
    framebuffer->depthReadOnly = desc.depthAttachmentReadOnly;
    // The size comes from the first colour attachment, or from the depth attachment when there are
    // no colours. A depth-only framebuffer on a 1024 by 512 texture reports 1024 by 512; one with
    // no attachments stays 0 by 0. The cast in recorded requires attachments made by a recording
    // device.
    const rhi::RenderTexture* first = !framebuffer->colors.empty() ? framebuffer->colors[0] : desc.depthAttachment;
    if (first != nullptr) {
        framebuffer->width = recorded(first).desc.width;
        framebuffer->height = recorded(first).desc.height;
    }
    live(framebuffers, static_cast<const RecordingFramebuffer*>(framebuffer.get()));
    return framebuffer;
}

std::unique_ptr<rhi::RenderQueryPool> RecordingDevice::createQueryPool(uint32_t queryCount) {
    return refuseCreates ? nullptr : std::make_unique<RecordingQueryPool>(queryCount);
}

// Returns pointers into the log, not copies. They stay good while calls are appended but dangle
// once the log is cleared or the device destroyed. No lock is taken, so recording must have
// stopped.
std::vector<const RecordedCall*> RecordingDevice::callsOf(const std::string& op) const {
    std::vector<const RecordedCall*> found;
    for (const RecordedCall& call : calls) {
        if (call.op == op) {
            found.push_back(&call);
        }
    }
    return found;
}

// Copies the names, so the result, unlike that of callsOf, remains usable after the log is
// cleared. It also reads without the lock.
std::vector<std::string> RecordingDevice::ops() const {
    std::vector<std::string> names;
    names.reserve(calls.size());
    for (const RecordedCall& call : calls) {
        names.push_back(call.op);
    }
    return names;
}

} // namespace rhi_test
