// On lavapipe: the library's set-up calls make every sampler, layout and pipeline from the
// embedded programs, for both colour formats, with no validation message.
#include <gtest/gtest.h>

#include <vector>

#include "ro64/shaders/shader_library.h"
#include "tests/rhi/vulkan_test_device.h"
#include "tests/shaders/shader_library_members.h"

namespace RO64 {
namespace {

using ShaderLibraryOnDevice = rhi_test::VulkanDeviceTest;

void expectMade(const ShaderLibrary& library, const std::vector<test::LibraryMemberRef>& members) {
    for (const test::LibraryMemberRef& member : members) {
        EXPECT_NE(library.*member.pipeline, nullptr) << member.name;
        EXPECT_NE(library.*member.layout, nullptr) << member.name;
    }
}

TEST_F(ShaderLibraryOnDevice, BothSetUpCallsMakeEveryMemberForEitherColourFormat) {
    for (bool usesHDR : {false, true}) {
        SCOPED_TRACE(usesHDR ? "high colour" : "8-bit colour");
        ShaderLibrary library(usesHDR, false);
        ASSERT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
        for (uint32_t i = 0; i < SamplerAddressing::Count; i++) {
            EXPECT_NE(library.linearSamplers[i], nullptr);
            EXPECT_NE(library.nearestSamplers[i], nullptr);
        }
        expectMade(library, test::commonMembers);

        // What the renderer asks for here: one sample, since lavapipe has no sample positions.
        const MultisamplingState oneSample(4, device->getCapabilities().sampleLocations);
        ASSERT_EQ(oneSample.sampleCount, 1u);
        ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), oneSample));
        expectMade(library, test::multisamplingMembers);
        for (const test::LibraryMemberRef& member : test::perSampleCountMembers) {
            EXPECT_EQ(library.*member.pipeline, nullptr) << member.name;
        }

        // Four samples, with the positions the backend leaves out on a device without them:
        // every member is made again.
        std::vector<const rhi::RenderPipeline*> atOneSample;
        for (const test::LibraryMemberRef& member : test::multisamplingMembers) {
            atOneSample.push_back((library.*member.pipeline).get());
        }
        const MultisamplingState fourSamples(4, true);
        ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), fourSamples));
        expectMade(library, test::multisamplingMembers);
        for (size_t i = 0; i < atOneSample.size(); i++) {
            EXPECT_NE((library.*test::multisamplingMembers[i].pipeline).get(), atOneSample[i]);
        }
        expectMade(library, test::perSampleCountMembers);
    }
}

} // namespace
} // namespace RO64
