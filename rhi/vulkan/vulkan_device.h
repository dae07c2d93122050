#pragma once

#include <atomic>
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

// The driver version of a device as a.b.c.d in four 16-bit parts (a << 48 | b << 32 | c << 16
// | d), from the raw Vulkan word, whose layout the driver chooses: NVIDIA's 10.8.8.6 bits,
// Intel's Windows driver's 18.14 bits, and Vulkan's own 10.10.12 bits version for the rest.
uint64_t decodeDriverVersion(uint32_t rawVersion, uint32_t vendorID, VkDriverId driverID);

struct VulkanDevice : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties2 physicalDeviceProperties = {};
    std::unique_ptr<MemoryAllocator> allocator;
    uint32_t queueFamilyIndices[3] = {0, 0, 0};
    std::vector<VkQueueFlags> queueFamilyFlags;  // per family of the physical device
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
    // Set once the driver reported the device lost; from then on every submission and wait
    // reports the loss without calling the driver.
    std::atomic<bool> lost{false};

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
    // Notes a lost device among the results of the driver; returns the result.
    VkResult noteResult(VkResult result) {
        if (result == VK_ERROR_DEVICE_LOST) {
            lost = true;
        }
        return result;
    }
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
