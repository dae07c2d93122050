/*
 * Creates Vulkan buffers from the interface's descriptions and gives the CPU and the device access
 * to them. The constructor turns flags and heap type into usage bits and a memory kind, then asks
 * the device's allocator for the buffer and its memory together. map() and unmap() bracket CPU
 * access with an invalidate and a flush, and formatted views borrow the buffer they look at. A
 * creation that fails is printed and leaves the object in place, so the vk handle is what tells a
 * usable buffer or view from a failed one.
 */
#include "rhi/vulkan/vulkan_buffer.h"

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"

namespace rhi {

VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    VkBufferUsageFlags usage = 0;
    const RenderBufferFlags flags = desc.flags;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // A formatted buffer is read through a VkBufferView, which needs a texel usage bit; writing
    // through such a view needs the storage texel bit too, so STORAGE and FORMATTED together set
    // four bits in all.
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan has no usage bit of its own for build scratch memory: it asks for a storage buffer.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    const RenderBufferFlags addressed = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                        RenderBufferFlag::SHADER_BINDING_TABLE;
    // getDeviceAddress() is valid just for buffers that got this bit, so a buffer whose address is
    // needed must carry one of these flags. VERTEX, INDEX or STORAGE alone does not bring it.
    if (bufferDeviceAddress && (flags & addressed) != 0) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Transfer directions follow the heap: upload memory is a copy source, readback memory a copy
    // destination, and the device-local kinds may be both.
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    default:
        break;
    }
    return usage;
}

static MemoryUsage memoryUsageFor(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::DEFAULT: return MemoryUsage::GPU_ONLY;
    case RenderHeapType::UPLOAD: return MemoryUsage::UPLOAD;
    case RenderHeapType::READBACK: return MemoryUsage::READBACK;
    case RenderHeapType::GPU_UPLOAD: return MemoryUsage::GPU_UPLOAD;
    default: return MemoryUsage::UNKNOWN;
    }
}

VulkanBuffer::VulkanBuffer(VulkanDevice* owner, VulkanPool* madeThrough, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(madeThrough), desc(bufferDesc) {
    // Vulkan takes no empty buffer, and a place of 0 bytes could never be given back.
    if (desc.size == 0) {
        printRefused("createBuffer", "a buffer of 0 bytes");
        return;
    }
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = desc.size;
    info.usage = vulkanBufferUsage(desc, device->capabilities.bufferDeviceAddress);
    device->applySharingMode(info);

    MemoryAllocationDesc allocationDesc;
    allocationDesc.usage = memoryUsageFor(desc.heapType);
    if (desc.committed) {
        allocationDesc.flags |= MemoryAllocationFlag::DEDICATED;
    }
    // traceRays() hands out region addresses inside the table, and Vulkan wants each at a multiple
    // of the group base alignment, so the buffer's own start has to be aligned as well. For other
    // buffers 0 asks for nothing extra.
    VkDeviceSize alignment = 0;
    if (desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) {
        alignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    const VkResult result = device->allocator->createBuffer(info, allocationDesc, &vk, &allocation, alignment);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreateBuffer", result);
    }
}

// A refused buffer of 0 bytes has neither handle nor allocation and gives nothing back.
VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE || allocation != nullptr) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

// A null readRange invalidates the whole allocation, and an empty one (end not above begin)
// invalidates nothing, which suits a caller that only writes. A range of 256 to 1024 invalidates
// 768 bytes from offset 256.
void* VulkanBuffer::map(uint32_t, const RenderRange* readRange) {
    // The memory stays mapped for the buffer's lifetime: mapping and unmapping call nothing
    // on the device but the flushes and invalidations of memory that is not host-coherent.
    void* data = nullptr;
    const VkResult result = device->allocator->map(allocation, &data);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaMapMemory", result);
        return nullptr;
    }
    // What the device wrote becomes visible to the CPU (nothing to do on coherent memory).
    if (readRange == nullptr) {
        device->allocator->invalidate(allocation, 0, VK_WHOLE_SIZE);
    } else if (readRange->end > readRange->begin) {
        device->allocator->invalidate(allocation, readRange->begin, readRange->end - readRange->begin);
    }
    return data;
}

// Mirrors map(): null flushes everything, an empty range flushes nothing. The pointer from map()
// is not given up here.
void VulkanBuffer::unmap(uint32_t, const RenderRange* writtenRange) {
    if (allocation == nullptr) {
        return;
    }
    // What the CPU wrote becomes visible to the device (nothing to do on coherent memory).
    if (writtenRange == nullptr) {
        device->allocator->flush(allocation, 0, VK_WHOLE_SIZE);
    } else if (writtenRange->end > writtenRange->begin) {
        device->allocator->flush(allocation, writtenRange->begin, writtenRange->end - writtenRange->begin);
    }
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<VulkanBufferFormattedView>(this, format);
    // A view whose creation failed is destroyed with the local pointer, and the caller gets null.
    return view->vk != VK_NULL_HANDLE ? std::move(view) : nullptr;
}

void VulkanBuffer::setName(const std::string&) {}

// Returns 0 for a buffer that was not created, so an offset added to the result would not give a
// usable address.
uint64_t VulkanBuffer::getDeviceAddress() const {
    if (vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

// The view spans the whole buffer from byte 0, and the buffer needs the FORMATTED flag for its
// texel usage.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* viewed, RenderFormat format) : buffer(viewed) {
    VkBufferViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = buffer->vk;
    info.format = toVkFormat(format);
    info.offset = 0;
    info.range = buffer->desc.size;
    const VkResult result = vkCreateBufferView(buffer->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateBufferView", result);
        // The output handle means nothing after a failure; null is what
        // createBufferFormattedView() and the destructor test for.
        vk = VK_NULL_HANDLE;
    }
}

// The device is reached through the buffer, so the buffer must outlive its views.
VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

} // namespace rhi
