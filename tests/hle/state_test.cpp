/*
 * Drives one State through its calls and checks what it leaves behind: field values, messages in
 * the workload being written, interrupt bits, and objects made through the application services.
 * The fixture has already attached the State to its queues, so it runs without a device except in
 * the setup case, which adds a recording one. Messages gather in the current workload, so a case
 * can count them exactly. The last case uses no State and checks the shared pipeline record alone.
 */
#include "ro64/hle/state/state.h"

#include <gtest/gtest.h>

#include <climits>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "tests/hle/recording_framebuffer_renderer.h"
#include "tests/hle/state_fixture.h"

namespace {

using namespace RO64;
using hle_test::StateTest;

TEST_F(StateTest, ConstructionDefaults) {
    EXPECT_EQ(state.drawStatus.mask(), 0x0FFFFFFFu);
    EXPECT_EQ(state.extendedInterpolationValues[0], 8092.0f);
    EXPECT_EQ(state.extendedInterpolationValues[1], 8092.0f);
    EXPECT_EQ(state.extendedRefreshRate, 0xFFFF);
    EXPECT_EQ(state.extendedRenderToRAM, 0xFF);
    EXPECT_FALSE(state.vertexTestActive);
    EXPECT_EQ(state.extendedResolutionScale, 1.0f);
    EXPECT_FALSE(state.extendedRDRAM);
    EXPECT_EQ(state.lightEstimateScale, 1.5f);
    EXPECT_EQ(state.lightEstimateDistance, 25000.0f);
    EXPECT_EQ(state.defaultRSPLightDiffuseMix, 1.0f);
    EXPECT_TRUE(state.framebufferCheckPending);
    EXPECT_EQ(state.displayListTimer.size(), 120u);

    // The open draw call as a flush leaves it.
    EXPECT_EQ(state.drawCall.minTransformIndex, 0xFFFF);
    EXPECT_EQ(state.drawCall.maxTransformIndex, 0);
    EXPECT_TRUE(state.drawCall.rect.isNull());
    EXPECT_EQ(state.drawCall.rectLeftOrigin, 0x800);
    EXPECT_EQ(state.drawCall.scissorRightOrigin, 0x800);

    const RSP& rsp = *state.rsp;
    EXPECT_EQ(rsp.state, &state);
    EXPECT_EQ(rsp.geometryModeStack[0], 0x00800000u);
    EXPECT_EQ(rsp.otherModeStack[0].high, 0x00080CFFu);
    EXPECT_EQ(rsp.projectionIndex, -1);
    EXPECT_TRUE(rsp.fogChanged && rsp.lookAtChanged && !rsp.lightsChanged);
    EXPECT_EQ(rsp.clipRatios[2], -1);
    EXPECT_EQ(rsp.viewportAlignOrigin, 2048);
    EXPECT_EQ(rsp.modelViewStack[0], float4x4());  // zero, not the identity
    EXPECT_EQ(rsp.extendedViewMatrix[3], float4(0, 0, 0, 1));
    EXPECT_EQ(rsp.modelViewGroups.entries[255], TransformGroup());

    const RDP& rdp = *state.rdp;
    EXPECT_EQ(rdp.scissor.depth, 1);
    EXPECT_EQ(rdp.scissor.top(), FixedRect(0, 0, 8192, 8192));
    EXPECT_TRUE(rdp.scissor.entries[1].isNull());
    EXPECT_EQ(rdp.scissorLeftOrigin[0], 0x800);
    EXPECT_EQ(rdp.rectAlignment, ExtendedAlignment());
    EXPECT_EQ(rdp.rectAlignment.boundLeft, INT_MIN);
    // Opcodes 8 to 15 start from 4 words and grow by their low bits: bit 0 adds 2, bits 1 and 2
    // add 8 each. Opcode 13 is 4 + 2 + 8 = 14 and opcode 15 is 4 + 2 + 8 + 8 = 22. A parser that
    // steps by a wrong length would read operands as commands.
    const uint8_t lengths[] = {1, 1, 1, 1, 1, 1, 1, 1, 4, 6, 12, 14, 12, 14, 20, 22};
    for (uint32_t opcode = 0; opcode < 16; opcode++) {
        EXPECT_EQ(rdp.commandLength[opcode], lengths[opcode]) << opcode;
    }
    EXPECT_EQ(rdp.commandLength[0x24], 2);
    EXPECT_EQ(rdp.commandLength[0x25], 2);
    EXPECT_EQ(rdp.commandLength[0x26], 1);

    // Attached only, the State records without a device: a flush with nothing drawn is fine.
    state.flushDrawCall();
    EXPECT_EQ(workload().framebufferPairCount, 0u);
}

TEST_F(StateTest, ExtendedSettersLastOneFrame) {
    // The low half counts in 1/1024: 0x0400 is 1.0, and 0x10600 gives 0x0600 / 1024 = 1536 / 1024
    // = 1.5, with bit 16 left out.
    state.setExtendedResolutionScale(0x0400);
    EXPECT_EQ(state.extendedResolutionScale, 1.0f);
    state.setExtendedResolutionScale(0x10600);
    EXPECT_EQ(state.extendedResolutionScale, 1.5f);
    // Two signed 16-bit halves with two fraction bits, high half first: 0xFFFC is -4, so -1.0, and
    // 0x0008 gives 2.0.
    state.setExtendedInterpolationValues(0xFFFC0008);
    EXPECT_EQ(state.extendedInterpolationValues[0], -1.0f);
    EXPECT_EQ(state.extendedInterpolationValues[1], 2.0f);
    state.setExtendedRefreshRate(0x1003C);
    EXPECT_EQ(state.extendedRefreshRate, 60);
    state.setExtendedRenderToRAM(3);
    EXPECT_EQ(state.extendedRenderToRAM, 1);
    state.setExtendedRDRAM(1);
    EXPECT_TRUE(state.extendedRDRAM);
    state.vertexTestActive = true;
    state.setExtendedOpcode(0x64);
    EXPECT_EQ(interpreter.extendedOpcode, 0x64);
    EXPECT_EQ(state.clearExtendedOpcode(), &interpreter);
    EXPECT_EQ(interpreter.extendedOpcode, 0);

    state.resetExtendedValues();
    EXPECT_EQ(state.extendedResolutionScale, 1.0f);
    EXPECT_EQ(state.extendedInterpolationValues[0], 8092.0f);
    EXPECT_EQ(state.extendedRefreshRate, 0xFFFF);
    EXPECT_EQ(state.extendedRenderToRAM, 0xFF);
    EXPECT_FALSE(state.vertexTestActive);
    EXPECT_FALSE(state.extendedRDRAM);
}

TEST_F(StateTest, GuestMemoryRangesAreChecked) {
    EXPECT_EQ(state.fromRDRAM(0, MemorySize), rdram.data());
    EXPECT_EQ(state.fromRDRAM(MemorySize - 8, 8), rdram.data() + MemorySize - 8);
    // An empty range that begins at the very end still fits, and yields the one-past-the-end
    // pointer without a message.
    EXPECT_EQ(state.fromRDRAM(MemorySize, 0), rdram.data() + MemorySize);
    EXPECT_TRUE(workload().messages.empty());

    // A 24-bit address past 8 MiB, a 31-bit extended-RDRAM address, a range across the end
    // and a length that would wrap.
    EXPECT_EQ(state.fromRDRAM(0xFFFFF8, 8), nullptr);
    EXPECT_EQ(state.fromRDRAM(0x7FFFFFF0, 16), nullptr);
    EXPECT_EQ(state.fromRDRAM(MemorySize - 4, 8), nullptr);
    // 8 + (2^64 - 5) wraps to 3, so a check that adds first and compares the end with the size
    // would let this range through.
    EXPECT_EQ(state.fromRDRAM(8, UINT64_MAX - 4), nullptr);
    ASSERT_EQ(workload().messages.size(), 4u);
    EXPECT_EQ(workload().messages[0].type, WorkloadMessage::DisplayList);
    EXPECT_EQ(workload().messages[0].index1, 0xFFFFF8u);
    EXPECT_EQ(workload().messages[0].text,
              "8 bytes at guest address 0x00FFFFF8 lie outside guest memory (8388608 bytes) and were skipped.");
}

// A list that loops on a bad address until the command budget leaves a bounded number of
// messages, the last of which says that more were dropped.
TEST_F(StateTest, MessagesOfAWorkloadAreBounded) {
    for (size_t i = 0; i < State::WorkloadMessageLimit + 10; i++) {
        EXPECT_EQ(state.fromRDRAM(0xFFFFF8, 8), nullptr);
    }
    state.addMessage(WorkloadMessage::Blender, "after the limit");
    const std::vector<WorkloadMessage>& messages = workload().messages;
    ASSERT_EQ(messages.size(), State::WorkloadMessageLimit);
    // The notice takes the last slot, so the limit leaves room for one fewer real message, and the
    // entry before the notice is still an address message.
    EXPECT_EQ(messages[messages.size() - 2].index1, 0xFFFFF8u);
    EXPECT_EQ(messages.back().text, "Further messages of this frame were dropped.");
    EXPECT_EQ(messages.back().type, WorkloadMessage::DisplayList);
}

// G_DL as the display-list call handler makes it: push (unless refused), then jump.
TEST_F(StateTest, ASelfCallingListStopsAtTheLimit) {
    // At 0x1000: a call of 0x1000 itself, then the end of the list.
    auto* list = reinterpret_cast<DisplayList*>(rdram.data() + 0x1000);
    list[0] = {0x06000000, 0x00001000};
    list[1] = {0xB8000000, 0};
    DisplayList* cursor = list;
    size_t calls = 0;
    size_t ends = 0;
    size_t deepest = 0;
    // The cap of 1000 steps turns an endless loop into a failed expectation. A correct run takes 2
    // * limit + 2 steps, so the stack limit has to stay at 499 or below.
    while (cursor != nullptr && calls + ends < 1000) {
        if (cursor->command() == 0x06) {
            calls++;
            // A refused push leaves the cursor on the call, so the increment below moves on to the
            // end command. An accepted one aims one command before the target, because the same
            // increment follows.
            if (state.pushDisplayList(cursor)) {
                cursor = reinterpret_cast<DisplayList*>(rdram.data() + cursor->w1) - 1;
            }
        } else {
            ends++;
            // Popping gives back the call that was pushed, and the increment then lands on the
            // command after it, which is the end again. An empty stack gives null, which stops the
            // loop and must not be incremented.
            cursor = state.popDisplayList();
        }
        deepest = std::max(deepest, state.displayListStack.size());
        if (cursor != nullptr) {
            cursor++;
        }
    }
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(deepest, State::DisplayListStackLimit);
    // With a limit of N, calls 1 to N are pushed and call N + 1 is refused. Then N ends pop one
    // call each and one more finds the stack empty, so the ends also come to N + 1.
    EXPECT_EQ(calls, State::DisplayListStackLimit + 1);
    EXPECT_EQ(ends, State::DisplayListStackLimit + 1);
    ASSERT_EQ(workload().messages.size(), 1u);
    EXPECT_EQ(workload().messages[0].index1, 0x1000u);
    EXPECT_EQ(state.popDisplayList(), nullptr);
}

TEST_F(StateTest, InterruptRaisersSetTheirBitAndCheckOnce) {
    // A bit set beforehand must survive: 0x04 | 0x01 is 0x05, then | 0x20 is 0x25. The callback
    // runs once for each raise.
    miInterrupts = 0x04;
    state.raiseSPInterrupt();
    EXPECT_EQ(miInterrupts, 0x05u);
    EXPECT_EQ(interruptChecks, 1);
    state.raiseDPInterrupt();
    EXPECT_EQ(miInterrupts, 0x25u);
    EXPECT_EQ(interruptChecks, 2);
}

// The frame pipeline's objects, as stand-ins that count how many are alive.
struct StandInServices : ApplicationServices {
    struct Sets : FramebufferRendererDescriptorSets {
        explicit Sets(int& alive) : alive(alive) { alive++; }
        ~Sets() override { alive--; }
        int& alive;
    };
    struct Renderer : hle_test::RecordingFramebufferRenderer {
        explicit Renderer(int& alive) : alive(alive) { alive++; }
        ~Renderer() override { alive--; }
        void resetResources() override { resets++; }
        int& alive;
        int resets = 0;
    };

    std::unique_ptr<FramebufferRendererDescriptorSets> createFramebufferRendererDescriptorSets(
        rhi::RenderDevice*) override {
        return std::make_unique<Sets>(aliveSets);
    }
    std::unique_ptr<FramebufferRenderer> createFramebufferRenderer(RenderWorker* worker,
                                                                   UserConfiguration::GraphicsAPI,
                                                                   const ShaderLibrary* library) override {
        createdRenderers++;
        lastWorker = worker;
        lastLibrary = library;
        return std::make_unique<Renderer>(aliveRenderers);
    }

    int aliveSets = 0;
    int aliveRenderers = 0;
    int createdRenderers = 0;
    RenderWorker* lastWorker = nullptr;
    const ShaderLibrary* lastLibrary = nullptr;
};

TEST_F(StateTest, SetupTwiceReplacesItsObjects) {
    useRecordingDevice(true);
    StandInServices services;
    external.application = &services;
    userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    renderer->device.capabilities.sampleLocations = true;

    state.setup(external);
    EXPECT_EQ(services.aliveSets, 1);
    EXPECT_EQ(services.aliveRenderers, 1);
    EXPECT_EQ(services.lastWorker, &renderer->worker);
    EXPECT_EQ(services.lastLibrary, &renderer->library);
    ASSERT_NE(state.renderTargetPairMap, nullptr);
    // A marker entry: if the second setup kept the map, its size would still be 1.
    state.renderTargetPairMap->insert(RenderTargetPairKey{}, nullptr, nullptr);
    EXPECT_EQ(state.renderTargetManager.getMultisampling().sampleCount, 4u);
    // The index is the base-2 logarithm of the sample count: 4 samples give 2, and 1 sample gives
    // 0 below.
    EXPECT_EQ(state.sampleCountIndex, 2u);

    state.setup(external);
    EXPECT_EQ(services.aliveSets, 1);
    EXPECT_EQ(services.aliveRenderers, 1);
    // Two made and one alive: the second setup destroyed the first renderer rather than keeping
    // both.
    EXPECT_EQ(services.createdRenderers, 2);
    EXPECT_EQ(state.renderTargetPairMap->size(), 0u);  // a new map

    // Without programmable sample positions the targets take one sample.
    renderer->device.capabilities.sampleLocations = false;
    // The configuration still asks for four samples, so the drop to one comes from the device
    // capability, which this call reads again.
    state.updateMultisampling();
    EXPECT_EQ(state.sampleCountIndex, 0u);
    EXPECT_EQ(static_cast<StandInServices::Renderer*>(state.framebufferRenderer.get())->resets, 1);

    // The stand-ins go before the services that count them.
    state.framebufferRenderer.reset();
    state.framebufferDescriptorSets.reset();
    state.renderTargetPairMap.reset();
}

TEST(PipelineSharedState, UserConfigurationIsHandedOverUnapplied) {
    PipelineSharedState shared;
    shared.userConfigApplied = true;
    UserConfiguration config;
    config.developerMode = true;
    // Starts opposite to the second argument, as userConfigApplied does to its expected false, so
    // neither check can pass on its earlier value.
    shared.resetRenderTargets = false;
    shared.setUserConfig(config, true);
    EXPECT_TRUE(shared.userConfig.developerMode);
    EXPECT_TRUE(shared.userConfigChanged);
    EXPECT_TRUE(shared.resetRenderTargets);
    EXPECT_FALSE(shared.userConfigApplied);
}

} // namespace
