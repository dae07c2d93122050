// Creation slots whose objects are not built yet.

#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

// The parameters are unnamed because nothing reads them, so no argument can change the outcome.
// Null is also what the device's buffer, texture, pool and sampler creation returns on failure; a
// caller that tests the pointer before using it handles both cases alike, except that no message
// is written here.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc&) { return nullptr; }
std::unique_ptr<RenderShader> VulkanDevice::createShader(const void*, uint64_t, const char*, RenderShaderFormat) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc&) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc&) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc&, const RenderPipeline*) { return nullptr; }
std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType) { return nullptr; }
std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc&) { return nullptr; }
std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc&) { return nullptr; }
std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() { return nullptr; }
std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() { return nullptr; }
std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc&) { return nullptr; }
std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t) { return nullptr; }
// With no return value, the caller gets no sign from the call itself: the build info keeps
// whatever values it held before, and the mesh array is not read, so its count and contents make
// no difference.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t, bool, bool) {}
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool, bool) {}
// The table info also stays as the caller passed it; sizes or offsets read from it afterwards are
// the caller's own initial values.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&, const RenderPipeline*, RenderDescriptorSet**, uint32_t) {}

} // namespace rhi
