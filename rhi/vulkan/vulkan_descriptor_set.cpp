/*
 * Builds Vulkan descriptor sets from range descriptions and writes single descriptors into them.
 * Callers address a descriptor by one flat index that runs through the ranges in order; the layout
 * records the binding and the start of the range for each index. Every setter goes through
 * canWrite and then writeDescriptor, which turns the index back into a binding and an array
 * element. A set owns its layout and a pool sized for just that set.
 */
#include "rhi/vulkan/vulkan_descriptor_set.h"

#include <unordered_map>

#include "rhi/vulkan/vulkan_acceleration_structure.h"
#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_sampler.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

// Makes one binding per range. The handle stays null when an immutable sampler is missing or
// Vulkan reports an error, and the owner has to test for that.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner) {
    // Immutable samplers of every range, in range order.
    std::vector<VkSampler>& immutableSamplers = scratchVector<VkSampler, 1>();
    // All samplers are gathered before any binding points at them: growing the vector later could
    // move its storage and leave earlier pointers dangling.
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            for (uint32_t s = 0; s < range.count; s++) {
                const auto* sampler = static_cast<const VulkanSampler*>(range.immutableSampler[s]);
                if (sampler == nullptr) {
                    printRefused("vkCreateDescriptorSetLayout", "immutable sampler %u of range %u is null", s, i);
                    return;
                }
                immutableSamplers.push_back(sampler->vk);
            }
        }
    }
    size_t samplerRun = 0;
    uint32_t descriptorCount = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toVkDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            // samplerRun is where this range's samplers start. With immutable ranges of 2 and 3
            // samplers, the first points at element 0 and the second at element 2; ranges without
            // them do not advance it.
            binding.pImmutableSamplers = immutableSamplers.data() + samplerRun;
            samplerRun += range.count;
        }
        // One table entry per descriptor: ranges of 2 and 3 give descriptorIndexBases {0, 0, 2, 2,
        // 2} and descriptorBindingIndices {0, 0, 1, 1, 1}. setBindings.size() is read before the
        // push below, so it is this range's own position.
        for (uint32_t d = 0; d < range.count; d++) {
            descriptorIndexBases.push_back(descriptorCount);
            descriptorBindingIndices.push_back(uint32_t(setBindings.size()));
        }
        descriptorCount += range.count;
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = uint32_t(setBindings.size());
    info.pBindings = setBindings.data();
    std::vector<VkDescriptorBindingFlags>& bindingFlags = scratchVector<VkDescriptorBindingFlags, 1>();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
    // Vulkan allows a variable count only on the binding with the highest number, so the boundless
    // range has to carry the highest binding number as well as come last.
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        bindingFlags.resize(setBindings.size(), 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                              VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        info.pNext = &flagsInfo;
        // Required by the update-after-bind flag, and it obliges the set's pool to be created with
        // the matching flag, as VulkanDescriptorSet does.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    const VkResult result = vkCreateDescriptorSetLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
    // The layout holds no pointer into the scratch arrays once made.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Builds layout, pool and set in that order, as each needs the one before. A failure returns early
// with a null vk and leaves the destructor to release what was made.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    thread_local std::unordered_map<VkDescriptorType, uint32_t> typeCounts;
    typeCounts.clear();
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    // A boundless size of 0 becomes 1. The value must not exceed the count of the last range,
    // which is the upper limit the layout was made with.
    const uint32_t boundlessCount = desc.boundlessRangeSize > 0 ? desc.boundlessRangeSize : 1;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        const bool last = i + 1 == desc.descriptorRangesCount;
        // Counts add up per Vulkan type, not per range: a structured buffer range of 3 and a byte
        // address range of 2 ask for 5 storage buffers. The boundless range counts with its
        // requested size instead of range.count.
        typeCounts[toVkDescriptorType(range.type)] += (boundless && last) ? boundlessCount : range.count;
    }

    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    if (setLayout->vk == VK_NULL_HANDLE) {
        return;
    }

    std::vector<VkDescriptorPoolSize>& poolSizes = scratchVector<VkDescriptorPoolSize, 2>();
    for (const auto& [type, count] : typeCounts) {
        // Vulkan does not accept a pool size of 0 descriptors, which empty ranges would yield.
        if (count > 0) {
            poolSizes.push_back({type, count});
        }
    }
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.data();
    if (boundless) {
        poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    }
    VkResult result = vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &descriptorPool);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorPool", result);
        descriptorPool = VK_NULL_HANDLE;
        return;
    }

    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo = {};
    countInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO;
    if (boundless) {
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &boundlessCount;
        allocateInfo.pNext = &countInfo;
    }
    result = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        // Destroying the pool also frees the set, so there is no separate free; the GPU must be
        // done with the set by then.
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    setLayout.reset();
}

bool VulkanDescriptorSet::canWrite(const char* call, uint32_t descriptorIndex, const void* object) const {
    if (object == nullptr) {
        printSkipped(call, "no object to write");
        return false;
    }
    // The table has one entry per descriptor, so its size is the limit; writeDescriptor indexes it
    // unchecked and depends on this test.
    if (descriptorIndex >= setLayout->descriptorIndexBases.size()) {
        printSkipped(call, "the descriptor index is beyond the set");
        return false;
    }
    return true;
}

// Each caller passes just one of the four pointers, the one that fits the descriptor type it
// writes. They may point to the caller's locals, since vkUpdateDescriptorSets has consumed them
// when it returns.
void VulkanDescriptorSet::writeDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                          const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                          const void* next) {
    const uint32_t base = setLayout->descriptorIndexBases[descriptorIndex];
    const VkDescriptorSetLayoutBinding& binding =
        setLayout->setBindings[setLayout->descriptorBindingIndices[descriptorIndex]];
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    // With ranges of 2 and 3, index 3 has base 2, so it lands in element 1 of the second binding.
    write.dstArrayElement = descriptorIndex - base;
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (!canWrite("setBuffer", descriptorIndex, buffer)) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    // A formatted view wins over the other arguments: a Vulkan buffer view holds its own offset
    // and range, so bufferSize and the structured view are ignored.
    if (bufferFormattedView != nullptr) {
        const VkBufferView view = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        writeDescriptor(descriptorIndex, nullptr, nullptr, &view, nullptr);
        return;
    }
    VkDescriptorBufferInfo info = {};
    info.buffer = vulkanBuffer->vk;
    info.offset = 0;
    if (bufferStructuredView != nullptr) {
        // Widened to 64 bits before the product so that it cannot wrap at 32. A firstElement of 4
        // with a stride of 16 starts at byte 64, and in a 256-byte buffer without a given size 192
        // bytes remain.
        info.offset = uint64_t(bufferStructuredView->firstElement) * bufferStructuredView->structureByteStride;
    }
    // Without a size the descriptor covers the rest of the buffer from its offset.
    info.range = bufferSize > 0 ? bufferSize
                                : (vulkanBuffer->desc.size > info.offset ? vulkanBuffer->desc.size - info.offset : 0);
    writeDescriptor(descriptorIndex, &info, nullptr, nullptr, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (!canWrite("setTexture", descriptorIndex, texture)) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                            : static_cast<const VulkanTexture*>(texture)->imageView;
    // This must be the layout the image is in when shaders access it, as nothing here transitions
    // the image.
    info.imageLayout = toVkImageLayout(textureLayout);
    writeDescriptor(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (!canWrite("setSampler", descriptorIndex, sampler)) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    writeDescriptor(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (!canWrite("setAccelerationStructure", descriptorIndex, accelerationStructure)) {
        return;
    }
    const VkAccelerationStructureKHR handle =
        static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    // VkWriteDescriptorSet has no pointer for acceleration structures, so the handle travels in a
    // structure on pNext; both locals must live until writeDescriptor returns.
    VkWriteDescriptorSetAccelerationStructureKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    info.accelerationStructureCount = 1;
    info.pAccelerationStructures = &handle;
    writeDescriptor(descriptorIndex, nullptr, nullptr, nullptr, &info);
}

} // namespace rhi

namespace rhi {

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<VulkanDescriptorSet>(this, desc);
    // A set that failed is destroyed on return, which releases its pool and layout, and the caller
    // gets null.
    return set->vk != VK_NULL_HANDLE ? std::move(set) : nullptr;
}

} // namespace rhi
