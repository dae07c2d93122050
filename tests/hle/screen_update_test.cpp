/*
 * Feeds video register snapshots to the State and checks when a new present is written, and
 * finishes framebuffer pairs by hand to see what is recorded about them. Each update is compared
 * with the picture before it, in both registers and memory, so the order of the calls within a
 * test matters. Results are read from handOver, from the workload and present queues and from the
 * framebuffer manager. The last group runs on a recording device, because there a CPU write to a
 * known framebuffer has to lead to an upload.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/hle/state_fixture.h"

namespace {

using namespace RO64;

constexpr uint32_t FB = 0x100000;

// A 320 × 240 16-bit picture at FB.
VIRegisterSnapshot picture(uint32_t address = FB) {
    VIRegisterSnapshot vi;
    vi.status = 0x3002;
    // A line is 320 × 2 = 640 bytes, so the picture's own address is found by going back one line.
    vi.origin = address + 640;  // the origin is one line in
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    // A step of 0x200 / 0x400 is half a pixel per dot, so the 748 - 108 = 640 dots show 320
    // pixels.
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

using ScreenUpdateTest = hle_test::StateTest;

TEST_F(ScreenUpdateTest, OnlyNewPicturesArePresented) {
    const VIRegisterSnapshot a = picture();
    VIRegisterSnapshot b = picture();
    // The smallest step in one register is enough to make this a different picture.
    b.xScale = 0x201;
    state.updateScreen(a, false);
    state.updateScreen(a, false);
    ASSERT_EQ(handOver.writtenPresents.size(), 1u);
    const Present& first = handOver.writtenPresents[0];
    EXPECT_EQ(first.presentId, 1u);
    EXPECT_EQ(first.vi, a);
    ASSERT_EQ(first.ramImage.size(), 320u * 240u * 2u);
    // The second update had the same registers and the same memory, so it is counted as a repeat
    // and writes no present.
    EXPECT_EQ(state.screenRepeatCount, 1u);

    // The game drew a new frame into the same framebuffer.
    rdram[FB + 100] = 0x7F;
    // The registers are unchanged here; the byte in memory alone makes the picture new and sets
    // the repeat count back to 0.
    state.updateScreen(a, false);
    ASSERT_EQ(handOver.writtenPresents.size(), 2u);
    EXPECT_EQ(handOver.writtenPresents[1].ramImage[100], 0x7F);
    EXPECT_EQ(state.screenRepeatCount, 0u);

    // A new frame every second retrace gives the game's rate.
    for (const VIRegisterSnapshot& vi : {b, b, a, a, b, b, a}) {
        state.updateScreen(vi, false);
    }
    // Two presents so far, plus four changes in b, b, a, a, b, b, a, because the last picture
    // before the loop was a.
    EXPECT_EQ(handOver.writtenPresents.size(), 6u);
    // One change every two retraces at 60 Hz is 30 frames per second.
    EXPECT_EQ(state.viHistory.frameRate(), 30u);
    EXPECT_EQ(state.presentCounter, 6u);
}

TEST_F(ScreenUpdateTest, ForcedUpdatesLeaveTheRetraceBookkeeping) {
    const VIRegisterSnapshot a = picture();
    state.updateScreen(a, false);
    state.updateScreen(a, false);
    VIRegisterSnapshot menu = picture(FB + 0x40000);
    state.updateScreen(menu, true);
    state.updateScreen(menu, true);
    // One for the first update and one for each forced update, although the two forced ones are
    // identical.
    EXPECT_EQ(handOver.writtenPresents.size(), 3u);
    EXPECT_EQ(handOver.writtenPresents[2].vi, menu);
    // If the forced picture were remembered here, the next ordinary retrace of a would wrongly
    // look new.
    EXPECT_EQ(state.lastScreenVI, a);
    EXPECT_EQ(state.screenRepeatCount, 1u);
}

TEST_F(ScreenUpdateTest, PresentEarlyLeavesPresentsToTheFullSync) {
    enhancementConfig.presentation.mode = EnhancementConfiguration::PresentationMode::PresentEarly;
    const VIRegisterSnapshot a = picture();
    state.updateScreen(a, false);
    rdram[FB] = 1;
    state.updateScreen(a, false);
    EXPECT_TRUE(handOver.writtenPresents.empty());
    EXPECT_EQ(state.viHistory.getVI().vi, a);
    // In this mode the changed byte at FB does not set the count back, so the second update is
    // still a repeat. The history above is kept up to date even though nothing is presented.
    EXPECT_EQ(state.screenRepeatCount, 1u);

    // The debug option presents at retraces all the same.
    presentQueue.forceRAMOutput = true;
    state.updateScreen(picture(FB + 0x40000), false);
    EXPECT_EQ(handOver.writtenPresents.size(), 1u);
}

TEST_F(ScreenUpdateTest, APictureOutsideGuestMemoryIsNotCopied) {
    // The last line of the picture lies past the end of the 8 MiB of guest memory.
    const VIRegisterSnapshot vi = picture(MemorySize - 320 * 2 * 200);
    state.updateScreen(vi, false);
    ASSERT_EQ(handOver.writtenPresents.size(), 1u);  // the registers changed
    EXPECT_TRUE(handOver.writtenPresents[0].ramImage.empty());
    ASSERT_EQ(workload().messages.size(), 1u);
    // The message carries the picture's address, not the origin register, which is one line
    // further on.
    EXPECT_EQ(workload().messages[0].index1, MemorySize - 320 * 2 * 200);
}

TEST_F(ScreenUpdateTest, APausedGameShowsItsLastFrameAgain) {
    state.updateScreen(picture(), false);
    state.debugger.paused = true;
    // While paused, the framebuffer selected here is carried by the repeated presents as their
    // override address.
    state.debugger.viewFramebufferIndex = 0;
    state.debugger.viewFramebufferAddress = FB;
    state.updateScreen(picture(), false);
    state.updateScreen(picture(), false);
    // Repeats go into the queues' own rings and are counted separately, so this stays at the one
    // ordinary present.
    EXPECT_EQ(handOver.writtenPresents.size(), 1u);
    EXPECT_EQ(handOver.repeatedWorkloads, 2);
    EXPECT_EQ(handOver.skips, 2);
    const Present& last = presentQueue.presents[presentQueue.lastWrittenIndex()];
    EXPECT_TRUE(last.repeat);
    // The ordinary present took id 1 and the two repeats took 2 and 3; the two repeated workloads
    // likewise end at id 2.
    EXPECT_EQ(last.presentId, 3u);
    EXPECT_EQ(last.workloadId, 2u);
    EXPECT_TRUE(last.useOverrideAddress);
    EXPECT_EQ(last.overrideAddress, FB);
    const Workload& repeated = workloadQueue.workloads[workloadQueue.lastWrittenIndex()];
    EXPECT_TRUE(repeated.paused);
    EXPECT_EQ(repeated.id, 2u);
}

using FramebufferPairTest = hle_test::StateTest;

TEST_F(FramebufferPairTest, APairWithoutDrawnBoundsIsFinishedAlone) {
    workload().addFramebufferPair(FB, 0, 2, 320, 0x200000);
    // Addresses gathered between pairs wait in this list until a pair is finished, which takes
    // them over and empties it.
    state.pendingFramebufferAddresses.push_back(0x300000);
    state.dlStartAddress = 0x1234;
    state.dlCounter = 9;
    state.finishFramebufferPair(FramebufferPair::ColorImageChanged);
    const FramebufferPair& pair = workload().framebufferPairs[0];
    EXPECT_EQ(workload().finishedPairCount, 1u);
    EXPECT_EQ(pair.finishReason, FramebufferPair::ColorImageChanged);
    EXPECT_EQ(pair.framebufferAddresses, std::vector<uint32_t>{0x300000});
    EXPECT_TRUE(state.pendingFramebufferAddresses.empty());
    EXPECT_EQ(pair.displayListAddress, 0x1234u);
    EXPECT_EQ(pair.displayListCounter, 9u);
    // Nothing was drawn, so there is no framebuffer to register for the pair's images.
    EXPECT_TRUE(state.framebufferManager.framebuffers.empty());
    // Both flags are raised so that the next drawing opens a new pair instead of adding to the
    // finished one.
    EXPECT_TRUE(state.rdp->colorImageChanged && state.rdp->depthImageChanged);

    // Finished already: a second finish changes nothing.
    state.finishFramebufferPair(FramebufferPair::EndOfFrame);
    EXPECT_EQ(pair.finishReason, FramebufferPair::ColorImageChanged);
}

TEST_F(FramebufferPairTest, APairMarksWhatItDrew) {
    // A fill of the depth image, then a pair that draws with depth into it.
    workload().addFramebufferPair(0x200000, 0, 2, 320, 0x200000);
    FramebufferPair& clear = workload().currentFramebufferPair();
    // Draw calls are stored inside a projection, so one has to exist before the fill is added.
    clear.addProjection(0, Projection::Rectangle);
    DrawCallEntry fill;
    // The value 3 in the two bits from 52 up is the fill cycle type of the 64-bit mode.
    fill.call.otherMode = uint64_t(3) << 52;
    clear.addDrawCall(fill);
    state.finishFramebufferPair(FramebufferPair::ColorImageChanged);

    workload().addFramebufferPair(FB, 0, 2, 320, 0x200000);
    FramebufferPair& pair = workload().currentFramebufferPair();
    pair.drawnBounds = FixedRect(0, 0, 320 * 4, 100 * 4);
    // Bounds are in quarter pixels, hence the factors of 4. The depth area is half as wide as the
    // colour area.
    pair.depthWriteBounds = FixedRect(0, 0, 160 * 4, 100 * 4);
    pair.depthRead = pair.depthWrite = true;
    state.finishFramebufferPair(FramebufferPair::EndOfFrame);

    const Framebuffer* color = state.framebufferManager.find(FB);
    const Framebuffer* depth = state.framebufferManager.find(0x200000);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(color->bytesDrawn, 100u * 640u);
    // Whole lines are counted: 100 lines of 640 bytes, although depth was written across 160
    // pixels only.
    EXPECT_EQ(depth->bytesDrawn, 100u * 640u);
    EXPECT_EQ(depth->fmt, Framebuffer::DepthFormat);
    // One pair wrote both images, so they share a stamp and neither counts as newer.
    EXPECT_EQ(color->modificationStamp, depth->modificationStamp);
    // The first pair's colour image, 0x200000, is the depth image of the pair after it.
    EXPECT_EQ(workload().framebufferPairs[0].flags, FramebufferPair::ClearsNextDepth);
    EXPECT_EQ(workload().finishedPairCount, 2u);
}

} // namespace

namespace {

using namespace RO64;

// The State on a recording device, for the paths that upload framebuffers.
class FramebufferUploadTest : public hle_test::StateTest {
protected:
    FramebufferUploadTest() { useRecordingDevice(); }

    // A framebuffer the State knows: 320 × 240, 16-bit, with its RAM hash taken.
    Framebuffer& knownFramebuffer() {
        // The hash is taken from memory as it is now, so a later write by the CPU shows up as a
        // difference from ramHash.
        Framebuffer& framebuffer = state.framebufferManager.get(FB, 2, 320, 240);
        framebuffer.bytesDrawn = 320 * 240 * 2;
        framebuffer.lastWriteType = Framebuffer::ColorWrite;
        framebuffer.hashRAM(state.rdramBytes(), framebuffer.ramHash);
        return framebuffer;
    }
};

TEST_F(FramebufferUploadTest, CPUChangesAreUploadedBeforeTheNextList) {
    Framebuffer& framebuffer = knownFramebuffer();
    {
        // An earlier upload, which the next one is compared with.
        RenderWorkerExecution execution(&renderer->worker);
        TexturePool pool;
        PooledTexture* pooled = pool.get(&renderer->device, PooledTexture::ColorType, 320, 240, false);
        ASSERT_NE(pooled, nullptr);
        framebuffer.uploadRAM(&renderer->worker, *pooled, state.rdramBytes(), 0, 240, 0, false, renderer->library);
    }
    // A framebuffer never uploaded: all of it counts as changed by the CPU.
    Framebuffer& other = state.framebufferManager.get(0x300000, 2, 320, 240);
    other.bytesDrawn = 320 * 240 * 2;
    other.hashRAM(state.rdramBytes(), other.ramHash);
    state.checkFramebuffers();
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    // The check clears its own flag, so another one has to be asked for.
    EXPECT_FALSE(state.framebufferCheckPending);

    // Only while a check is pending: the CPU's writes are looked for at the next one.
    rdram[FB + 8] = 0x55;
    rdram[0x300000] = 0x55;
    // Both framebuffers now differ from their hashes, but with no check pending the call returns
    // without looking.
    state.checkFramebuffers();
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    state.framebufferCheckPending = true;
    state.checkFramebuffers();
    ASSERT_EQ(state.pendingFramebufferOperations.size(), 1u);
    const auto& update = std::get<WriteChanges>(state.pendingFramebufferOperations[0]);
    EXPECT_EQ(update.address, FB);
    // The operation names its texture by id alone, so the workload's pool must still hold the
    // texture when the operation is carried out.
    EXPECT_NE(workload().texturePool.find(update.pooledTextureId), nullptr);
    uint64_t hash = 0;
    framebuffer.hashRAM(state.rdramBytes(), hash);
    // The hash moves on to the new contents; otherwise the same write would be uploaded again at
    // the next check.
    EXPECT_EQ(framebuffer.ramHash, hash);
    // The other one is plain memory now.
    EXPECT_EQ(state.pendingFramebufferAddresses, std::vector<uint32_t>{0x300000});
    // The framebuffer has been removed from the manager, so the reference `other` must not be used
    // after the check.
    EXPECT_EQ(state.framebufferManager.find(0x300000), nullptr);
}

TEST_F(FramebufferUploadTest, TheShownFramebufferIsUploadedWhenTheCPUDrewIt) {
    Framebuffer& framebuffer = knownFramebuffer();
    state.updateScreen(picture(), false);
    ASSERT_EQ(handOver.writtenPresents.size(), 1u);
    // Memory still matches the hash, so the present needs no upload.
    EXPECT_TRUE(handOver.writtenPresents[0].framebufferOperations.empty());

    rdram[FB + 8] = 0x55;
    state.updateScreen(picture(), false);
    // The registers are the same as before; the CPU's byte both calls for a new present and puts
    // an upload into it.
    ASSERT_EQ(handOver.writtenPresents.size(), 2u);
    ASSERT_EQ(handOver.writtenPresents[1].framebufferOperations.size(), 1u);
    EXPECT_EQ(operationKind(handOver.writtenPresents[1].framebufferOperations[0]), 1u);
    uint64_t hash = 0;
    framebuffer.hashRAM(state.rdramBytes(), hash);
    // Presenting updates the hash too, so the next check does not take this byte for a new change.
    EXPECT_EQ(framebuffer.ramHash, hash);
}

} // namespace
