// The shader library on the recording device: which members each set-up call makes or replaces
// at every sample count (2 and 8 samples exist on no software device), and how a member that the
// device could not make is reported.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/modules/renderTargetCopyDepthMS8PS.h"
#include "ro64/shaders/modules/renderTargetCopyMS2PS.h"
#include "ro64/shaders/modules/renderTargetCopyMS8PS.h"
#include "ro64/shaders/modules/textureResolve2PS.h"
#include "ro64/shaders/modules/textureResolve8PS.h"
#include "ro64/shaders/shader_library.h"
#include "tests/shaders/shader_library_members.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace RO64 {
namespace {

using rhi_test::recorded;
using test::LibraryMemberRef;

// Googletest builds a new fixture for each test, so create counts, refusals and library members
// never carry over from one test to the next.
class ShaderLibraryRecording : public ::testing::Test {
protected:
    bool setUpCommon() { return library.setupCommonShaders(&renderInterface, &device); }
    // The second argument says that sample positions are available, so that the requested count is
    // kept.
    bool setUpMultisampling(uint32_t samples) {
        return library.setupMultisamplingShaders(&renderInterface, &device, MultisamplingState(samples, true));
    }

    // Every pipeline and layout object of the members, by member name.
    std::map<std::string, std::pair<const void*, const void*>> objects(const std::vector<LibraryMemberRef>& members) {
        // An ordered map keyed by name, so two snapshots can be compared whole with == or looked
        // up member by member.
        std::map<std::string, std::pair<const void*, const void*>> result;
        for (const LibraryMemberRef& member : members) {
            // Bare addresses, which keep nothing alive. They tell a replacement from the old
            // object only if the new one is made before the old one is freed, since a freed
            // address can be used again.
            result[member.name] = {(library.*member.pipeline).get(), (library.*member.layout).get()};
        }
        return result;
    }

    // Declared before the library and so destroyed after it: the library's objects are released
    // while the interface and device still exist.
    rhi_test::RecordingInterface renderInterface;
    rhi_test::RecordingDevice device;
    ShaderLibrary library{false, false};
};

// Goes from 2 samples to 8 and then to 1. The first step must replace everything, the second only
// the members that do not depend on a multisampled source.
TEST_F(ShaderLibraryRecording, MultisamplingSetUpReplacesItsMembersAndKeepsThePerCountOnesAtOtherCounts) {
    ASSERT_TRUE(setUpCommon());
    ASSERT_TRUE(setUpMultisampling(2));
    // The recorded code pointer is compared with the embedded program's own address, which shows
    // which of the per-count programs was chosen.
    EXPECT_EQ(recorded(library.renderTargetCopyMS.get()).code, ShaderModules::renderTargetCopyMS2PS.data());
    EXPECT_EQ(recorded(library.textureResolve.get()).code, ShaderModules::textureResolve2PS.data());
    // Taken before the next set-up call, which overwrites the members.
    const auto atTwo = objects(test::multisamplingMembers);
    const auto perCountAtTwo = objects(test::perSampleCountMembers);

    ASSERT_TRUE(setUpMultisampling(8));
    // In each entry, first is the pipeline and second its layout.
    for (const auto& [name, held] : objects(test::multisamplingMembers)) {
        EXPECT_NE(held.first, atTwo.at(name).first) << name;
        EXPECT_NE(held.second, atTwo.at(name).second) << name;
    }
    for (const auto& [name, held] : objects(test::perSampleCountMembers)) {
        EXPECT_NE(held.first, perCountAtTwo.at(name).first) << name;
        EXPECT_NE(held.second, perCountAtTwo.at(name).second) << name;
    }
    const rhi_test::RecordingPipeline& copyMS = recorded(library.renderTargetCopyMS.get());
    EXPECT_EQ(copyMS.code, ShaderModules::renderTargetCopyMS8PS.data());
    EXPECT_EQ(recorded(library.renderTargetCopyDepthMS.get()).code, ShaderModules::renderTargetCopyDepthMS8PS.data());
    EXPECT_EQ(recorded(library.textureResolve.get()).code, ShaderModules::textureResolve8PS.data());
    // The multisampled-source forms draw at the count through the single-source form's layout.
    EXPECT_EQ(copyMS.graphicsDesc.multisampling.sampleCount, 8u);
    EXPECT_EQ(copyMS.graphicsDesc.pipelineLayout, library.renderTargetCopyLayout.get());
    EXPECT_EQ(recorded(library.renderTargetCopyDepthMS.get()).graphicsDesc.pipelineLayout,
              library.renderTargetCopyDepthLayout.get());
    // The resolve reads eight samples but draws to a target with one, so its own count stays at 1.
    EXPECT_EQ(recorded(library.textureResolve.get()).graphicsDesc.multisampling.sampleCount, 1u);
    EXPECT_EQ(recorded(library.fbChangesDrawDepth.get()).graphicsDesc.multisampling.sampleCount, 8u);
    // The copy from a single-sample source also stays at one sample while the library is set up
    // for eight.
    EXPECT_EQ(recorded(library.renderTargetCopy.get()).graphicsDesc.multisampling.sampleCount, 1u);

    const auto perCountAtEight = objects(test::perSampleCountMembers);
    const auto atEight = objects(test::multisamplingMembers);
    ASSERT_TRUE(setUpMultisampling(1));
    // At one sample the per-count members are neither cleared nor rebuilt: the same pipelines and
    // layouts from the 8-sample set-up are still held.
    EXPECT_EQ(objects(test::perSampleCountMembers), perCountAtEight);
    for (const auto& [name, held] : objects(test::multisamplingMembers)) {
        EXPECT_NE(held.first, atEight.at(name).first) << name;
    }
    EXPECT_EQ(recorded(library.fbChangesDrawColor.get()).graphicsDesc.multisampling.sampleCount, 1u);
}

TEST_F(ShaderLibraryRecording, TargetsTakeTheRenderTargetFormatOfTheHighColourFlag) {
    for (bool usesHDR : {false, true}) {
        // The flag is fixed at construction and the fixture's library has it off, so each pass
        // makes its own library.
        ShaderLibrary hdrLibrary(usesHDR, false);
        ASSERT_TRUE(hdrLibrary.setupCommonShaders(&renderInterface, &device));
        // Four samples rather than one, because renderTargetCopyDepthMS and textureResolve, read
        // below, would otherwise be null.
        ASSERT_TRUE(hdrLibrary.setupMultisamplingShaders(&renderInterface, &device, MultisamplingState(4, true)));
        for (const rhi::RenderPipeline* pipeline :
             {hdrLibrary.textureCopy.get(), hdrLibrary.fbChangesDrawColor.get(),
              hdrLibrary.renderTargetCopyDepthMS.get(), hdrLibrary.raytracingResolve.get(),
              hdrLibrary.textureResolve.get()}) {
            EXPECT_EQ(recorded(pipeline).graphicsDesc.renderTargetFormat[0], renderTargetColorFormat(usesHDR));
        }
        // These two targets have fixed formats, expected unchanged for both values of the flag.
        EXPECT_EQ(recorded(hdrLibrary.videoInterfaceLinear.get()).graphicsDesc.renderTargetFormat[0],
                  rhi::RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(recorded(hdrLibrary.raytracingCompose.get()).graphicsDesc.renderTargetFormat[0],
                  rhi::RenderFormat::R32G32B32A32_FLOAT);
    }
}

// One creation for the device to refuse, given by the kind of object and its place among creations
// of that kind, counted from 1, with the name the library must then report.
struct RefusedCreate {
    const char* kind;
    uint32_t number;
    const char* reported;
    // A member that must still be made, and one left empty with the reported one.
    std::unique_ptr<rhi::RenderPipeline> ShaderLibrary::*stillMade;
    std::unique_ptr<rhi::RenderPipeline> ShaderLibrary::*leftEmpty;
};

TEST_F(ShaderLibraryRecording, AMemberTheDeviceRefusesIsNamedOnceAndFailsTheSetUp) {
    // The numbers rest on the order in which the library creates things. A new sampler, layout or
    // pipeline placed ahead of one of these shifts the count, and the case would then refuse a
    // different object.
    const RefusedCreate cases[] = {
        // The first pipeline: one name, and the next member is still made.
        {"pipeline", 1, "bicubicScaling", &ShaderLibrary::boxFilter, &ShaderLibrary::bicubicScaling},
        // A layout: the pipeline is not attempted, so the name comes once.
        {"pipelineLayout", 2, "boxFilter", &ShaderLibrary::idle, &ShaderLibrary::boxFilter},
        // The vertex shader that every graphics pipeline shares: named itself, the compute
        // pipelines made.
        {"shader", 1, "fullscreenVertexShader", &ShaderLibrary::rspWorld, &ShaderLibrary::textureCopy},
        // A sampler: no layout can hold the set, so nothing is made.
        {"sampler", 3, "nearestSamplers", nullptr, &ShaderLibrary::idle},
        {"sampler", 12, "linearSamplers", nullptr, &ShaderLibrary::bicubicScaling},
    };
    for (const RefusedCreate& refused : cases) {
        SCOPED_TRACE(refused.reported);
        // A new device for each case starts its counts afresh and holds only this refusal. It is
        // declared before the library, so it outlives the objects made from it.
        rhi_test::RecordingDevice refusing;
        refusing.refusedCreates.insert({refused.kind, refused.number});
        ShaderLibrary failing(false, false);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(failing.setupCommonShaders(&renderInterface, &refusing));
        const std::string messages = ::testing::internal::GetCapturedStderr();
        // The whole output is compared, so a second line caused by the same refusal, such as one
        // for the pipeline of a missing layout, would fail here.
        EXPECT_EQ(messages, std::string("The shader library could not create ") + refused.reported + ".\n");
        EXPECT_EQ(failing.*refused.leftEmpty, nullptr);
        // Null in the sampler cases, where no pipeline is expected to survive.
        if (refused.stillMade != nullptr) {
            EXPECT_NE(failing.*refused.stillMade, nullptr);
        }
    }
}

TEST_F(ShaderLibraryRecording, MultisamplingSetUpFailsOnARefusedMemberOrWithoutTheSamplers) {
    ASSERT_TRUE(setUpCommon());
    // The count already includes the pipelines of the common set-up, so adding 4 picks the fourth
    // pipeline of the multisampling set-up. Had the common set-up made 10, the 14th would be
    // refused.
    device.refusedCreates.insert({"pipeline", device.createCounts["pipeline"] + 4});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(setUpMultisampling(4));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "The shader library could not create renderTargetCopyMS.\n");
    EXPECT_EQ(library.renderTargetCopyMS, nullptr);
    // The failure does not end the set-up: the depth form is still made after the refused one, and
    // only the return value and the message tell of the gap.
    EXPECT_NE(library.renderTargetCopyDepthMS, nullptr);

    // Before the common set-up there are no samplers for the ray-tracing passes to hold.
    ShaderLibrary withoutSamplers(false, false);
    ::testing::internal::CaptureStderr();
    // This library never had its common set-up, unlike the fixture's, which has its samplers by
    // now.
    EXPECT_FALSE(withoutSamplers.setupMultisamplingShaders(&renderInterface, &device, MultisamplingState()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "The shader library could not create raytracingFlow.\n"
              "The shader library could not create raytracingResolve.\n");
    // Passes that hold no samplers are still made, although the call as a whole reports failure.
    EXPECT_NE(withoutSamplers.fbChangesDrawColor, nullptr);
}

TEST_F(ShaderLibraryRecording, AnInterfaceThatTakesNoSpirvGetsNoShaders) {
    // Changed before the set-up call, which is where the library is first given the interface.
    renderInterface.capabilities.shaderFormat = rhi::RenderShaderFormat::DXIL;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(setUpCommon());
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // Searched for rather than compared whole, because many members fail here and each adds a
    // line. The first name is a graphics shader and the second a compute pipeline, so both paths
    // are covered.
    EXPECT_NE(messages.find("could not create fullscreenVertexShader.\n"), std::string::npos);
    EXPECT_NE(messages.find("could not create idle.\n"), std::string::npos);
    // No shader creation reached the device, so the SPIR-V programs are held back by the library
    // and not refused by the device.
    EXPECT_EQ(device.createCounts["shader"], 0u);
    EXPECT_EQ(library.idle, nullptr);
}

} // namespace
} // namespace RO64
