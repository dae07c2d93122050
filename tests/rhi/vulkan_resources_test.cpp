/*
 * Checks how the Vulkan back end turns portable descriptions into usage flags, images, views,
 * samplers and buffers. Apart from the flag table, the tests run on a device that the fixture
 * creates anew for each of them. Most make an object through the portable interface and then cast
 * it to its Vulkan type to look at the handle. Validation errors and warnings collected meanwhile
 * become failures in TearDown, so a plain non-null check also covers the way the handle was made.
 * Test objects are locals, so they are gone before TearDown destroys the device.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_pool.h"
#include "rhi/vulkan/vulkan_sampler.h"
#include "rhi/vulkan/vulkan_texture.h"
#include "vulkan_test_device.h"

using namespace rhi;
using rhi_test::VulkanDeviceTest;

// The expected flags join two sources: the buffer flags and the heap type. A default heap adds
// both transfer directions, upload only the source, readback only the destination, and UNKNOWN
// neither, which is why the last row can expect 0. The device address bit needs more than the
// bool: the storage formatted row passes true and still does not get it.
TEST(VulkanBufferUsage, FlagsAndHeapsTable) {
    struct Case {
        const char* name;
        RenderBufferDesc desc;
        bool deviceAddress;
        VkBufferUsageFlags expected;
    };
    const Case cases[] = {
        {"constant buffer with device addresses",
         RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::CONSTANT), true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
             VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {"constant buffer without device addresses",
         RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::CONSTANT), false,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {"storage formatted buffer",
         RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED), true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
             VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {"upload buffer", RenderBufferDesc::UploadBuffer(16), true, VK_BUFFER_USAGE_TRANSFER_SRC_BIT},
        {"readback buffer", RenderBufferDesc::ReadbackBuffer(16), true, VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {"vertex and index", RenderBufferDesc::UploadBuffer(16, RenderBufferFlag::VERTEX | RenderBufferFlag::INDEX),
         true,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT},
        {"scratch", {16, RenderHeapType::UNKNOWN, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, false}, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {"unordered access adds nothing", {16, RenderHeapType::UNKNOWN, RenderBufferFlag::UNORDERED_ACCESS, false},
         true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vulkanBufferUsage(c.desc, c.deviceAddress), c.expected) << c.name;
    }
}

TEST_F(VulkanDeviceTest, TextureViewsCoverTheRequestedRange) {
    // Three mip levels and 12 layers: with six faces to a cube, that makes two cubes, enough for a
    // view that starts at the second one.
    auto cube = device->createTexture(RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 16, 16, 1, 3, 12,
                                                                 RenderFormat::R8G8B8A8_UNORM,
                                                                 RenderTextureFlag::CUBE));
    auto* vulkanCube = static_cast<VulkanTexture*>(cube.get());
    // Fatal, unlike the view checks, because everything below builds on this image.
    ASSERT_NE(vulkanCube->vk, VkImage(VK_NULL_HANDLE));
    EXPECT_NE(vulkanCube->imageView, VkImageView(VK_NULL_HANDLE));

    // Only format and dimension are set, so the range comes from the description's defaults.
    RenderTextureViewDesc all;
    all.format = RenderFormat::R8G8B8A8_UNORM;
    all.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    auto cubeArray = cube->createTextureView(all);
    auto* cubeArrayView = static_cast<VulkanTextureView*>(cubeArray.get());
    EXPECT_NE(cubeArrayView->vk, VkImageView(VK_NULL_HANDLE));

    RenderTextureViewDesc six = all;
    // Layers 6 to 11 are the second cube, and mip 1 of the 16x16 image is 8x8. Both a non-zero
    // first layer and a non-zero first mip have to reach the view.
    six.arrayIndex = 6;
    six.arraySize = 6;
    six.mipSlice = 1;
    auto oneCube = cube->createTextureView(six);
    EXPECT_NE(static_cast<VulkanTextureView*>(oneCube.get())->vk, VkImageView(VK_NULL_HANDLE));

    RenderTextureViewDesc swizzled;
    swizzled.format = RenderFormat::R8G8B8A8_UNORM;
    swizzled.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // Swaps red and blue and reads alpha as one. The view is a plain 2D one on an image created
    // for cubes.
    swizzled.componentMapping = {RenderSwizzle::B, RenderSwizzle::G, RenderSwizzle::R, RenderSwizzle::ONE};
    auto bgr = cube->createTextureView(swizzled);
    EXPECT_NE(static_cast<VulkanTextureView*>(bgr.get())->vk, VkImageView(VK_NULL_HANDLE));
}

TEST_F(VulkanDeviceTest, DepthTexturesUseTheDepthAspect) {
    auto depth = device->createTexture(
        RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET));
    auto* vulkanDepth = static_cast<VulkanTexture*>(depth.get());
    EXPECT_EQ(vulkanDepth->imageSubresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    RenderTextureViewDesc view;
    view.format = RenderFormat::D32_FLOAT;
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    auto depthView = depth->createTextureView(view);
    EXPECT_NE(static_cast<VulkanTextureView*>(depthView.get())->vk, VkImageView(VK_NULL_HANDLE));

    // Only the description is needed here. No image of this format is created, so the check does
    // not depend on the driver supporting it.
    RenderTextureDesc stencilDesc =
        RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::D32_FLOAT_S8X24_UINT, RenderTextureFlag::DEPTH_TARGET);
    EXPECT_EQ(vulkanTextureAspect(stencilDesc, true),
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    // The description kept by the real D32 texture must give the same aspect as the one stored in
    // its subresource range: depth without stencil.
    EXPECT_EQ(vulkanTextureAspect(vulkanDepth->desc, true), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(vulkanTextureAspect(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8_UNORM,
                                                               RenderTextureFlag::RENDER_TARGET),
                                  true),
              VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(VulkanDeviceTest, TextureAroundAForeignImageLeavesItAlone) {
    auto owner = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM));
    VkImage image = static_cast<VulkanTexture*>(owner.get())->vk;
    {
        // The wrapper makes a view of its own on an image that belongs to the other texture. The
        // inner scope runs its destructor while the owner is still alive, which is the moment a
        // wrongly destroyed image would be lost.
        VulkanTexture borrowed(vulkanDevice, image, static_cast<VulkanTexture*>(owner.get())->desc,
                               VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_NE(borrowed.imageView, VkImageView(VK_NULL_HANDLE));
        EXPECT_FALSE(borrowed.ownsImage);
    }
    // The image still works: a view can be made from it.
    RenderTextureViewDesc view;
    view.format = RenderFormat::R8G8B8A8_UNORM;
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    auto again = owner->createTextureView(view);
    EXPECT_NE(static_cast<VulkanTextureView*>(again.get())->vk, VkImageView(VK_NULL_HANDLE));
}

TEST_F(VulkanDeviceTest, PoolTexturesTakeTheirMemoryFromThePool) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device->createPool(poolDesc);
    auto* vulkanPool = static_cast<VulkanPool*>(pool.get());
    // Fatal, because the address of this pool's list is taken below.
    ASSERT_NE(vulkanPool->pool, nullptr);
    auto texture = pool->createTexture(RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::R8G8B8A8_UNORM));
    auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(1024));
    // The two objects differ on purpose. The texture's allocation sits in the pool's own list,
    // while the upload buffer only remembers the pool it was made from and has its memory
    // elsewhere.
    EXPECT_EQ(static_cast<VulkanTexture*>(texture.get())->allocation->list, &vulkanPool->pool->list);
    EXPECT_EQ(static_cast<VulkanBuffer*>(buffer.get())->pool, vulkanPool);
    EXPECT_NE(static_cast<VulkanBuffer*>(buffer.get())->allocation->list, &vulkanPool->pool->list);
    // Both are released while the pool still exists, so the texture's memory goes back before its
    // pool is destroyed.
    texture.reset();
    buffer.reset();
}

TEST_F(VulkanDeviceTest, SamplersAndFormattedViews) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    samplerDesc.addressV = RenderTextureAddressMode::BORDER;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.comparisonEnabled = true;
    samplerDesc.comparisonFunc = RenderComparisonFunction::GREATER;
    auto sampler = device->createSampler(samplerDesc);
    EXPECT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VkSampler(VK_NULL_HANDLE));

    // The FORMATTED flag gives the buffer its texel buffer usage, without which Vulkan does not
    // allow a buffer view. 1024 bytes hold 256 R32_FLOAT texels.
    auto buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(1024, RenderBufferFlag::FORMATTED));
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_FLOAT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView*>(view.get())->vk, VkBufferView(VK_NULL_HANDLE));
}

// The validation hook itself: a sampler with an address mode outside the enumeration is
// reported by the validation layer and reaches the collected messages.
TEST_F(VulkanDeviceTest, ValidationMessagesReachTheTests) {
    // The fixture sets this variable only when it is absent, so a run that chose other layers
    // keeps its choice and has nothing to observe here.
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    if (layers == nullptr || std::string(layers).find("VK_LAYER_KHRONOS_validation") == std::string::npos) {
        GTEST_SKIP() << "the validation layer is not enabled";
    }
    RenderSamplerDesc samplerDesc;
    samplerDesc.addressU = RenderTextureAddressMode::UNKNOWN;
    auto sampler = device->createSampler(samplerDesc);
    // Destroyed before the messages are taken, so that anything reported on destruction is drained
    // as well. take() empties the list; otherwise TearDown would turn the provoked message into a
    // failure.
    sampler.reset();
    EXPECT_FALSE(rhi_test::ValidationMessages::instance().take().empty());
}

// Texture streaming makes resources on several threads of one device at once.
TEST_F(VulkanDeviceTest, ResourcesAreMadeOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized for all four threads up front. Each thread touches only the inner vectors at its own
    // index, so the outer ones never reallocate and the test needs no lock.
    std::vector<std::vector<std::unique_ptr<RenderTexture>>> textures(4);
    std::vector<std::vector<std::unique_ptr<RenderBuffer>>> buffers(4);
    for (int t = 0; t < 4; t++) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; i++) {
                // Cycles through 4, 8, 16, 32 and 64.
                const uint32_t size = 4u << (i % 5);
                textures[t].push_back(
                    device->createTexture(RenderTextureDesc::Texture2D(size, size, 1, RenderFormat::R8G8B8A8_UNORM)));
                buffers[t].push_back(device->createBuffer(RenderBufferDesc::UploadBuffer(1024 + i)));
                // Dropping the oldest texture on every third pass makes destruction overlap with
                // creation on other threads. At i = 0 that is the texture just made. Of 50
                // textures 17 go this way and 33 remain per thread.
                if (i % 3 == 0) {
                    textures[t].front().reset();
                    textures[t].erase(textures[t].begin());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (auto& list : textures) {
        for (auto& texture : list) {
            EXPECT_NE(static_cast<VulkanTexture*>(texture.get())->vk, VkImage(VK_NULL_HANDLE));
        }
    }
    for (auto& list : buffers) {
        for (auto& buffer : list) {
            EXPECT_NE(static_cast<VulkanBuffer*>(buffer.get())->vk, VkBuffer(VK_NULL_HANDLE));
        }
    }
}

// Work on one queue family sees what another family wrote: with more than one family in use,
// buffers and textures are shared concurrently among them.
TEST_F(VulkanDeviceTest, ResourcesAreSharedAmongTheQueueFamiliesInUse) {
    VkBufferCreateInfo info = {};
    vulkanDevice->applySharingMode(info);
    EXPECT_EQ(info.sharingMode, VK_SHARING_MODE_EXCLUSIVE) << "the software device has one family";
    // The family list is replaced by an invented one, so the real list is kept and put back at the
    // end. The checks in between are non-fatal, so a failure still reaches the restore.
    const std::vector<uint32_t> single = vulkanDevice->sharingQueueFamilies;
    vulkanDevice->sharingQueueFamilies = {0, 1, 2};
    // The structure is only filled in and never passed to Vulkan, so the families need not exist.
    VkImageCreateInfo imageInfo = {};
    vulkanDevice->applySharingMode(imageInfo);
    EXPECT_EQ(imageInfo.sharingMode, VK_SHARING_MODE_CONCURRENT);
    EXPECT_EQ(imageInfo.queueFamilyIndexCount, 3u);
    // The structure points into the device's own vector rather than at a copy, so the vector must
    // stay unchanged while the structure is in use.
    EXPECT_EQ(imageInfo.pQueueFamilyIndices, vulkanDevice->sharingQueueFamilies.data());
    vulkanDevice->sharingQueueFamilies = single;
}
