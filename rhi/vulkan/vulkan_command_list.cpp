/*
 * Records Vulkan commands into one primary command buffer, which each list owns together with its
 * pool. Between begin() and end() the setters keep the framebuffer, pipelines and layouts as state
 * that later calls check, and a call whose state is missing is skipped with a printed line. Render
 * passes open late: a draw or clear opens one through checkActiveRenderPass(), while barriers,
 * dispatches, copies, resolves, builds and query resets close it first, since they are recorded
 * outside a pass. barriers() keeps the last stages and layout on the resource itself, and copies
 * and resolves read that layout.
 */
#include "rhi/vulkan/vulkan_command_list.h"

#include <algorithm>

#include "rhi/vulkan/vulkan_acceleration_structure.h"
#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_command_queue.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_descriptor_set.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_framebuffer.h"
#include "rhi/vulkan/vulkan_pipeline.h"
#include "rhi/vulkan/vulkan_pipeline_layout.h"
#include "rhi/vulkan/vulkan_query_pool.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

// Translates the interface's coarse stages into Vulkan's. The optional bits depend on the device's
// features because Vulkan refuses a stage whose feature is not enabled. COMPUTE | COPY without ray
// tracing gives compute shader, transfer and host; stages of 0 give 0, which barriers() makes up
// for with a stage of its own.
VkPipelineStageFlags vulkanBarrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags mask = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        // Indirect arguments, vertex fetch, both depth-test stages and colour output are all
        // included, so a single GRAPHICS barrier covers a resource however a draw uses it.
        mask |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        if (geometryShader) {
            mask |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        mask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing and acceleration-structure builds have no interface stage of their own here
        // and count as compute, so a barrier between a build and a trace names COMPUTE.
        if (raytracing) {
            mask |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                    VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage goes with copies so that CPU access to mapped upload and readback memory
        // is ordered along with the transfers.
        mask |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return mask;
}

// Gives the stages that a queue family with these capabilities may name in a barrier. barriers()
// masks with the result: a transfer-only family keeps TRANSFER and HOST but loses compute and
// drawing stages. TRANSFER is granted without testing a flag, as graphics and compute families can
// copy too.
VkPipelineStageFlags vulkanQueueFamilyStages(VkQueueFlags familyFlags) {
    constexpr VkPipelineStageFlags graphicsOnly =
        VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
        VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT | VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT |
        VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    constexpr VkPipelineStageFlags computeOnly = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                                 VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                                                 VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    VkPipelineStageFlags stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT |
                                  VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT |
                                  VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (familyFlags & VK_QUEUE_GRAPHICS_BIT) {
        // Indirect arguments are read by draws and by dispatches alike, so either capability
        // brings this stage.
        stages |= graphicsOnly | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
    }
    if (familyFlags & VK_QUEUE_COMPUTE_BIT) {
        stages |= computeOnly | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
    }
    return stages;
}

// Gives the bytes that one texel, or one block of a compressed format, takes in a copy's buffer.
// copyTextureRegion() uses it to turn a position in the footprint into a byte offset; a row of 100
// depth texels of the special case below takes 400 bytes.
uint32_t vulkanCopyTexelBytes(RenderFormat format) {
    // Vulkan copies one aspect at a time; the depth of D32_SFLOAT_S8_UINT is 4 bytes a texel.
    return format == RenderFormat::D32_FLOAT_S8X24_UINT ? 4 : renderFormatBlockSize(format);
}

namespace {

// Rounds up to a whole multiple: 10 with 4 gives 12, and 12 stays 12. A multiple of 0 or 1 returns
// the value as it is, which also keeps the division away from 0. The sum value + multiple - 1 must
// fit in 32 bits.
uint32_t roundUp(uint32_t value, uint32_t multiple) {
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}

// Names one mip level of one array layer for copies and resolves between images. The aspect is
// asked for with true, the same as in barriers(), unlike the buffer variant below.
VkImageSubresourceLayers layersOf(const VulkanTexture* texture, uint32_t mipLevel, uint32_t arrayIndex) {
    return {vulkanTextureAspect(texture->desc, true), mipLevel, arrayIndex, 1};
}

// A copy between a buffer and a texture moves one aspect: the depth of a depth-stencil texture.
VkImageSubresourceLayers bufferCopyLayersOf(const VulkanTexture* texture, uint32_t mipLevel, uint32_t arrayIndex) {
    return {vulkanTextureAspect(texture->desc, false), mipLevel, arrayIndex, 1};
}

// Each level halves the size, rounding down but not below 1: a 256 x 64 x 1 texture at level 7
// gives 2 x 1 x 1. Without the lower limit the small side would become 0, an extent Vulkan does
// not accept.
VkExtent3D mipExtent(const RenderTextureDesc& desc, uint32_t level) {
    return {std::max(desc.width >> level, 1u), std::max(desc.height >> level, 1u), std::max(desc.depth >> level, 1u)};
}

} // namespace

// The queue pointer has to be set before the body runs, because device() reads through it. The
// list makes a pool of its own, so recording it does not touch the pool of another list; Vulkan
// requires that a pool is used by one thread at a time.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* queue) : commandQueue(queue) {
    VulkanDevice* owner = device();
    // Fixed for the list's lifetime, since its command buffers can be submitted just to queues of
    // this family.
    familyStages = vulkanQueueFamilyStages(owner->queueFamilyFlags[queue->familyIndex]);
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // begin() resets the command buffer by itself rather than the whole pool, which Vulkan allows
    // only for pools made with this flag.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = queue->familyIndex;
    VkResult result = vkCreateCommandPool(owner->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateCommandPool", result);
        // Null tells the destructor that there is no pool to destroy; without a pool there is no
        // command buffer to allocate either.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    result = vkAllocateCommandBuffers(owner->vk, &allocateInfo, &commandBuffer);
    if (result != VK_SUCCESS) {
        printVulkanError("vkAllocateCommandBuffers", result);
        commandBuffer = VK_NULL_HANDLE;
    }
}

// The buffer goes back to its pool before the pool is destroyed. The device must have finished
// executing the list by now, and the queue must still exist, as the device is found through it.
VulkanCommandList::~VulkanCommandList() {
    VulkanDevice* owner = device();
    if (commandBuffer != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(owner->vk, commandPool, 1, &commandBuffer);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(owner->vk, commandPool, nullptr);
    }
}

VulkanDevice* VulkanCommandList::device() const {
    return commandQueue->device;
}

// Starts a recording with no pipeline bound and no pass open. A new command buffer inherits no
// bindings from the last one, so pipelines left over in these fields would let draws and
// dispatches through with nothing bound.
void VulkanCommandList::begin() {
    executable = false;
    // Cleared directly, not through endActiveRenderPass(): a recording given up before end() may
    // have left a pass open, and the reset below drops that pass along with its commands.
    activeRenderPass = VK_NULL_HANDLE;
    activeGraphicsPipeline = nullptr;
    activeComputePipeline = nullptr;
    activeRaytracingPipeline = nullptr;
    vkResetCommandBuffer(commandBuffer, 0);
    VkCommandBufferBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The recording is submitted once and then recorded anew; submitting it again needs another
    // begin().
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult result = vkBeginCommandBuffer(commandBuffer, &info);
    if (result != VK_SUCCESS) {
        printVulkanError("vkBeginCommandBuffer", result);
    }
}

// Closes the recording. An open render pass must be ended first, since Vulkan does not let a
// command buffer end inside one. The state is then dropped, so the next recording has to set its
// framebuffer, layouts and pipelines again.
void VulkanCommandList::end() {
    endActiveRenderPass();
    const VkResult result = vkEndCommandBuffer(commandBuffer);
    if (result != VK_SUCCESS) {
        printVulkanError("vkEndCommandBuffer", result);
        // Leaving here keeps executable at the false that begin() gave it, so a recording that
        // failed is not marked as ready.
        return;
    }
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    activeComputePipeline = nullptr;
    activeRaytracingPipeline = nullptr;
    executable = true;
}

// Opens the target framebuffer's render pass if none is open, so consecutive draws and clears
// share one pass and a framebuffer that is set but not used opens none. Callers check the
// framebuffer themselves: with none set this returns without a pass.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    // The area covers the whole framebuffer. No clear values are passed, so the render pass must
    // not have attachments that load by clearing; clears are recorded by clearColor() and
    // clearDepth().
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(commandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

// Does nothing when no pass is open, so callers need not check. The framebuffer stays set, and the
// next draw or clear opens a pass on it again.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(commandBuffer);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Records one pipeline barrier for all the given resources. The source stages are gathered from
// what each resource's previous barrier named, the destination stages come from the call, and both
// are cut down to what the queue family has. Each resource then remembers the new stages, and a
// texture its new layout, for the barrier after this one.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    endActiveRenderPass();
    const RenderDeviceCapabilities& capabilities = device()->capabilities;
    // Stages of other queue families (a resource last used for drawing, now copied on a
    // transfer-only family) are left out: a family may only name the stages it has.
    auto stageMask = [&](RenderBarrierStages barrierStages) {
        return vulkanBarrierStageMask(barrierStages, capabilities.geometryShader, capabilities.raytracing) &
               familyStages;
    };
    // Vulkan does not accept an empty stage mask here. GRAPHICS on a transfer-only family is
    // masked down to 0, and this bit keeps the mask valid; top of pipe does the same for the
    // source side, for instance for a buffer with no barrier before.
    const VkPipelineStageFlags dstStages = stageMask(stages) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    // The widest access on both sides: the interface passes stages and layouts but no kind of
    // access, so earlier writes are made visible to reads and writes alike.
    constexpr VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

    // Filled from the start and then tested for emptiness, so the scratch vector has to arrive
    // empty. The image barriers below use the same number with another element type, which makes
    // it a different vector.
    std::vector<VkBufferMemoryBarrier>& vkBufferBarriers = scratchVector<VkBufferMemoryBarrier, 70>();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        if (buffer == nullptr) {
            printSkipped("barriers", "a buffer barrier without a buffer");
            continue;
        }
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // Ignored on both sides means that no ownership moves between queue families; the barrier
        // just orders access.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        vkBufferBarriers.push_back(barrier);
        // The old stages must be read before the next line overwrites them. One source mask serves
        // the whole call, so if one buffer was last used by COMPUTE and another by COPY, both wait
        // for compute and transfer.
        srcStages |= stageMask(buffer->barrierStages);
        buffer->barrierStages = stages;
    }
    std::vector<VkImageMemoryBarrier>& vkImageBarriers = scratchVector<VkImageMemoryBarrier, 70>();
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        if (texture == nullptr) {
            printSkipped("barriers", "a texture barrier without a texture");
            continue;
        }
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // The old layout is the one tracked on the texture. Tracking happens while recording, not
        // while executing, so lists with barriers on the same texture must be submitted in the
        // order they were recorded.
        barrier.oldLayout = toVkImageLayout(texture->textureLayout);
        barrier.newLayout = toVkImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // All mip levels and array layers change together, which is why one layout per texture is
        // enough to track.
        barrier.subresourceRange = {vulkanTextureAspect(texture->desc, true), 0, texture->desc.mipLevels, 0,
                                    texture->desc.arraySize};
        vkImageBarriers.push_back(barrier);
        srcStages |= stageMask(texture->barrierStages);
        if (texture->acquiredFromSwapChain) {
            // The acquire semaphore is waited on at all commands; taking all commands as the
            // source chains this barrier, and its layout change, after that wait.
            srcStages |= VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
            // The wait on the acquire semaphore has to be chained once per acquired image; later
            // barriers go by the tracked stages again.
            texture->acquiredFromSwapChain = false;
        }
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    // Can still happen with counts above 0, when every entry was null and skipped.
    if (vkBufferBarriers.empty() && vkImageBarriers.empty()) {
        return;
    }
    vkCmdPipelineBarrier(commandBuffer, srcStages, dstStages, 0, 0, nullptr, uint32_t(vkBufferBarriers.size()),
                         vkBufferBarriers.data(), uint32_t(vkImageBarriers.size()), vkImageBarriers.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    if (activeComputePipeline == nullptr) {
        printSkipped("dispatch", "no compute pipeline");
        return;
    }
    // Dispatches may not run inside a render pass.
    endActiveRenderPass();
    vkCmdDispatch(commandBuffer, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

// Traces with the regions of a shader binding table. The groups hold offsets relative to the
// table, and the buffer reference gives the table's start; together they make the device addresses
// that Vulkan takes. The capability is tested first because the trace command belongs to an
// extension that a device without ray tracing does not offer.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groups) {
    if (!device()->capabilities.raytracing) {
        printSkipped("traceRays", "the device has no ray tracing");
        return;
    }
    if (activeRaytracingPipeline == nullptr || shaderBindingTable.ref == nullptr) {
        printSkipped("traceRays", activeRaytracingPipeline == nullptr ? "no ray-tracing pipeline"
                                                                      : "no shader binding table");
        return;
    }
    endActiveRenderPass();
    const VkDeviceAddress base = shaderBindingTable.ref->getDeviceAddress() + shaderBindingTable.offset;
    auto region = [&](const RenderShaderBindingGroupInfo& info, bool rayGen) {
        VkStridedDeviceAddressRegionKHR result = {};
        // The start index selects a record within the group: with offset 64, stride 32 and index 2
        // the region begins 128 bytes after the base. The cast makes the product 64 bits wide. An
        // empty group gets address 0, which stands for a group that is not there.
        result.deviceAddress = info.size != 0 ? base + info.offset + uint64_t(info.startIndex) * info.stride : 0;
        result.stride = info.stride;
        // Vulkan runs exactly one ray generation record and demands that this region's size equals
        // its stride; the other groups pass the size of their records.
        result.size = rayGen ? info.stride : info.size;
        return result;
    };
    const VkStridedDeviceAddressRegionKHR rayGen = region(groups.rayGen, true);
    const VkStridedDeviceAddressRegionKHR miss = region(groups.miss, false);
    const VkStridedDeviceAddressRegionKHR hitGroup = region(groups.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callable = region(groups.callable, false);
    vkCmdTraceRaysKHR(commandBuffer, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

// Shared check of both draw calls. The framebuffer is tested first, so its message is the one
// printed when both are missing.
bool VulkanCommandList::readyToDraw(const char* call) const {
    if (targetFramebuffer == nullptr) {
        printSkipped(call, "no framebuffer");
        return false;
    }
    if (activeGraphicsPipeline == nullptr) {
        printSkipped(call, "no graphics pipeline");
        return false;
    }
    return true;
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    if (!readyToDraw("drawInstanced")) {
        return;
    }
    // Comes after the check, so a skipped draw does not open a render pass.
    checkActiveRenderPass();
    vkCmdDraw(commandBuffer, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    if (!readyToDraw("drawIndexedInstanced")) {
        return;
    }
    // A barrier, copy or dispatch since the last draw has closed the pass; this opens it again.
    checkActiveRenderPass();
    vkCmdDrawIndexed(commandBuffer, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds a pipeline at the bind point of its type and remembers it for the checks in draws,
// dispatches and traces. The three kinds are independent, so setting a compute pipeline leaves the
// graphics pipeline bound. Layouts are set through their own calls and do not come from the
// pipeline.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    if (pipeline == nullptr) {
        // No pipeline of any kind stays bound: what follows is skipped rather than drawn with
        // the pipeline of an earlier call.
        printSkipped("setPipeline", "no pipeline");
        activeGraphicsPipeline = nullptr;
        activeComputePipeline = nullptr;
        activeRaytracingPipeline = nullptr;
        return;
    }
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    switch (vulkanPipeline->type) {
    case RenderPipelineType::COMPUTE:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
        activeComputePipeline = vulkanPipeline;
        break;
    case RenderPipelineType::GRAPHICS:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        activeGraphicsPipeline = vulkanPipeline;
        break;
    case RenderPipelineType::RAYTRACING:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        activeRaytracingPipeline = vulkanPipeline;
        break;
    default:
        break;
    }
}

// A null layout unbinds, with a line: later pushes and descriptor sets then skip instead of
// using an earlier layout.
static const VulkanPipelineLayout* layoutOrNone(const char* call, const RenderPipelineLayout* pipelineLayout) {
    if (pipelineLayout == nullptr) {
        printSkipped(call, "no pipeline layout");
    }
    return static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

// The layout is just remembered; no command is recorded until constants are pushed or a set is
// bound with it. The same holds for the graphics and ray-tracing layouts.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = layoutOrNone("setComputePipelineLayout", pipelineLayout);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = layoutOrNone("setGraphicsPipelineLayout", pipelineLayout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = layoutOrNone("setRaytracingPipelineLayout", pipelineLayout);
}

// Common path of the three push-constant setters. It looks the range up by its index in the
// layout, whose bounds are checked because the index comes from the caller, and reports problems
// under the name of the public call.
void VulkanCommandList::pushConstants(const char* call, const VulkanPipelineLayout* layout,
                                      VkShaderStageFlags stageMask, uint32_t rangeIndex, const void* data,
                                      uint32_t offset, uint32_t size) {
    if (layout == nullptr || data == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        printSkipped(call, layout == nullptr  ? "no pipeline layout"
                           : data == nullptr ? "no data"
                                             : "no such push-constant range in the layout");
        return;
    }
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // The caller's offset counts from the start of the range: in a range at 16, offset 8 with size
    // 4 writes bytes 24 to 27. A size of 0 pushes range.size bytes. The stages are narrowed to
    // those of the calling kind, and at least one must remain, as Vulkan takes no empty stage
    // mask.
    vkCmdPushConstants(commandBuffer, layout->vk, range.stageFlags & stageMask, range.offset + offset,
                       size != 0 ? size : range.size, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                uint32_t size) {
    pushConstants("setComputePushConstants", activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex,
                  data, offset, size);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants("setGraphicsPushConstants", activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex,
                  data, offset, size);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants("setRaytracingPushConstants", activeRaytracingPipelineLayout, 0x3F00, rangeIndex, data, offset,
                  size);
}

// Common path of the three descriptor-set setters. The bind point and the layout must belong to
// the same kind of pipeline, which is why each setter passes its own pair.
void VulkanCommandList::bindDescriptorSet(const char* call, VkPipelineBindPoint bindPoint,
                                          const VulkanPipelineLayout* layout, RenderDescriptorSet* descriptorSet,
                                          uint32_t setIndex) {
    if (layout == nullptr || descriptorSet == nullptr) {
        printSkipped(call, layout == nullptr ? "no pipeline layout" : "no descriptor set");
        return;
    }
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    // Binds one set and passes no dynamic offsets, so the set must not contain dynamic uniform or
    // storage buffers; Vulkan expects one offset for each of those.
    vkCmdBindDescriptorSets(commandBuffer, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setComputeDescriptorSet", VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout,
                      descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setGraphicsDescriptorSet", VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout,
                      descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet("setRaytracingDescriptorSet", VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR,
                      activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

// Binds the index buffer at the view's offset. A null view records nothing and leaves the earlier
// binding in place, unlike a null pipeline or framebuffer, which unbinds.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    VkIndexType indexType = VkIndexType(VulkanInvalidEnum);
    // The width of an index follows from the view's format: 4, 2 or 1 bytes. The 8-bit type comes
    // from an extension, so it needs a device that supports it.
    switch (view->format) {
    case RenderFormat::R32_UINT: indexType = VK_INDEX_TYPE_UINT32; break;
    case RenderFormat::R16_UINT: indexType = VK_INDEX_TYPE_UINT16; break;
    case RenderFormat::R8_UINT: indexType = VK_INDEX_TYPE_UINT8_EXT; break;
    default: break;
    }
    const auto* buffer = static_cast<const VulkanBuffer*>(view->buffer.ref);
    if (buffer == nullptr) {
        printSkipped("setIndexBuffer", "no index buffer");
        return;
    }
    vkCmdBindIndexBuffer(commandBuffer, buffer->vk, view->buffer.offset, indexType);
}

// Binds consecutive slots from startSlot: three views from slot 2 fill slots 2, 3 and 4. A view
// without a buffer still takes its place in the arrays, otherwise the views after it would slide
// into the wrong slots.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    VulkanDevice* owner = device();
    std::vector<VkBuffer>& buffers = scratchVector<VkBuffer, 71>();
    std::vector<VkDeviceSize>& offsets = scratchVector<VkDeviceSize, 71>();
    for (uint32_t i = 0; i < viewCount; i++) {
        const auto* buffer = static_cast<const VulkanBuffer*>(views[i].buffer.ref);
        VkBuffer handle = buffer != nullptr ? buffer->vk : VK_NULL_HANDLE;
        // Vulkan accepts a null vertex buffer only with the null-descriptor feature. On devices
        // without it, the device's stand-by buffer is bound to the slot instead, if there is one.
        if (handle == VK_NULL_HANDLE && !owner->nullDescriptorSupported && owner->nullBuffer != nullptr) {
            handle = owner->nullBuffer->vk;
        }
        buffers.push_back(handle);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(commandBuffer, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    if (count == 0) {
        return;
    }
    // The cast below reads the interface's viewports as Vulkan's. This checks the size alone, so
    // RenderViewport must also keep the order and types of VkViewport's fields.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport), "viewports pass through unchanged");
    vkCmdSetViewport(commandBuffer, 0, count, reinterpret_cast<const VkViewport*>(viewports));
}

// Sets the scissors from slot 0 on; a count of 0 leaves the earlier ones in force.
void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (count == 0) {
        return;
    }
    // Edges become a corner and a size: left 10, top 20, right 110, bottom 70 gives offset (10,
    // 20) and extent 100 x 50. Right and bottom must not lie before left and top, since a negative
    // difference would turn into a huge unsigned size.
    auto toRect = [](const RenderRect& rect) {
        return VkRect2D{{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
    };
    // A single rectangle needs no scratch vector.
    if (count == 1) {
        const VkRect2D rect = toRect(scissorRects[0]);
        vkCmdSetScissor(commandBuffer, 0, 1, &rect);
        return;
    }
    std::vector<VkRect2D>& rects = scratchVector<VkRect2D, 72>();
    for (uint32_t i = 0; i < count; i++) {
        rects.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(commandBuffer, 0, count, rects.data());
}

// The open pass belongs to the old framebuffer and must end before the target changes. Otherwise
// checkActiveRenderPass() would find a pass open and the next draws would still go to the old
// attachments. The new pass starts with the first draw or clear.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    if (framebuffer == nullptr) {
        // Unbound, so that later draws and clears are skipped instead of landing in the
        // framebuffer of an earlier call.
        printSkipped("setFramebuffer", "no framebuffer");
    }
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(commandBuffer, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// The clear rectangles of a call, or the whole framebuffer when there are none.
static const std::vector<VkClearRect>& clearRectangles(const RenderRect* clearRects, uint32_t clearRectsCount,
                                                       const VulkanFramebuffer* framebuffer) {
    // The result refers to scratch storage rather than to a copy, so callers use it up at once,
    // before another clear fills it again.
    std::vector<VkClearRect>& rects = scratchVector<VkClearRect, 73>();
    for (uint32_t i = 0; i < clearRectsCount; i++) {
        const RenderRect& rect = clearRects[i];
        // The last two values select layer 0 and a single layer; the rectangle is turned from
        // edges into corner and size as in setScissors().
        rects.push_back({{{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}},
                         0, 1});
    }
    if (rects.empty()) {
        rects.push_back({{{0, 0}, {framebuffer->getWidth(), framebuffer->getHeight()}}, 0, 1});
    }
    return rects;
}

// Clears within the render pass, so it needs a framebuffer but no pipeline, and it keeps its order
// with the draws around it. Passing no rectangles clears the whole framebuffer.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorAttachments.size()) {
        printSkipped("clearColor", targetFramebuffer == nullptr ? "no framebuffer"
                                                                : "no such colour attachment in the framebuffer");
        return;
    }
    // vkCmdClearAttachments works on the attachments of an open pass, so the pass is opened if
    // this clear comes before the first draw.
    checkActiveRenderPass();
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // An index into the colour attachments of the framebuffer, checked above against their number.
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    const std::vector<VkClearRect>& rects = clearRectangles(clearRects, clearRectsCount, targetFramebuffer);
    vkCmdClearAttachments(commandBuffer, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Clears depth, stencil or both within the render pass, with the same rectangle rule as
// clearColor().
void VulkanCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthAttachment == nullptr) {
        printSkipped("clearDepth", targetFramebuffer == nullptr ? "no framebuffer"
                                                                : "no depth attachment in the framebuffer");
        return;
    }
    // With neither requested the aspect mask would be 0, which Vulkan does not accept. Returning
    // here also avoids opening a pass for nothing.
    if (!clearDepth && !clearStencil) {
        return;
    }
    checkActiveRenderPass();
    VkClearAttachment attachment = {};
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    attachment.clearValue.depthStencil.depth = depthValue;
    attachment.clearValue.depthStencil.stencil = stencilValue;
    const std::vector<VkClearRect>& rects = clearRectangles(clearRects, clearRectsCount, targetFramebuffer);
    vkCmdClearAttachments(commandBuffer, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Copies size bytes between the offsets held in the two references. The destination comes first in
// this interface, while Vulkan's region and command take the source first, so the order switches
// below.
void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    const auto* dst = static_cast<const VulkanBuffer*>(dstBuffer.ref);
    const auto* src = static_cast<const VulkanBuffer*>(srcBuffer.ref);
    if (dst == nullptr || src == nullptr) {
        printSkipped("copyBufferRegion", dst == nullptr ? "no destination buffer" : "no source buffer");
        return;
    }
    if (size == 0) {
        return;  // nothing to copy, and Vulkan takes no empty region
    }
    endActiveRenderPass();
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(commandBuffer, src->vk, dst->vk, 1, &region);
}

// Copies between textures, or between a texture and a placed footprint in a buffer, in either
// direction. The location's type decides which of its two pointers counts. The textures must
// already be in a layout fit for copying, put there by barriers(), because the tracked layout is
// passed on as it is.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    const auto* dstTexture = static_cast<const VulkanTexture*>(dstLocation.texture);
    const auto* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
    const auto* dstBuffer = static_cast<const VulkanBuffer*>(dstLocation.buffer);
    const auto* srcBuffer = static_cast<const VulkanBuffer*>(srcLocation.buffer);
    const bool dstIsTexture = dstLocation.type == RenderTextureCopyType::SUBRESOURCE && dstTexture != nullptr;
    const bool srcIsTexture = srcLocation.type == RenderTextureCopyType::SUBRESOURCE && srcTexture != nullptr;
    const bool dstIsFootprint = dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT && dstBuffer != nullptr;
    const bool srcIsFootprint = srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT && srcBuffer != nullptr;
    // Allows three pairs: footprint to texture, texture to texture and texture to footprint. Two
    // footprints are refused, as that would be a plain buffer copy.
    if (!(dstIsTexture && (srcIsFootprint || srcIsTexture)) && !(dstIsFootprint && srcIsTexture)) {
        printSkipped("copyTextureRegion", "no texture and buffer or texture to copy between");
        return;
    }
    endActiveRenderPass();

    if (dstIsTexture && srcIsFootprint) {
        // Compressed formats are stored in blocks of 4 x 4 texels, and Vulkan wants the row length
        // and image height of the buffer in whole blocks, though still counted in texels.
        const uint32_t block = renderFormatIsBlockCompressed(dstTexture->desc.format) ? 4 : 1;
        const auto& footprint = srcLocation.placedFootprint;
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.offset;
        // A compressed row of 10 texels counts as 12; with a block of 1 the width is unchanged.
        region.bufferRowLength = roundUp(footprint.rowWidth, block);
        region.bufferImageHeight = roundUp(footprint.height, block);
        region.imageSubresource =
            bufferCopyLayersOf(dstTexture, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex);
        // The destination position applies to the image here; the footprint gives the place in the
        // buffer and the extent of the copy.
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        vkCmdCopyBufferToImage(commandBuffer, srcBuffer->vk, dstTexture->vk, toVkImageLayout(dstTexture->textureLayout),
                               1, &region);
        return;
    }
    // The check at the top leaves a texture as the only possible source for a footprint
    // destination.
    if (dstIsFootprint) {
        // Texture to buffer: the source box (or the footprint's size) is written into the
        // footprint at (dstX, dstY, dstZ).
        const uint32_t block = renderFormatIsBlockCompressed(srcTexture->desc.format) ? 4 : 1;
        const auto& footprint = dstLocation.placedFootprint;
        const uint32_t rowLength = roundUp(footprint.rowWidth, block);
        const uint32_t imageHeight = roundUp(footprint.height, block);
        const uint64_t blockBytes = vulkanCopyTexelBytes(footprint.format);
        // Bytes in one row of blocks: a row length of 12 with blocks of 8 bytes gives 3 x 8 = 24.
        const uint64_t rowBytes = uint64_t(rowLength / block) * blockBytes;
        VkBufferImageCopy region = {};
        // Vulkan has no x, y, z for the buffer side, so the position is folded into the byte
        // offset: whole slices, then block rows, then blocks. With 24-byte rows, an image height
        // of 8 and 8-byte blocks, position (4, 4, 1) adds 48 + 24 + 8 = 80 bytes. dstX and dstY
        // should be multiples of the block size, because the divisions drop the remainder.
        region.bufferOffset = footprint.offset + uint64_t(dstZ) * (imageHeight / block) * rowBytes +
                              uint64_t(dstY / block) * rowBytes + uint64_t(dstX / block) * blockBytes;
        region.bufferRowLength = rowLength;
        region.bufferImageHeight = imageHeight;
        region.imageSubresource =
            bufferCopyLayersOf(srcTexture, srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex);
        // A box picks part of the texture, with its far edges excluded: left 4 and right 12 copy 8
        // texels. Without a box the copy starts at the texture's origin, as region was zeroed, and
        // takes the footprint's size.
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.imageExtent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                                  uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        }
        vkCmdCopyImageToBuffer(commandBuffer, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout),
                               dstBuffer->vk, 1, &region);
        return;
    }
    // Both ends are textures from here on, so no row lengths or byte offsets are needed.
    VkImageCopy region = {};
    region.srcSubresource = layersOf(srcTexture, srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex);
    region.dstSubresource = layersOf(dstTexture, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex);
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                         uint32_t(srcBox->back - srcBox->front)};
    } else {
        region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
    }
    vkCmdCopyImage(commandBuffer, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout), dstTexture->vk,
                   toVkImageLayout(dstTexture->textureLayout), 1, &region);
}

// Copies from the start of one buffer to the start of the other.
void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    const auto* dst = static_cast<const VulkanBuffer*>(dstBuffer);
    const auto* src = static_cast<const VulkanBuffer*>(srcBuffer);
    if (dst == nullptr || src == nullptr) {
        printSkipped("copyBuffer", dst == nullptr ? "no destination buffer" : "no source buffer");
        return;
    }
    endActiveRenderPass();
    // The destination's size sets the length, so the source must be at least as large.
    const VkBufferCopy region = {0, 0, dst->desc.size};
    vkCmdCopyBuffer(commandBuffer, src->vk, dst->vk, 1, &region);
}

// Copies mip level by mip level in one command. Levels and extents are taken from the destination,
// so the source must have at least as many levels of matching size.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    if (dst == nullptr || src == nullptr) {
        printSkipped("copyTexture", dst == nullptr ? "no destination texture" : "no source texture");
        return;
    }
    endActiveRenderPass();
    std::vector<VkImageCopy>& regions = scratchVector<VkImageCopy, 75>();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = layersOf(src, level, 0);
        region.dstSubresource = layersOf(dst, level, 0);
        region.extent = mipExtent(dst->desc, level);
        regions.push_back(region);
    }
    vkCmdCopyImage(commandBuffer, src->vk, toVkImageLayout(src->textureLayout), dst->vk,
                   toVkImageLayout(dst->textureLayout), uint32_t(regions.size()), regions.data());
}

// A resolve of the whole texture: no source rectangle and a destination corner of (0, 0).
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Resolves a multisampled source into the destination with one region per destination mip level.
// Both textures must have been moved to suitable layouts by barriers() beforehand, as in the
// copies.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    if (dst == nullptr || src == nullptr) {
        printSkipped("resolveTextureRegion", dst == nullptr ? "no destination texture" : "no source texture");
        return;
    }
    // Resolves may not run inside a render pass.
    endActiveRenderPass();
    std::vector<VkImageResolve>& regions = scratchVector<VkImageResolve, 76>();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region = {};
        region.srcSubresource = layersOf(src, level, 0);
        region.dstSubresource = layersOf(dst, level, 0);
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                             dst->desc.depth};
        } else {
            // Without a rectangle each level is resolved at its own full size.
            region.extent = mipExtent(dst->desc, level);
        }
        regions.push_back(region);
    }
    vkCmdResolveImage(commandBuffer, src->vk, toVkImageLayout(src->textureLayout), dst->vk,
                      toVkImageLayout(dst->textureLayout), uint32_t(regions.size()), regions.data());
}

// Records a full build of a bottom-level structure from geometry prepared earlier. buildData holds
// meshCount Vulkan geometries followed directly by meshCount primitive counts, and whatever fills
// it must keep that layout, as both parts are read here by casting.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    if (!device()->capabilities.raytracing || dstAccelerationStructure == nullptr || scratchBuffer.ref == nullptr) {
        printSkipped("buildBottomLevelAS", !device()->capabilities.raytracing ? "the device has no ray tracing"
                                           : dstAccelerationStructure == nullptr ? "no acceleration structure"
                                                                                 : "no scratch buffer");
        return;
    }
    // Where a geometry takes 96 bytes, three meshes need 288 bytes of geometries and 12 bytes of
    // counts, so less than 300 bytes is refused. The casts keep the products from wrapping at 32
    // bits.
    const size_t geometryBytes = size_t(buildInfo.meshCount) * sizeof(VkAccelerationStructureGeometryKHR);
    if (buildInfo.buildData.size() < geometryBytes + size_t(buildInfo.meshCount) * sizeof(uint32_t)) {
        printSkipped("buildBottomLevelAS", "the build information was not prepared by this device");
        return;
    }
    endActiveRenderPass();
    VkAccelerationStructureBuildGeometryInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    if (buildInfo.preferFastBuild) info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (buildInfo.preferFastTrace) info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    info.geometryCount = buildInfo.meshCount;
    info.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    // The scratch buffer needs the scratch flag so that vulkanBufferUsage() lets its address be
    // taken. The sum of address and offset must meet the device's scratch alignment, and the
    // memory must not be used by another build at the same time.
    info.scratchData.deviceAddress = scratchBuffer.ref->getDeviceAddress() + scratchBuffer.offset;
    // One build range per mesh, with the mesh's own primitive count (kept after the geometries).
    const auto* counts = reinterpret_cast<const uint32_t*>(buildInfo.buildData.data() + geometryBytes);
    std::vector<VkAccelerationStructureBuildRangeInfoKHR>& ranges =
        scratchVector<VkAccelerationStructureBuildRangeInfoKHR, 77>();
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        // The first value is the primitive count; the zeros are the offsets and first vertex, so
        // each mesh is read from the addresses in its geometry.
        ranges.push_back({counts[i], 0, 0, 0});
    }
    // Vulkan takes an array with one pointer per build, each leading to that build's ranges. There
    // is one build here, so the address of a single pointer is enough.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &info, &rangePointer);
}

// Records a full build of a top-level structure over an array of instances. The bottom-level
// structures they refer to must be built first, with a barrier in between, because no barrier is
// recorded here.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (!device()->capabilities.raytracing || dstAccelerationStructure == nullptr || scratchBuffer.ref == nullptr ||
        instancesBuffer.ref == nullptr) {
        printSkipped("buildTopLevelAS", !device()->capabilities.raytracing ? "the device has no ray tracing"
                                        : dstAccelerationStructure == nullptr ? "no acceleration structure"
                                        : scratchBuffer.ref == nullptr        ? "no scratch buffer"
                                                                              : "no instance buffer");
        return;
    }
    endActiveRenderPass();
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instances themselves, packed one after another, not pointers to them;
    // Vulkan then wants their address to be a multiple of 16.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instancesBuffer.ref->getDeviceAddress() + instancesBuffer.offset;
    VkAccelerationStructureBuildGeometryInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    // A top-level build has exactly one geometry, the instance array; the number of instances goes
    // into the build range as its primitive count.
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    info.scratchData.deviceAddress = scratchBuffer.ref->getDeviceAddress() + scratchBuffer.offset;
    const VkAccelerationStructureBuildRangeInfoKHR range = {buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &info, &rangePointer);
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

// Makes queries writable again. Vulkan requires a query to be reset before each new timestamp, so
// this is recorded ahead of writeTimestamp() for the same indices.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    if (queryPool == nullptr) {
        printSkipped("resetQueryPool", "no query pool");
        return;
    }
    // Query resets may not run inside a render pass.
    endActiveRenderPass();
    vkCmdResetQueryPool(commandBuffer, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex,
                        queryCount);
}

// Writes the time once the commands recorded before it have completed, which is what the bottom of
// the pipe stands for. Timestamps are allowed inside a render pass, so an open one is left alone
// and timing a few draws does not split their pass.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    if (queryPool == nullptr) {
        printSkipped("writeTimestamp", "no query pool");
        return;
    }
    vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                        static_cast<const VulkanQueryPool*>(queryPool)->vk, queryIndex);
}

} // namespace rhi
