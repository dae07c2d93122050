/*
 * Checks acceleration structures from the computed numbers up to a real build on the device. Two
 * tests record no commands: they let the device fill a build info struct for a bottom or a top
 * level and inspect its counts, sizes and packed instance bytes. The build test passes such infos
 * on: their sizes create the result and scratch buffers, the instance bytes are uploaded, and the
 * infos themselves go to the build commands. The bottom level is recorded before the top level
 * with a barrier between them, since the top-level build reads the bottom level.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_acceleration_structure.h"

using namespace rhi;
using rhi_test::RenderTest;

namespace {

class AccelerationStructureTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The base set-up can fail fatally, and the device may then be unusable, so its
        // capabilities are read only when that did not happen. A skip raised in SetUp keeps
        // GoogleTest from running the test body.
        if (!HasFatalFailure() && !device->getCapabilities().raytracing) {
            GTEST_SKIP() << "the device has no ray tracing";
        }
    }

    // Vertices, indices and instance records all come through here, because a build reads each of
    // them as input and Vulkan demands a buffer usage for that. The size is in bytes.
    RenderBuffer* geometryBuffer(const void* data, uint64_t size) {
        return makeUpload(data, size, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    }
};

} // namespace

TEST_F(AccelerationStructureTest, BuildInfoCountsPrimitivesPerMesh) {
    // The coordinates may all be zero because nothing is built from them here; the sizes and
    // counts follow from the formats and counts in the mesh descriptions.
    const float positions[12 * 3] = {};
    const uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    RenderBuffer* vertexBuffer = geometryBuffer(positions, sizeof(positions));
    RenderBuffer* indexBuffer = geometryBuffer(indices, sizeof(indices));

    RenderBottomLevelASMesh unindexed;
    unindexed.vertexBuffer = RenderBufferReference(vertexBuffer);
    unindexed.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    // Without an index buffer each three vertices form a triangle, so 9 vertices give the 3
    // primitives expected below.
    unindexed.vertexCount = 9;
    unindexed.vertexStride = 12;
    unindexed.isOpaque = true;
    RenderBottomLevelASBuildInfo single;
    // The last two arguments are the fast-build and fast-trace preferences in that order, as the
    // expectations on the second info show.
    device->setBottomLevelASBuildInfo(single, &unindexed, 1, false, true);
    EXPECT_EQ(single.meshCount, 1u);
    EXPECT_EQ(single.primitiveCount, 3u);
    EXPECT_GT(single.accelerationStructureSize, 0u);
    // Vulkan places an acceleration structure at a multiple of 256 bytes within its buffer, so a
    // size rounded up to 256 lets another structure follow directly behind.
    EXPECT_EQ(single.accelerationStructureSize % 256, 0u);
    EXPECT_EQ(single.scratchSize % 256, 0u);

    RenderBottomLevelASMesh meshes[2];
    for (RenderBottomLevelASMesh& mesh : meshes) {
        mesh.vertexBuffer = RenderBufferReference(vertexBuffer);
        mesh.indexBuffer = RenderBufferReference(indexBuffer);
        mesh.indexFormat = RenderFormat::R32_UINT;
        mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
        mesh.vertexCount = 8;
        mesh.vertexStride = 12;
    }
    // With an index buffer the index count decides: 12 / 3 + 6 / 3 = 6 primitives over both
    // meshes. The vertex count of 8 does not enter the sum; it only has to cover the highest
    // index, 7.
    meshes[0].indexCount = 12;
    meshes[1].indexCount = 6;
    RenderBottomLevelASBuildInfo two;
    device->setBottomLevelASBuildInfo(two, meshes, 2, true, false);
    EXPECT_EQ(two.meshCount, 2u);
    EXPECT_EQ(two.primitiveCount, 6u);
    EXPECT_TRUE(two.preferFastBuild);
    EXPECT_FALSE(two.preferFastTrace);
}

TEST_F(AccelerationStructureTest, InstanceRecordsKeepTheirFields) {
    // This buffer serves for its address alone, and no structure is built in it. Its 4096 bytes
    // leave room for the reference at offset 256.
    RenderBuffer* blasBuffer = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(4096, RenderBufferFlag::ACCELERATION_STRUCTURE)));
    RenderTopLevelASInstance instance;
    instance.bottomLevelAS = RenderBufferReference(blasBuffer, 256);
    // The next three values are wider than their Vulkan bit fields of 24, 8 and 24 bits. Only the
    // low bits may arrive: 0x12345678 becomes 0x345678, 0x1FF becomes 0xFF and 0xABCDEF01 becomes
    // 0xCDEF01. The fields share 32-bit words, so an excess bit that was not cut off could spill
    // into its neighbour.
    instance.instanceID = 0x12345678;
    instance.instanceMask = 0x1FF;
    instance.instanceContributionToHitGroupIndex = 0xABCDEF01;
    instance.cullDisable = true;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    instance.transform[0][3] = 5.0f;
    RenderTopLevelASBuildInfo info;
    device->setTopLevelASBuildInfo(info, &instance, 1, false, true);
    // One Vulkan instance record takes 64 bytes. The check is fatal because the copy below reads
    // that many.
    ASSERT_EQ(info.instancesBufferData.size(), 64u);
    VkAccelerationStructureInstanceKHR record;
    std::memcpy(&record, info.instancesBufferData.data(), sizeof(record));
    EXPECT_EQ(record.transform.matrix[0][3], 5.0f);
    EXPECT_EQ(record.instanceCustomIndex, 0x345678u);
    EXPECT_EQ(record.mask, 0xFFu);
    EXPECT_EQ(record.instanceShaderBindingTableRecordOffset, 0xCDEF01u);
    EXPECT_EQ(record.flags, uint32_t(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR));
    EXPECT_EQ(record.accelerationStructureReference, blasBuffer->getDeviceAddress() + 256);
    EXPECT_EQ(info.instanceCount, 1u);
    EXPECT_GT(info.accelerationStructureSize, 0u);
}

// A bottom level of two meshes and a top level over it, built on the device; the builds are
// recorded inside an open render pass and end it first.
TEST_F(AccelerationStructureTest, BottomAndTopLevelsBuild) {
    const float positions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0, 2, 2, 0, 3, 2, 0};
    // Two 16-bit triangles over the first four vertices, which form a square.
    const uint16_t indices[] = {0, 1, 2, 1, 3, 2};
    RenderBuffer* vertexBuffer = geometryBuffer(positions, sizeof(positions));
    RenderBuffer* indexBuffer = geometryBuffer(indices, sizeof(indices));
    RenderBottomLevelASMesh meshes[2];
    meshes[0].vertexBuffer = RenderBufferReference(vertexBuffer);
    meshes[0].indexBuffer = RenderBufferReference(indexBuffer);
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 6;
    meshes[0].vertexCount = 4;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    // Starts 36 bytes in, at the fourth vertex, so this unindexed mesh is the triangle (1,1,0),
    // (2,2,0), (3,2,0). Together with the two indexed triangles that makes 3 primitives.
    meshes[1].vertexBuffer = RenderBufferReference(vertexBuffer, 3 * 12);
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 3;
    meshes[1].vertexStride = 12;
    RenderBottomLevelASBuildInfo bottomInfo;
    device->setBottomLevelASBuildInfo(bottomInfo, meshes, 2, false, true);
    EXPECT_EQ(bottomInfo.primitiveCount, 3u);

    RenderBuffer* bottomBuffer = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(bottomInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE)));
    RenderBuffer* bottomScratch = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(bottomInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH)));
    RenderAccelerationStructureDesc bottomDesc;
    bottomDesc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    bottomDesc.buffer = RenderBufferReference(bottomBuffer);
    bottomDesc.size = bottomInfo.accelerationStructureSize;
    RenderAccelerationStructure* bottom = keep(device->createAccelerationStructure(bottomDesc));
    EXPECT_NE(static_cast<VulkanAccelerationStructure*>(bottom)->vk, VkAccelerationStructureKHR(VK_NULL_HANDLE));

    RenderTopLevelASInstance instance;
    // The instance names the buffer and not the structure object. The address is known before
    // anything is built there, so the record can be packed ahead of the bottom-level build.
    instance.bottomLevelAS = RenderBufferReference(bottomBuffer);
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);
    RenderBuffer* instances = geometryBuffer(topInfo.instancesBufferData.data(), topInfo.instancesBufferData.size());
    RenderBuffer* topBuffer = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(topInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE)));
    RenderBuffer* topScratch = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(topInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH)));
    RenderAccelerationStructureDesc topDesc;
    topDesc.type = RenderAccelerationStructureType::TOP_LEVEL;
    topDesc.buffer = RenderBufferReference(topBuffer);
    topDesc.size = topInfo.accelerationStructureSize;
    RenderAccelerationStructure* top = keep(device->createAccelerationStructure(topDesc));

    RenderTexture* target = makeTarget(4, 4, RenderFormat::R8G8B8A8_UNORM);
    const RenderTexture* attachments[] = {target};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    RenderFramebuffer* framebuffer = keep(device->createFramebuffer(framebufferDesc));

    list->begin();
    const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    // Gives the framebuffer work before the build arrives. Vulkan forbids acceleration structure
    // builds within a render pass, hence the check for a null pass after the first build.
    list->clearColor(0, {0, 0, 0, 1});
    list->buildBottomLevelAS(bottom, RenderBufferReference(bottomScratch), bottomInfo);
    EXPECT_EQ(vulkanList()->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    // Makes the top-level build wait for the finished bottom level; without it the two builds
    // could overlap on the device.
    const RenderBufferBarrier built = {bottomBuffer, RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COMPUTE, &built, 1, nullptr, 0);
    list->buildTopLevelAS(top, RenderBufferReference(topScratch), RenderBufferReference(instances), topInfo);
    list->end();
    submitAndWait();

    // The descriptor of the top level can be written.
    const RenderDescriptorRange range = {RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    // No shader traces through this set, so just the descriptor writes are covered.
    set->setAccelerationStructure(0, top);
    set->setAccelerationStructure(0, nullptr);  // ignored
}
