/*
 * Declares descriptor sets and the layouts they are built on. A layout keeps its bindings and two
 * lookup tables next to the Vulkan handle, because the setters of a set take one flat descriptor
 * index and need them to find the binding and array element to write.
 */
#pragma once

#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

// A descriptor-set layout built from a set description; shared by sets and pipeline layouts.
struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    // One entry per range, in range order; pImmutableSamplers is null once the constructor is
    // done.
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    // Both tables are indexed by flat descriptor index. This one gives the index at which the
    // range starts, the next the position in setBindings, which need not equal the binding number.
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
};

struct VulkanDescriptorSet : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    // Holds only this set, so destroying it is how the set is freed.
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

private:
    // False, with a line, when the object is null or the index beyond the set.
    bool canWrite(const char* call, uint32_t descriptorIndex, const void* object) const;
    void writeDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                         const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                         const void* next);
};

} // namespace rhi
