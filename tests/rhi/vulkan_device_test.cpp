/*
 * Checks device selection and reporting against a software Vulkan driver, plus the choice of queue
 * families on made-up data. The fixture tests use the interface and device that the base class
 * provides and expect llvmpipe, so they fail on other drivers. The instance test stands outside
 * the fixture because it needs creation itself to fail, and the queue family test needs no device
 * at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "rhi/vulkan/vulkan_queue_family.h"
#include "vulkan_test_device.h"

using namespace rhi;
using rhi_test::VulkanDeviceTest;

TEST_F(VulkanDeviceTest, SoftwareDeviceReportsItselfAndItsCapabilities) {
    const RenderDeviceDescription& description = device->getDescription();
    EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
    EXPECT_EQ(description.type, RenderDeviceType::CPU);
    EXPECT_GT(description.dedicatedVideoMemory, 0u);

    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.bufferDeviceAddress);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
    EXPECT_TRUE(capabilities.geometryShader);
    EXPECT_TRUE(capabilities.resolveTextureRegion);
    EXPECT_TRUE(capabilities.samplerMirrorClampToEdge);
    EXPECT_FALSE(capabilities.presentWait);
    EXPECT_FALSE(capabilities.displayTiming);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_FALSE(capabilities.programmableSamplePositions);
    EXPECT_FALSE(capabilities.uma);  // a CPU device, not an integrated GPU
    EXPECT_FALSE(capabilities.gpuUploadHeap);
    EXPECT_TRUE(capabilities.backendCapabilityA);
    EXPECT_TRUE(capabilities.backendCapabilityB);
    EXPECT_TRUE(capabilities.backendCapabilityC);
    EXPECT_GE(capabilities.maxTextureSize, 4096u);
    EXPECT_TRUE(capabilities.dualSourceBlending);
    // The software driver calls itself version 0.0.1 (Vulkan's layout), which reads 0.0.1.0.
    EXPECT_EQ(description.driverVersion, uint64_t(1) << 16);
    // The comparison is strict: a device with exactly 0x20000000 (536870912) does not prefer HDR.
    // Comparing with the reported memory keeps the check valid on hosts with different amounts.
    EXPECT_EQ(capabilities.preferHDR, description.dedicatedVideoMemory > 0x20000000ull);

    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    ASSERT_FALSE(renderInterface->getDeviceNames().empty());
    // The fixture's device is expected to be the first name listed; the fallback test below builds
    // on the same order.
    EXPECT_EQ(renderInterface->getDeviceNames().front(), description.name);
    EXPECT_FALSE(device->reservedQueryA());
    EXPECT_FALSE(device->reservedQueryB());

    // The result is a bit mask in which bit value 4 stands for 4 samples and 1 for a single
    // sample. Testing single bits leaves the driver free to offer further counts.
    EXPECT_NE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 4u, 0u);
    EXPECT_NE(device->getSampleCountsSupported(RenderFormat::D32_FLOAT) & 1u, 0u);

    // Null descriptors are offered by the driver, so no stand-in vertex buffer is made.
    EXPECT_TRUE(vulkanDevice->nullDescriptorSupported);
    EXPECT_EQ(vulkanDevice->nullBuffer, nullptr);
    // Queues are stored per family, so the direct role's family index (slot 0) is looked up first
    // and then used to find its queues.
    EXPECT_NE(vulkanDevice->queues[vulkanDevice->queueFamilyIndices[0]].size(), 0u);
}

TEST_F(VulkanDeviceTest, NamedDeviceIsChosenAndUnknownNameFallsBackToRanking) {
    const std::string name = renderInterface->getDeviceNames().front();
    auto named = renderInterface->createDevice(name);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getDescription().name, name);
    // Released before the next device is created, so the fallback does not have to share the
    // driver with it.
    named.reset();
    auto fallback = renderInterface->createDevice("No Such Adapter 9000");
    ASSERT_NE(fallback, nullptr);
    // An unknown name is not an error: a device is still created, and it is the one listed first.
    EXPECT_EQ(fallback->getDescription().name, name);
}

TEST(VulkanInterface, FailedInstanceCreationPrintsItsLineAndGivesNoInterface) {
    // With every driver filtered out the loader offers no surface extensions, so the
    // instance cannot be made.
    rhi_test::ScopedEnvironment environment;
    // Set before the interface is created, since the loader reads the filter while it looks for
    // drivers.
    environment.set("VK_LOADER_DRIVERS_SELECT", "*kestrune_no_such_driver*");
    testing::internal::CaptureStderr();
    auto renderInterface = createVulkanInterface();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(renderInterface, nullptr);
    // Both messages are searched for as substrings, so extra lines on stderr do not break the
    // test.
    EXPECT_NE(err.find("Missing required extension: VK_KHR_surface.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unable to create instance. Required extensions are missing.\n"), std::string::npos) << err;
}

// Each row lists families in device order and the index expected for the direct, compute and copy
// roles; the choice depends on flags, queue counts and order only.
TEST(VulkanQueueFamilies, ChoiceTable) {
    const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
    struct Case {
        const char* name;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
    };
    auto family = [](VkQueueFlags flags, uint32_t count) {
        VkQueueFamilyProperties properties = {};
        properties.queueFlags = flags;
        properties.queueCount = count;
        return properties;
    };
    // Order matters between families with equal flags. With 1 then 4 queues all three roles land
    // on family 1; with 4 then 1, direct and copy take family 0 and compute takes family 1. A lone
    // transfer-only family yields 0 for every role, so an index of 0 alone does not prove that the
    // family can do the work.
    const Case cases[] = {
        {"one universal family and a transfer-only one", {family(G | C | T, 1), family(T, 2)}, 0, 0, 1},
        {"same flags, the family with more queues later", {family(G | C | T, 1), family(G | C | T, 4)}, 1, 1, 1},
        {"same flags, the family with more queues first", {family(G | C | T, 4), family(G | C | T, 1)}, 0, 1, 0},
        {"async compute family", {family(G | C | T, 16), family(C | T, 8), family(T, 2)}, 0, 1, 2},
        {"no family qualifies", {family(T, 1)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The indices come in the order direct, compute, copy, matching the columns of the table.
        const VulkanQueueFamilyChoice choice = pickQueueFamilies(c.families);
        EXPECT_EQ(choice.indices[0], c.direct) << c.name;
        EXPECT_EQ(choice.indices[1], c.compute) << c.name;
        EXPECT_EQ(choice.indices[2], c.copy) << c.name;
    }
}
