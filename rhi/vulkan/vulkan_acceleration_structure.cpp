/*
 * Creates acceleration structures inside buffers that the caller provides, and prepares what their
 * builds and ray dispatches need on the CPU side: geometry records, instance records and the
 * shader binding table. Nothing here records a command or uploads data; the functions fill byte
 * vectors and ask the driver for sizes, which the caller needs before it can make the buffers. The
 * usual order is therefore build info first, then a buffer of the reported size, then the
 * structure placed in it. Without the ray-tracing capability creation fails and the driver is not
 * asked for build sizes.
 */
#include "rhi/vulkan/vulkan_acceleration_structure.h"

#include <cstring>

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"
#include "rhi/vulkan/vulkan_pipeline.h"

namespace rhi {

// Both records are written into plain byte vectors below, and the device reads instance records
// from a buffer in exactly this 64-byte form, so a differing size has to stop compilation.
static_assert(sizeof(VkAccelerationStructureGeometryKHR) == 96, "geometry records are 96 bytes");
static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64, "instance records are 64 bytes");

// Failure shows only in vk, which createAccelerationStructure tests before it hands the object
// out.
VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* owner,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {
    const auto* buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref);
    if (buffer == nullptr) {
        printRefused("createAccelerationStructure", "no buffer to hold the structure");
        return;
    }
    VkAccelerationStructureCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    // The structure occupies the caller's buffer instead of memory of its own, so that buffer must
    // outlive it. Vulkan requires the offset to be a multiple of 256.
    info.buffer = buffer->vk;
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL: info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR; break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default: info.type = VkAccelerationStructureTypeKHR(VulkanInvalidEnum); break;
    }
    // Without ray tracing the extension call is skipped, and the missing feature takes the same
    // error path as a failed creation.
    const VkResult result = device->capabilities.raytracing
                                ? vkCreateAccelerationStructureKHR(device->vk, &info, nullptr, &vk)
                                : VK_ERROR_FEATURE_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateAccelerationStructureKHR", result);
        // Reset because the destructor and createAccelerationStructure both judge by this handle.
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    auto structure = std::make_unique<VulkanAccelerationStructure>(this, desc);
    // A failed structure is deleted on return, and its destructor then skips the Vulkan call.
    return structure->vk != VK_NULL_HANDLE ? std::move(structure) : nullptr;
}

// Vulkan allows at most one of the two preferences on a build. Both are passed through as given,
// so the caller has to keep to that.
static VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

// A reference without a buffer gives address 0 whatever its offset; Vulkan treats an instance
// record that holds 0 as inactive.
static VkDeviceAddress addressOf(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Describes each mesh as one triangle geometry, queries the build sizes from those records and the
// primitive counts, and leaves both in buildData for the build. The records hold device addresses,
// not vertex data, so the vertex and index buffers must still exist when the build runs.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // The geometry records, then each mesh's primitive count for the build ranges.
    const size_t geometryBytes = size_t(meshCount) * sizeof(VkAccelerationStructureGeometryKHR);
    // Two meshes take 2 * 96 bytes of records and 2 * 4 of counts, 200 in all, with the counts
    // starting at byte 192. Zeroing matters when buildInfo is reused: fields not set below, such
    // as pNext and the transform address, have to read as null.
    buildInfo.buildData.assign(geometryBytes + size_t(meshCount) * sizeof(uint32_t), 0);
    std::vector<uint32_t>& primitiveCounts = scratchVector<uint32_t, 10>();
    // Old contents do not matter, since the loop writes every count before it is read.
    primitiveCounts.resize(meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVkFormat(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count. The test keeps an empty mesh from
        // wrapping to 0xFFFFFFFF.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        if (mesh.indexBuffer.ref != nullptr) {
            switch (mesh.indexFormat) {
            case RenderFormat::R32_UINT: triangles.indexType = VK_INDEX_TYPE_UINT32; break;
            case RenderFormat::R16_UINT: triangles.indexType = VK_INDEX_TYPE_UINT16; break;
            case RenderFormat::R8_UINT: triangles.indexType = VK_INDEX_TYPE_UINT8_EXT; break;
            default: triangles.indexType = VkIndexType(VulkanInvalidEnum); break;
            }
            triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer);
            // An incomplete last triangle is dropped: 8 indices give 2 primitives.
            primitiveCounts[i] = mesh.indexCount / 3;
        } else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitiveCounts[i] = mesh.vertexCount / 3;
        }
        // Limits any-hit shaders to one call per primitive and ray, even where the driver splits
        // primitives; shaders that accumulate hits depend on it.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        primitiveCount += primitiveCounts[i];
    }

    // The target structure and scratch address stay unset, because the size query ignores them.
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    // Without ray tracing the extension call is skipped and the sizes stay zero.
    if (capabilities.raytracing) {
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                primitiveCounts.data(), &sizes);
    }
    std::memcpy(buildInfo.buildData.data() + geometryBytes, primitiveCounts.data(), meshCount * sizeof(uint32_t));
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Multiples of 256 let the caller place structures end to end in one buffer and still meet
    // Vulkan's offset rule.
    buildInfo.scratchSize = roundUpTo256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUpTo256(sizes.accelerationStructureSize);
}

// Writes the instance records for the caller to upload, and sizes the structure from the instance
// count alone. The records' contents do not influence the size query.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    buildInfo.instancesBufferData.assign(size_t(instanceCount) * sizeof(VkAccelerationStructureInstanceKHR), 0);
    auto* records = reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR& record = records[i];
        // Copies 48 bytes, three rows of four floats, so the source must already be a row-major
        // 3x4 matrix.
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The Vulkan fields are 24 and 8 bits wide, so higher bits are dropped: an ID of 0x1000001
        // becomes 1.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.cullDisable ? VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR : 0;
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS);
    }

    // The address of the instance data is left at 0, as the query does not need it; the build
    // itself must supply the address of the uploaded records.
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The records lie next to one another in a single array, not behind a list of addresses.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    // A top-level structure takes exactly one geometry whose primitives are the instances, which
    // is why the address of instanceCount serves as the count array below.
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    if (capabilities.raytracing) {
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                &instanceCount, &sizes);
    }
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUpTo256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUpTo256(sizes.accelerationStructureSize);
}

// Divides instead of masking, so the alignment need not be a power of two; 0 and 1 leave the value
// as it is. The sum value + alignment - 1 must fit in 32 bits.
static uint32_t alignUp32(uint32_t value, uint32_t alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// Gives every record a stride aligned for a group start, so each group begins aligned without
// padding between groups. With 32-byte handles, handle alignment 32 and base alignment 64 the
// stride is 64: one ray generation program takes bytes 0 to 63, two miss programs 64 to 191 and
// one hit group 192 to 255. Offsets count from the table's start, so the buffer address it is
// uploaded to must have the base alignment too.
uint64_t layoutShaderBindingTable(RenderShaderBindingGroupsInfo& groupsInfo, const RenderShaderBindingGroups& groups,
                                  uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    const uint32_t stride = alignUp32(alignUp32(handleSize, handleAlignment), baseAlignment);
    uint64_t end = 0;
    auto place = [&](RenderShaderBindingGroupInfo& info, const RenderShaderBindingGroup& group) {
        // Cleared first, so that a group without programs ends up all zero, takes no space and
        // keeps nothing from an earlier layout.
        info = {};
        if (group.pipelineProgramsCount == 0) {
            return;
        }
        info.offset = end;
        info.stride = stride;
        // Widened before multiplying, so a large group does not wrap at 32 bits.
        info.size = uint64_t(stride) * group.pipelineProgramsCount;
        end += info.size;
    };
    // Each call starts where the previous group ended, so this order is the order in the table.
    place(groupsInfo.rayGen, groups.rayGen);
    place(groupsInfo.miss, groups.miss);
    place(groupsInfo.hitGroup, groups.hitGroup);
    place(groupsInfo.callable, groups.callable);
    return roundUpTo256(end);
}

// Fetches the pipeline's group handles, lays the table out and copies each program's handle to its
// record. Both early returns come before tableInfo is touched, so it keeps its former contents
// then. The descriptor sets are ignored, since a record holds nothing but a handle.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet**, uint32_t) {
    const auto* raytracing = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (raytracing == nullptr || raytracing->type != RenderPipelineType::RAYTRACING) {
        return;
    }
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    std::vector<uint8_t>& handles = scratchVector<uint8_t, 11>();
    // The driver packs the handles without padding in the pipeline's group order, so they have to
    // be spread out to the table's stride afterwards.
    handles.resize(size_t(handleSize) * raytracing->groupCount);
    const VkResult result = vkGetRayTracingShaderGroupHandlesKHR(vk, raytracing->vk, 0, raytracing->groupCount,
                                                                  handles.size(), handles.data());
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    const uint64_t tableSize =
        layoutShaderBindingTable(tableInfo.groups, groups, handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                 rtPipelineProperties.shaderGroupBaseAlignment);
    // Bytes between handles, and records skipped below, stay zero.
    tableInfo.tableBufferData.assign(tableSize, 0);
    auto copyGroup = [&](const RenderShaderBindingGroupInfo& info, const RenderShaderBindingGroup& group) {
        for (uint32_t i = 0; i < group.pipelineProgramsCount; i++) {
            const uint32_t program = group.pipelinePrograms[i].programIndex;
            // Such an index would read past the fetched handles. Its record is skipped but keeps
            // its place, so the programs after it do not shift.
            if (program >= raytracing->groupCount) {
                continue;
            }
            // With 32-byte handles, a stride of 64 and a group at offset 64, entry 1 naming
            // program 3 copies handle bytes 96 to 127 to table bytes 128 to 159.
            std::memcpy(tableInfo.tableBufferData.data() + info.offset + uint64_t(i) * info.stride,
                        handles.data() + size_t(program) * handleSize, handleSize);
        }
    };
    copyGroup(tableInfo.groups.rayGen, groups.rayGen);
    copyGroup(tableInfo.groups.miss, groups.miss);
    copyGroup(tableInfo.groups.hitGroup, groups.hitGroup);
    copyGroup(tableInfo.groups.callable, groups.callable);
}

} // namespace rhi
