/*
 * Runs framebuffer uploads, readbacks, tile copies and reinterpretations against a recording
 * renderer and checks the calls it logged. Many tests mark a place in the log, run a step and look
 * only at the calls since then. Results that a GPU would produce, such as the changed-pixel count
 * or the pixels read back, are written by the test into the recorded buffers before the CPU side
 * reads them. The steps of a test share the fixture's guest memory, texture pool, framebuffer
 * manager and render targets.
 */
#include "ro64/hle/framebuffers/framebuffer_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/hle/framebuffers/palette_texture_lookup.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "tests/hle/recording_renderer.h"

namespace {

using hle_test::RecordingRenderer;
using RO64::Framebuffer;
using RO64::FramebufferManager;
using RO64::PooledTexture;
using RO64::TexturePool;
using rhi_test::recorded;

constexpr uint32_t FB = 0x100000;

// GoogleTest builds a new fixture for each test, so the pool, the manager and the targets start
// empty and guest memory starts zeroed.
class FramebufferOperations : public ::testing::Test {
protected:
    // Objects that hold GPU objects are declared after the renderer, so they go first.
    RecordingRenderer renderer;
    // 4 MiB, so the 153600 bytes of a 320 × 240 framebuffer with 16-bit pixels fit at FB, and
    // addresses from 0x400000 on lie outside.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x400000, 0);
    TexturePool pool;
    FramebufferManager manager;
    RO64::RenderTargetManager targets;

    // The manager owns the framebuffer and a reference to it is returned. Counting all 240 rows as
    // drawn sets bytesDrawn to 640 * 240 = 153600 for 16-bit pixels.
    Framebuffer& framebuffer320(uint8_t siz = 2, uint8_t fmt = 0) {
        Framebuffer& framebuffer = manager.get(FB, siz, 320, 240);
        framebuffer.fmt = fmt;
        framebuffer.bytesDrawn = framebuffer.bytesPerRow() * 240;
        return framebuffer;
    }

    // The 4-byte readback buffer of the changed-pixel counter.
    rhi_test::RecordingBuffer* counterReadback() {
        // The first buffer that matches by heap type and size is taken. Without a match the result
        // is null, which the tests dereference at once, so an upload has to come before the call.
        for (const rhi_test::RecordingBuffer* buffer : renderer.device.buffers) {
            if (buffer->desc.heapType == rhi::RenderHeapType::READBACK && buffer->desc.size == 4) {
                return const_cast<rhi_test::RecordingBuffer*>(buffer);
            }
        }
        return nullptr;
    }

    // A tile copy of the framebuffer's top-left width × height pixels and its
    // reinterpretation into a second copy, whose ids are filled into `reinterpret`.
    std::vector<RO64::FramebufferOperation> copyAndReinterpret(uint8_t siz, uint32_t width, uint32_t height,
                                                               RO64::ReinterpretTile& reinterpret) {
        RO64::TileCopyRegion region;
        region.address = FB;
        region.siz = siz;
        region.x1 = width;
        region.y1 = height;
        // Both ids are asked for with the source size, even where the reinterpretation ends up
        // with another width. The ids are also left in the caller's struct, so a test can look up
        // either copy afterwards.
        reinterpret.sourceId = manager.nextTileCopyId(width, height);
        reinterpret.destinationId = manager.nextTileCopyId(width, height);
        // The copy has to stand before the reinterpretation, which reads it through sourceId.
        return {FramebufferManager::makeTileCopyOperation(reinterpret.sourceId, region),
                FramebufferManager::makeReinterpretOperation(reinterpret)};
    }

    // Holds pointers into the fixture, so it must not outlive the test. Snapshots, sequence,
    // resized targets and palettes keep their defaults; a test that needs them sets them on the
    // result.
    RO64::FramebufferOperationContext context(float scale = 1.0f) {
        RO64::FramebufferOperationContext result;
        result.worker = &renderer.worker;
        result.shaderLibrary = &renderer.library;
        result.renderTargets = &targets;
        result.texturePool = &pool;
        result.resolutionScale = {scale, scale};
        return result;
    }
};

TEST_F(FramebufferOperations, TexturePoolSharesRoundedSizesOnceReleased) {
    PooledTexture* first = pool.get(&renderer.device, PooledTexture::ColorType, 300, 200, false);
    ASSERT_NE(first, nullptr);
    // Each side is rounded up to a multiple of 32: 300 becomes 320 and 200 becomes 224.
    EXPECT_EQ(first->width, 320u);
    EXPECT_EQ(first->height, 224u);
    EXPECT_EQ(recorded(first->texture.get()).desc.format, rhi::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(recorded(first->changedTexture.get()).desc.format, rhi::RenderFormat::R8_UINT);
    const auto& sampled = recorded(first->sampledSet->get()).bindings;
    EXPECT_EQ(sampled.at(first->sampledSet->secondIndex).texture, first->texture.get());
    EXPECT_EQ(sampled.at(first->sampledSet->thirdIndex).texture, first->changedTexture.get());
    EXPECT_EQ(recorded(first->readWriteSet->get()).bindings.at(0).layout, rhi::RenderTextureLayout::GENERAL);

    // 310 × 220 rounds to the same 320 × 224, yet the first entry is still in use, so a second one
    // is made. Once released, the first is handed out again and the pool stays at two entries.
    PooledTexture* second = pool.get(&renderer.device, PooledTexture::ColorType, 310, 220, false);
    EXPECT_NE(second, first);
    pool.release(first->id);
    EXPECT_EQ(pool.get(&renderer.device, PooledTexture::ColorType, 310, 220, false), first);
    EXPECT_EQ(pool.size(), 2u);

    PooledTexture* depth = pool.get(&renderer.device, PooledTexture::DepthType, 310, 220, false);
    EXPECT_EQ(recorded(depth->texture.get()).desc.format, rhi::RenderFormat::R32_FLOAT);
    EXPECT_EQ(pool.find(12345), nullptr);
    // Releasing an id the pool does not know must be harmless.
    pool.release(12345);
    pool.releaseAll();
    // Two free color entries have the same rounded size here, but an entry is only shared within
    // its type.
    EXPECT_EQ(pool.get(&renderer.device, PooledTexture::DepthType, 310, 220, false), depth);

    // A zero side, an unknown type and a refused creation all give null, so callers have to check
    // the result.
    EXPECT_EQ(pool.get(&renderer.device, PooledTexture::ColorType, 0, 220, false), nullptr);
    EXPECT_EQ(pool.get(&renderer.device, PooledTexture::ColorType, 32, 0, false), nullptr);
    EXPECT_EQ(pool.get(&renderer.device, 2, 32, 32, false), nullptr);
    // 64 × 64 has not been pooled before, so this request cannot be met from a free entry and has
    // to reach the device.
    renderer.device.refuseCreates = true;
    EXPECT_EQ(pool.get(&renderer.device, PooledTexture::ColorType, 64, 64, false), nullptr);
}

// Sizes that no round asked for in the given number of rounds are destroyed; an entry in
// use never is.
TEST_F(FramebufferOperations, TexturePoolDestroysSizesNoLongerAskedFor) {
    PooledTexture* asked = pool.get(&renderer.device, PooledTexture::ColorType, 320, 240, false);
    PooledTexture* held = pool.get(&renderer.device, PooledTexture::ColorType, 64, 64, false);
    // Only the id is kept, because the entry is destroyed below and a pointer to it would dangle.
    const uint64_t droppedId = pool.get(&renderer.device, PooledTexture::DepthType, 128, 128, false)->id;
    pool.release(droppedId);
    // Each round ends with destroyIdle(2). The 128 × 128 size goes unasked in all three rounds and
    // passes the limit, while the 320 × 240 entry is released and asked for again each time, which
    // keeps it alive.
    for (int round = 0; round < 3; round++) {
        pool.release(asked->id);
        EXPECT_EQ(pool.get(&renderer.device, PooledTexture::ColorType, 320, 240, false), asked);
        pool.destroyIdle(2);
    }
    EXPECT_EQ(pool.find(droppedId), nullptr);
    EXPECT_EQ(pool.find(asked->id), asked);
    // This size is not asked for again either; it survives only because it was never released.
    EXPECT_EQ(pool.find(held->id), held) << "still in use";
    EXPECT_EQ(renderer.device.textures.size(), 4u);  // two images each
}

TEST_F(FramebufferOperations, AFirstUploadDispatchesOneGroupPer8x8Pixels) {
    Framebuffer& framebuffer = framebuffer320();
    // Guest bytes 11 22 33 44 at the framebuffer's start, stored as a host-order word.
    const uint32_t word = 0x11223344;
    std::memcpy(&rdram[FB], &word, 4);
    PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
    const size_t from = renderer.mark();
    // With no earlier image to compare with, all 76800 pixels count as changed. The result is
    // known without the GPU, which is why no execute is expected below.
    EXPECT_EQ(framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library),
              320u * 240u);
    auto dispatches = renderer.since(from, "dispatch");
    ASSERT_EQ(dispatches.size(), 1u);
    // 320 / 8 = 40 groups across and 240 / 8 = 30 down.
    EXPECT_EQ(dispatches[0]->x, 40u);
    EXPECT_EQ(dispatches[0]->y, 30u);
    EXPECT_EQ(dispatches[0]->z, 1u);
    EXPECT_EQ(renderer.since(from, "setPipeline")[0]->object, renderer.library.fbChangesFull.get());
    EXPECT_TRUE(renderer.since(from, "execute").empty());
    const auto constants = renderer.since(from, "setComputePushConstants")[0]->pushed<RO64::FbCommonCB>();
    EXPECT_EQ(constants.resolution[0], 320u);
    EXPECT_EQ(constants.resolution[1], 240u);
    EXPECT_EQ(constants.siz, 2u);
    // The second descriptor set bound is the pooled texture's read-write set, the output of the
    // dispatch.
    EXPECT_EQ(renderer.since(from, "setComputeDescriptorSet")[1]->object, pooled->readWriteSet->get());
    // The CPU keeps the image in guest byte order, so the word's highest byte, 0x11, comes first
    // although a little-endian host stores it last.
    EXPECT_EQ(std::vector<uint8_t>(framebuffer.ramImage.begin(), framebuffer.ramImage.begin() + 4),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // The staging buffer holds the image as uploaded.
    const rhi::RenderBuffer* staging =
        static_cast<const rhi::RenderBuffer*>(renderer.since(from, "copyBufferRegion")[0]->source);
    EXPECT_EQ(recorded(staging).bytes[0], 0x11);
    EXPECT_EQ(renderer.since(from, "copyBufferRegion")[0]->size, 320u * 240u * 2u);
}

TEST_F(FramebufferOperations, AComparedUploadSubmitsWaitsAndRecordsOn) {
    Framebuffer& framebuffer = framebuffer320();
    PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
    framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library);
    // Entry 0 keeps the image of the first upload, which the second one has to compare against.
    const rhi::RenderBuffer* firstImage = framebuffer.storage.entryBuffer(0);
    uint32_t changed = 77;
    // The count is planted before the upload, since uploadRAM reads this buffer itself before it
    // returns.
    std::memcpy(counterReadback()->bytes.data(), &changed, 4);

    const size_t from = renderer.mark();
    EXPECT_EQ(framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library), 77u);
    std::vector<std::string> ops;
    for (size_t i = from; i < renderer.device.calls.size(); i++) {
        const std::string& op = renderer.device.calls[i].op;
        if (op == "dispatch" || op == "end" || op == "execute" || op == "wait" || op == "begin") {
            ops.push_back(op);
        }
    }
    // The two dispatches clear the counter and then compare. The count can only be read once the
    // list has been closed, executed and waited for; the list is then begun again so that the
    // caller can go on recording into it.
    EXPECT_EQ(ops, (std::vector<std::string>{"dispatch", "dispatch", "end", "execute", "wait", "begin"}));
    auto pipelines = renderer.since(from, "setPipeline");
    EXPECT_EQ(pipelines[0]->object, renderer.library.fbChangesClear.get());
    EXPECT_EQ(pipelines[1]->object, renderer.library.fbChangesCompare.get());
    // Clearing the counter takes a single group, whatever the size of the image.
    EXPECT_EQ(renderer.since(from, "dispatch")[0]->x, 1u);
    // The new image is compared with the one before.
    const auto* sourceSet = static_cast<const rhi::RenderDescriptorSet*>(
        renderer.since(from, "setComputeDescriptorSet")[1]->object);
    EXPECT_EQ(recorded(sourceSet).bindings.at(1).buffer, firstImage);

    // Without comparison nothing is submitted.
    const size_t after = renderer.mark();
    // The flag before the library turns the comparison off; the calls above pass false.
    framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, true, renderer.library);
    EXPECT_TRUE(renderer.since(after, "execute").empty());
}

TEST_F(FramebufferOperations, RecyclingKeepsTheImageUploadedLast) {
    Framebuffer& framebuffer = framebuffer320();
    PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
    const auto upload = [&] {
        framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library);
    };
    // Frame 1 uses three entries, frame 2 only two: frame 3 must compare with frame 2's.
    upload();
    upload();
    upload();
    framebuffer.storage.recycle();
    // One entry stays in use: the image uploaded last, moved to the front. The next upload
    // therefore takes entry 1.
    EXPECT_EQ(framebuffer.storage.entriesUsed(), 1u);
    upload();
    const rhi::RenderBuffer* frame2Image = framebuffer.storage.entryBuffer(1);
    framebuffer.storage.recycle();
    // The image to keep is the last one used in this frame, not the last one allocated. Entry 2
    // still exists from frame 1, and taking it would compare frame 3 with a stale image.
    EXPECT_EQ(framebuffer.storage.entryBuffer(0), frame2Image);
    const size_t from = renderer.mark();
    upload();
    const auto* sourceSet = static_cast<const rhi::RenderDescriptorSet*>(
        renderer.since(from, "setComputeDescriptorSet")[1]->object);
    // Binding 1 is the earlier image of the comparison.
    EXPECT_EQ(recorded(sourceSet).bindings.at(1).buffer, frame2Image);
}

TEST_F(FramebufferOperations, UploadsOutsideGuestMemoryDoNothing) {
    // Only 256 bytes remain between 0x3FFF00 and the end of guest memory at 0x400000, less than
    // one row of 640 bytes.
    Framebuffer& framebuffer = manager.get(0x3FFF00, 2, 320, 240);
    PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
    const size_t from = renderer.mark();
    EXPECT_EQ(framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library), 0u);
    EXPECT_EQ(framebuffer.copyRAMToPooledTexture(&renderer.worker, pool, 0, 0, rdram, 0, 240, renderer.library),
              nullptr);
    // An unchanged mark means that nothing was recorded, so the range is checked before any GPU
    // work begins.
    EXPECT_EQ(renderer.mark(), from);
}

TEST_F(FramebufferOperations, SnapshotUploadsTakeTheRowsOfTheFramebuffersSnapshot) {
    Framebuffer& framebuffer = framebuffer320();
    RO64::GrowableByteBuffer snapshots;
    // Fills 8 rows of 640 bytes, where each word of row r is 0x01020304 * (r + 1). Row 2 thus
    // holds 0x0306090C, and a wrong first row would show in the bytes.
    for (uint32_t i = 0; i < 640 * 8; i += 4) {
        const uint32_t word = 0x01020304u * (i / 640 + 1);
        std::memcpy(&rdram[FB + i], &word, 4);
    }
    manager.snapshotChanged(snapshots, rdram, 4);
    // Guest memory is cleared after the snapshot, so the expected bytes can only come from the
    // snapshot.
    std::fill(rdram.begin() + FB, rdram.begin() + FB + 640 * 8, 0);
    // Sequence 3 comes before the snapshot taken at 4, so no record is found and the result is
    // null.
    EXPECT_EQ(framebuffer.copySnapshotToPooledTexture(&renderer.worker, snapshots, pool, 0, 0, 3, 2, 3,
                                                      renderer.library),
              nullptr);
    PooledTexture* pooled =
        framebuffer.copySnapshotToPooledTexture(&renderer.worker, snapshots, pool, 0, 0, 4, 2, 3, renderer.library);
    ASSERT_NE(pooled, nullptr);
    // Three rows are asked for; the pool rounds the height up to 32.
    EXPECT_EQ(pooled->height, 32u);
    // The CPU image holds just the three requested rows, so its first byte belongs to row 2 and
    // not to row 0.
    ASSERT_EQ(framebuffer.ramImage.size(), 3u * 640u);
    // Row 2 of the snapshot, in N64 byte order.
    EXPECT_EQ(std::vector<uint8_t>(framebuffer.ramImage.begin(), framebuffer.ramImage.begin() + 4),
              (std::vector<uint8_t>{0x03, 0x06, 0x09, 0x0C}));
    // Rows past the snapshot give nothing.
    EXPECT_EQ(framebuffer.copySnapshotToPooledTexture(&renderer.worker, snapshots, pool, 0, 0, 4, 239, 2,
                                                      renderer.library),
              nullptr);
}

TEST_F(FramebufferOperations, CPUChangesOfAQuarterEraseTheFramebuffer) {
    // 1000 drawn bytes; 16-bit pixels count two bytes each.
    const struct {
        bool eraseCheck;
        uint32_t changedPixels;
        bool erased;
    } cases[] = {{true, 124, false}, {true, 125, true}, {false, 500, false}};
    // 124 pixels are 248 bytes, just under a quarter of 1000; 125 pixels are 250 bytes and reach
    // it, so the limit itself already erases. Without the check even 1000 changed bytes erase
    // nothing.
    for (const auto& test : cases) {
        // A manager for each case, so that the framebuffer starts without an earlier image or a
        // count of changed bytes from the case before.
        FramebufferManager local;
        Framebuffer& framebuffer = local.get(FB, 2, 320, 240);
        framebuffer.bytesDrawn = 1000;
        std::vector<RO64::FramebufferOperation> operations;
        std::vector<uint32_t> erase;
        // The first upload has nothing to compare with; the second counts.
        PooledTexture* pooled = pool.get(&renderer.device, 0, 320, 240, false);
        framebuffer.uploadRAM(&renderer.worker, *pooled, rdram, 0, 240, 0, false, renderer.library);
        // Gives the texture back, so that the pool can hand it out again to the upload below.
        pool.release(pooled->id);
        std::memcpy(counterReadback()->bytes.data(), &test.changedPixels, 4);
        local.uploadChangedFramebuffers(&renderer.worker, {&framebuffer}, pool, rdram, test.eraseCheck, operations,
                                        erase, renderer.library);
        // The changed bytes are recorded on the framebuffer in every case, whether or not it is
        // erased.
        EXPECT_EQ(framebuffer.cpuChangedBytes, test.changedPixels * 2);
        EXPECT_EQ(erase.size(), test.erased ? 1u : 0u) << test.changedPixels;
        // A framebuffer is either listed for erasure or given one write operation, not both: an
        // erased one has no target left to update.
        ASSERT_EQ(operations.size(), test.erased ? 0u : 1u) << test.changedPixels;
        if (!test.erased) {
            const auto& update = std::get<RO64::WriteChanges>(operations[0]);
            EXPECT_EQ(update.address, FB);
            // The operation names its texture by id, so the pool must still know that id when the
            // operation is applied.
            EXPECT_NE(pool.find(update.pooledTextureId), nullptr);
        }
        pool.releaseAll();
        framebuffer.storage.recycle();
    }
}

TEST_F(FramebufferOperations, DepthTargetsReadBackThroughTheirPipeline) {
    // Color uses one pipeline for any sample count here, because its resolved image is read. Depth
    // changes to the MS pipeline as soon as there is more than one sample, and 2, 4 and 8 samples
    // share it.
    const struct {
        uint32_t usage, samples;
        uint8_t fmt;
        const char* pipeline;
    } cases[] = {{RO64::RenderTarget::ColorUsage, 1, 0, "fbReadback"},
                 {RO64::RenderTarget::ColorUsage, 4, 0, "fbReadback"},
                 {RO64::RenderTarget::DepthUsage, 1, 5, "fbReadbackFormat5"},
                 {RO64::RenderTarget::DepthUsage, 2, 5, "fbReadbackFormat5MS"},
                 {RO64::RenderTarget::DepthUsage, 4, 5, "fbReadbackFormat5MS"},
                 {RO64::RenderTarget::DepthUsage, 8, 5, "fbReadbackFormat5MS"}};
    const std::map<std::string, const rhi::RenderPipeline*> pipelines = {
        {"fbReadback", renderer.library.fbReadback.get()},
        {"fbReadbackFormat5", renderer.library.fbReadbackFormat5.get()},
        {"fbReadbackFormat5MS", renderer.library.fbReadbackFormat5MS.get()}};
    for (const auto& test : cases) {
        rhi::RenderMultisampling multisampling;
        multisampling.sampleCount = test.samples;
        RO64::RenderTarget target(FB, test.usage, multisampling, false);
        target.setup(&renderer.worker, 320, 240);
        Framebuffer framebuffer;
        framebuffer.startAddress = FB;
        framebuffer.siz = 2;
        framebuffer.width = 320;
        const size_t from = renderer.mark();
        // The rows are given as a half-open range, 16 to 32. The shader receives them as offset 16
        // and height 16.
        ASSERT_TRUE(framebuffer.readback(&renderer.worker, target, 320, 16, 32, test.fmt, 9, renderer.library));
        EXPECT_EQ(renderer.since(from, "setPipeline").back()->object, pipelines.at(test.pipeline)) << test.pipeline;
        const auto constants = renderer.since(from, "setComputePushConstants").back()->pushed<RO64::FbCommonCB>();
        EXPECT_EQ(constants.offset[1], 16u);
        EXPECT_EQ(constants.resolution[1], 16u);
        EXPECT_EQ(constants.ditherRandomSeed, 9u);
        // The target set reads what is resolved, or every sample of a depth target.
        const auto& input = recorded(target.readbackDescriptorSet->get()).bindings.at(0);
        EXPECT_EQ(input.texture, target.readTexture());
        const auto* copy = renderer.since(from, "copyBufferRegion").back();
        // Row 16 of a 640-byte row starts at byte 10240. The copy lands at the same place as in
        // the whole image, so the buffer is addressed by framebuffer row and not by the first row
        // read.
        EXPECT_EQ(copy->offset, 16u * 640u);
        EXPECT_EQ(copy->size, 16u * 640u);
    }
}

TEST_F(FramebufferOperations, ReadbacksMergeIntoGuestMemoryAtSwappedPositions) {
    rhi::RenderMultisampling one;
    RO64::RenderTarget target(FB, RO64::RenderTarget::ColorUsage, one, false);
    target.setup(&renderer.worker, 4, 2);
    // An 8-bit framebuffer two pixels wide: each row is half a word.
    Framebuffer framebuffer;
    framebuffer.startAddress = FB;
    framebuffer.siz = 1;
    framebuffer.width = 2;
    const uint32_t before = 0xAABBCCDD;  // guest bytes AA BB CC DD
    std::memcpy(&rdram[FB], &before, 4);
    // Reads only row 0, which is 2 bytes. The other half of the 4-byte word has to survive the
    // write to guest memory.
    ASSERT_TRUE(framebuffer.readback(&renderer.worker, target, 2, 0, 1, 0, 0, renderer.library));
    // What the GPU would have written: guest bytes 11 22 for row 0.
    const auto* copy = renderer.since(0, "copyBufferRegion").back();
    // The log keeps const pointers. The cast gives write access to the destination of the copy, so
    // that the test can stand in for the GPU.
    auto& readback = recorded(const_cast<rhi::RenderBuffer*>(static_cast<const rhi::RenderBuffer*>(copy->object)));
    readback.bytes[0] = 0x11;
    readback.bytes[1] = 0x22;
    ASSERT_TRUE(framebuffer.copyReadbackToRAM(rdram, 2, 0, 1));
    uint32_t after = 0;
    std::memcpy(&after, &rdram[FB], 4);
    // The readback is in guest order, so its bytes 0 and 1 go to host positions 3 and 2 of the
    // word. They replace AABB, while CCDD stays.
    EXPECT_EQ(after, 0x1122CCDDu);
    // Each readback is written once.
    EXPECT_FALSE(framebuffer.copyReadbackToRAM(rdram, 2, 0, 1));

    // A readback whose rows lie outside guest memory is taken but not written.
    framebuffer.startAddress = 0x3FFFFF;
    // At 0x3FFFFF the first of the two bytes is the last one of guest memory and the second lies
    // past it. The whole row is refused, not only its second byte.
    framebuffer.readback(&renderer.worker, target, 2, 0, 1, 0, 0, renderer.library);
    EXPECT_FALSE(framebuffer.copyReadbackToRAM(rdram, 2, 0, 1));
}

TEST_F(FramebufferOperations, TileCopiesAreScaledAndClamped) {
    // The region is matched to a framebuffer by address; without one at FB the copies would be
    // marked as ignored.
    framebuffer320();
    // At scale 2.5 the start 10 becomes 25 and the width 32 becomes 80. At 0.01 the width would
    // fall to 0 and is raised to 1. At 1000 the width 32000 and the start 100000 are each clamped
    // to 16384, independently of one another.
    const struct {
        float scale;
        uint32_t x0, x1;
        uint32_t x, width;
    } cases[] = {{1.0f, 10, 42, 10, 32}, {2.5f, 10, 42, 25, 80}, {0.01f, 10, 42, 0, 1}, {1000.0f, 10, 42, 10000, 16384},
                 {1000.0f, 100, 101, 16384, 1000}};
    for (const auto& test : cases) {
        RO64::TileCopyRegion region;
        region.address = FB;
        region.siz = 2;
        region.x0 = test.x0;
        // x1 is exclusive: 42 - 10 gives the 32 pixels expected at scale 1.
        region.x1 = test.x1;
        region.y0 = 0;
        region.y1 = 8;
        region.ditherMode = 2;
        const uint64_t id = manager.nextTileCopyId(region.x1 - region.x0, 8);
        // A small scale keeps targets small; the clamps are what is checked.
        manager.prepareTileCopy(context(test.scale),
                                std::get<RO64::CreateTileCopy>(manager.makeTileCopyOperation(id, region)));
        const RO64::TileCopy& copy = manager.tileCopies.at(id);
        EXPECT_EQ(copy.x, test.x) << test.scale << " " << test.x0;
        EXPECT_EQ(copy.width, test.width) << test.scale << " " << test.x0;
        EXPECT_EQ(copy.ditherPattern, 2u);
        // The texture may be wider than the copy, as its width is rounded up to a multiple of 32.
        // Code that samples it has to use the copy's own width for the valid part.
        EXPECT_EQ(copy.textureWidth % 32, 0u);
        EXPECT_GE(copy.textureWidth, copy.width);
        EXPECT_FALSE(copy.ignore);
        // Drops the targets, so that the next case, with another scale, starts without any.
        targets.destroyAll();
    }
}

TEST_F(FramebufferOperations, ATileCopyResizesItsTargetsAndIsCutByTheCopyPipeline) {
    Framebuffer& framebuffer = framebuffer320();
    // Use as depth as well makes the copy concern both a color and a depth target, hence the two
    // resized targets and the two copy flags below.
    framebuffer.usedAsDepth = true;
    RO64::GrowableByteBuffer snapshots;
    manager.snapshotChanged(snapshots, rdram, 3);
    RO64::TileCopyRegion region;
    // The region is derived from addresses: 2 * 640 + 20 bytes past FB is row 2, pixel 10, at 2
    // bytes a pixel. The end address is eight rows further on, matching the height of 8.
    ASSERT_TRUE(manager.makeTileCopyRegion(framebuffer, FB + 2 * 640 + 20, FB + 10 * 640, 16, 8, region));
    const uint64_t id = manager.nextTileCopyId(16, 8);
    std::vector<RO64::FramebufferOperation> operations = {FramebufferManager::makeTileCopyOperation(id, region)};
    std::unordered_set<RO64::RenderTarget*> resized;
    RO64::FramebufferOperationContext ctx = context(2.0f);
    ctx.snapshots = &snapshots;
    // The sequence must not be lower than that of the snapshot, 3, or the new target would find no
    // image to be filled from.
    ctx.sequence = 3;
    ctx.resizedTargets = &resized;

    const size_t from = renderer.mark();
    manager.applyOperations(ctx, operations);
    EXPECT_EQ(resized.size(), 2u);
    RO64::RenderTarget* color = targets.get({FB, 320, 2, RO64::RenderTargetKey::ColorType});
    // The target takes the framebuffer's 320 × 240 at scale 2, not the size of the tile.
    EXPECT_EQ(color->width, 640u);
    EXPECT_EQ(color->height, 480u);
    const RO64::TileCopy& copy = manager.tileCopies.at(id);
    EXPECT_TRUE(copy.copyColor);
    EXPECT_TRUE(copy.copyDepth);
    // The new target is filled from the snapshot, then cut.
    auto pipelines = renderer.since(from, "setPipeline");
    // Further pipelines may be set between the color fill and the cut, since a depth target is
    // handled too. Only the first two and the last are therefore pinned down.
    ASSERT_GE(pipelines.size(), 3u);
    EXPECT_EQ(pipelines[0]->object, renderer.library.fbChangesFull.get());
    EXPECT_EQ(pipelines[1]->object, renderer.library.fbChangesDrawColor.get());
    EXPECT_EQ(pipelines.back()->object, renderer.library.textureCopy.get());
    const auto* framebufferSet = renderer.since(from, "setFramebuffer").back();
    EXPECT_EQ(framebufferSet->object, copy.framebuffer.get());
    const rhi::RenderViewport& viewport = renderer.since(from, "setViewports").back()->viewports[0];
    // The 16 × 8 tile at scale 2.
    EXPECT_EQ(viewport.width, 32.0f);
    EXPECT_EQ(viewport.height, 16.0f);
    const auto constants = renderer.since(from, "setGraphicsPushConstants").back()->pushed<RO64::TextureCopyCB>();
    // Texture coordinates are fractions of the whole target: the tile starts at pixel 10 * 2 = 20
    // of 640 and row 2 * 2 = 4 of 480, and spans 32 by 16 pixels.
    EXPECT_FLOAT_EQ(constants.uvScroll[0], 20.0f / 640.0f);
    EXPECT_FLOAT_EQ(constants.uvScroll[1], 4.0f / 480.0f);
    EXPECT_FLOAT_EQ(constants.uvScale[0], 32.0f / 640.0f);
    EXPECT_FLOAT_EQ(constants.uvScale[1], 16.0f / 480.0f);
    // Three vertices: the cut is drawn as one triangle, and the viewport limits it to the tile.
    EXPECT_EQ(renderer.since(from, "drawInstanced").back()->x, 3u);
    // The copy ends ready to be sampled.
    const auto& last = renderer.since(from, "barriers").back()->textureBarriers;
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].texture, copy.texture.get());
    EXPECT_EQ(last[0].layout, rhi::RenderTextureLayout::SHADER_READ);
}

// Knows a single palette, under the hash 0xABCD, and answers null for other hashes, so that the
// fallback can be tested as well. It does not own the texture.
class FixedPalettes : public RO64::PaletteTextureLookup {
public:
    rhi::RenderTexture* findPaletteTexture(uint64_t hash, uint64_t) override {
        return hash == 0xABCD ? texture : nullptr;
    }
    rhi::RenderTexture* texture = nullptr;
};

TEST_F(FramebufferOperations, ReinterpretationsRescaleTheWidthAndBindThePalette) {
    framebuffer320(1);
    auto paletteTexture =
        renderer.device.createTexture(rhi::RenderTextureDesc::Texture2D(256, 1, 1, rhi::RenderFormat::R8_UINT));
    FixedPalettes palettes;
    palettes.texture = paletteTexture.get();
    // The bytes of a row stay the same while the pixel size changes: 80 one-byte pixels make 40 of
    // two bytes or 20 of four, and 80 two-byte pixels make 160 of one byte. sampleScale is the
    // inverse ratio, 80 / 40 = 2. A hash of zero or one that the lookup does not know takes the
    // dummy palette.
    const struct {
        uint8_t sourceSiz, destinationSiz;
        uint64_t tlutHash;
        uint32_t width;
        float sampleScale;
        bool dummyPalette;
    } cases[] = {{1, 2, 0xABCD, 40, 2.0f, false}, {2, 1, 0x1234, 160, 0.5f, true}, {1, 3, 0, 20, 4.0f, true},
                 {2, 2, 0, 80, 1.0f, true}};
    for (const auto& test : cases) {
        RO64::ReinterpretTile reinterpret;
        reinterpret.sourceSiz = test.sourceSiz;
        reinterpret.destinationSiz = test.destinationSiz;
        reinterpret.destinationFmt = 2;
        reinterpret.tlutHash = test.tlutHash;
        reinterpret.tlutMode = 0x8000;
        const std::vector<RO64::FramebufferOperation> operations = copyAndReinterpret(1, 80, 6, reinterpret);
        const uint64_t destination = reinterpret.destinationId;
        RO64::FramebufferOperationContext ctx = context();
        ctx.palettes = &palettes;
        const size_t from = renderer.mark();
        manager.applyOperations(ctx, operations);
        const RO64::TileCopy& output = manager.tileCopies.at(destination);
        EXPECT_EQ(output.width, test.width);
        EXPECT_EQ(output.height, 6u);
        EXPECT_FLOAT_EQ(output.sampleScale, test.sampleScale);
        ASSERT_NE(output.texture, nullptr);

        auto dispatches = renderer.since(from, "dispatch");
        ASSERT_FALSE(dispatches.empty());
        // Groups are rounded up so that the edge pixels are covered: a width of 20 needs 3 groups
        // of 8, and the 6 rows need one.
        EXPECT_EQ(dispatches.back()->x, (test.width + 7) / 8);
        EXPECT_EQ(dispatches.back()->y, 1u);
        const auto constants = renderer.since(from, "setComputePushConstants").back()->pushed<RO64::FbReinterpretCB>();
        // The mode 0x8000 is passed with its lowest bit set whenever a hash is given, even for
        // 0x1234, whose texture is not found. Without a hash the whole value is zero.
        EXPECT_EQ(constants.tlutFormat, test.tlutHash != 0 ? 0x8001u : 0u);
        EXPECT_EQ(constants.dstSiz, test.destinationSiz);
        // The seed joins the frame stamp and the copy's id, so it differs between frames and
        // between copies. The stamp has to be read here, before nextFrame below.
        EXPECT_EQ(constants.ditherRandomSeed, uint32_t(manager.currentStamp() + destination));
        const auto* set = static_cast<const rhi::RenderDescriptorSet*>(
            renderer.since(from, "setComputeDescriptorSet").back()->object);
        const rhi::RenderTexture* palette = recorded(set).bindings.at(1).texture;
        if (test.dummyPalette) {
            EXPECT_NE(palette, paletteTexture.get());
            // A TMEM image of one byte: palettes are read as one-dimensional textures.
            EXPECT_EQ(recorded(palette).desc.dimension, rhi::RenderTextureDimension::TEXTURE_1D);
            EXPECT_EQ(recorded(palette).desc.width, 1u);
            EXPECT_EQ(recorded(palette).desc.format, rhi::RenderFormat::R8_UINT);
        } else {
            EXPECT_EQ(palette, paletteTexture.get());
        }
        EXPECT_EQ(recorded(set).bindings.at(2).texture, output.texture.get());
        manager.nextFrame();
    }
    // Sets are made on first use and handed out again each list.
    EXPECT_EQ(manager.reinterpretSets.size(), 1u);
    manager.clearTileCopies();
}

TEST_F(FramebufferOperations, CopiesOfAnErasedFramebufferAreIgnoredWithTheirReinterpretations) {
    framebuffer320();
    RO64::ReinterpretTile reinterpret;
    reinterpret.sourceSiz = 2;
    reinterpret.destinationSiz = 1;
    const std::vector<RO64::FramebufferOperation> operations = copyAndReinterpret(2, 16, 16, reinterpret);
    const uint64_t source = reinterpret.sourceId;
    // A first frame makes the copy's texture; then the framebuffer goes.
    manager.applyOperations(context(), operations);
    ASSERT_NE(manager.tileCopies.at(source).texture, nullptr);
    manager.eraseFramebuffers({FB});
    const size_t from = renderer.mark();
    // The same operations run again with the same ids. The copy was given a texture in the first
    // frame, and this must not be enough to let it be used once its framebuffer is gone.
    manager.applyOperations(context(), operations);
    EXPECT_TRUE(manager.tileCopies.at(source).ignore);
    EXPECT_TRUE(renderer.since(from, "drawInstanced").empty());
    // The reinterpretation names no framebuffer itself; it is skipped because its source copy is
    // ignored.
    EXPECT_TRUE(renderer.since(from, "dispatch").empty());
}

TEST_F(FramebufferOperations, RenderTargetUpdatesDrawThePooledImageIntoTheLastWrittenTarget) {
    Framebuffer& framebuffer = framebuffer320();
    // Only the depth target is set up here, so the draw below must choose it through the
    // framebuffer's last write type.
    RO64::RenderTarget* depth = targets.get({FB, 320, 2, RO64::RenderTargetKey::DepthType});
    depth->setup(&renderer.worker, 320, 240);
    std::vector<RO64::FramebufferOperation> operations;
    std::vector<uint32_t> erase;
    std::vector<Framebuffer*> changed = {&framebuffer};
    // A first upload counts the whole image as changed, which gives one operation. The erase check
    // is off; with it, the 153600 changed bytes would be more than a quarter of those drawn.
    manager.uploadChangedFramebuffers(&renderer.worker, changed, pool, rdram, false, operations, erase,
                                      renderer.library);
    ASSERT_EQ(operations.size(), 1u);

    // Nothing written yet: nothing to update.
    size_t from = renderer.mark();
    manager.applyOperations(context(), operations);
    EXPECT_TRUE(renderer.since(from, "drawInstanced").empty());

    // The last write type decides which target receives the image. The same operations that drew
    // nothing before now draw once.
    framebuffer.lastWriteType = Framebuffer::DepthWrite;
    from = renderer.mark();
    manager.applyOperations(context(), operations);
    ASSERT_EQ(renderer.since(from, "drawInstanced").size(), 1u);
    EXPECT_EQ(renderer.since(from, "setPipeline")[0]->object, renderer.library.fbChangesDrawDepth.get());
    // The pipeline and the bound framebuffer have to agree: depth values go into the depth target
    // at FB, not into a color target at the same address.
    EXPECT_EQ(renderer.since(from, "setFramebuffer")[0]->object, depth->textureFramebuffer.get());
}

} // namespace
