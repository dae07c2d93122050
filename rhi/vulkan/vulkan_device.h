#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/memory_allocator.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanInterface;
struct VulkanBuffer;
struct VulkanCommandQueue;

// One native queue of the device, shared by the command queues placed on it.
struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex;
    std::unordered_set<VulkanCommandQueue*> virtualQueues;
};

struct VulkanDevice : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties2 physicalDeviceProperties = {};
    std::unique_ptr<MemoryAllocator> allocator;
    uint32_t queueFamilyIndices[3] = {0, 0, 0};
    std::vector<std::vector<VulkanQueue>> queues;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    std::unique_ptr<VulkanBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    std::unordered_set<std::string> enabledExtensions;
    // The distinct queue families of the three command-list types. When there is more than
    // one, buffers and textures are shared concurrently among them, so that work on one
    // family sees what another family wrote.
    std::vector<uint32_t> sharingQueueFamilies;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQueryA() const override;
    bool reservedQueryB() const override;

    const VkPhysicalDeviceLimits& limits() const { return physicalDeviceProperties.properties.limits; }
    uint32_t queueFamilyFor(RenderCommandListType type) const;
    template <typename CreateInfo>
    void applySharingMode(CreateInfo& info) const {
        if (sharingQueueFamilies.size() > 1) {
            info.sharingMode = VK_SHARING_MODE_CONCURRENT;
            info.queueFamilyIndexCount = uint32_t(sharingQueueFamilies.size());
            info.pQueueFamilyIndices = sharingQueueFamilies.data();
        } else {
            info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        }
    }
};

} // namespace rhi
