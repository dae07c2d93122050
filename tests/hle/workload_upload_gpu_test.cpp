/*
 * Uploads a workload's arrays through a real Vulkan device and compares what the GPU holds with
 * the host copies. The arrays get byte patterns, their sizes are stored, and the upload creates
 * the buffers before the uploader's barriers and copies are recorded. In the same command list a
 * compute shader reads the colour buffer through two formatted views, and each buffer is copied to
 * a readback buffer. Comparisons are queued as closures and run once the list has executed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "byte_views_cs.h"
#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/workload/workload.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using namespace RO64;

class WorkloadUploadOnDevice : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the code below would go on with a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Upload test", rhi::RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->valid());
        uploader = std::make_unique<BufferUploader>(device.get());
        workload = std::make_unique<Workload>();
    }

    // Drops what was made from the device while the device is still there, with the worker last
    // because the other objects were used in its command list.
    void releaseObjects() override {
        uploader.reset();
        keep.clear();
        workload.reset();
        worker.reset();
    }

    // Only records the copy, so it must be called while the worker's list is open, and the bytes
    // arrive when that list runs. The returned pointer stays good as the list of kept buffers
    // grows, because growing moves the owning pointers and not the buffers.
    template <typename T> rhi::RenderBuffer* readbackOf(const BufferPair& pair, const std::vector<T>& array) {
        const uint64_t size = array.size() * sizeof(T);
        keep.push_back(device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size)));
        worker->commandList->copyBufferRegion({keep.back().get(), 0}, {pair.defaultBuffer.get(), 0}, size);
        return keep.back().get();
    }

    template <typename T> void expectBytes(rhi::RenderBuffer* readback, const std::vector<T>& array, const char* name) {
        const size_t size = array.size() * sizeof(T);
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        // The assertion leaves this helper alone, so one failed mapping does not stop the
        // remaining arrays from being compared.
        ASSERT_NE(bytes, nullptr) << name;
        EXPECT_EQ(std::memcmp(bytes, array.data(), size), 0) << name;
        readback->unmap();
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> uploader;
    std::unique_ptr<Workload> workload;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> keep;
};

// Fills an array with `count` elements of a byte pattern.
template <typename T> void fill(std::vector<T>& array, size_t count, uint8_t seed) {
    array.resize(count);
    auto* bytes = reinterpret_cast<uint8_t*>(array.data());
    // The pattern wraps at 256: with seed 5 byte 0 is 5, and byte 36 is 252 + 5 = 257, stored as
    // 1. Writing raw bytes also sets any padding inside structures, which lets whole elements be
    // compared bytewise later. T must be a type that may be overwritten this way.
    for (size_t i = 0; i < count * sizeof(T); i++) {
        bytes[i] = uint8_t(i * 7 + seed);
    }
}

TEST_F(WorkloadUploadOnDevice, UploadsReadBackAsTheHostArrays) {
    constexpr uint32_t vertices = 64;
    DrawData& d = workload->drawData;
    // Each array has its own seed, so an upload that lands in the wrong buffer shows up as a
    // mismatch. Arrays that start with a default element are overwritten from index 0.
    fill(d.positions, vertices * 3, 1);
    fill(d.positionDeltas, vertices * 3, 2);
    fill(d.texcoords, vertices * 2, 3);
    fill(d.texcoordDeltas, vertices * 2, 4);
    // This makes 64 * 4 = 256 colour bytes. As 7 is odd, the pattern runs through all 256 byte
    // values once, so the view test below covers the full range.
    fill(d.normalColors, vertices * 4, 5);
    fill(d.viewProjIndices, vertices, 6);
    fill(d.worldIndices, vertices, 7);
    fill(d.fogIndices, vertices, 8);
    fill(d.lightIndices, vertices, 9);
    fill(d.lightCounts, vertices, 10);
    fill(d.lookAtIndices, vertices, 11);
    fill(d.faceIndices, 90, 12);
    fill(d.vertexModifications, 6, 13);
    fill(d.rdpParams, 3, 14);
    fill(d.renderParams, 3, 15);
    fill(d.rdpTiles, 5, 16);
    fill(d.viewports, 2, 17);
    fill(d.fogRecords, 2, 18);
    fill(d.lightRecords, 4, 19);
    fill(d.lookAtRecords, 2, 20);
    fill(d.rawPositions, 24, 21);
    fill(d.rawTexcoords, 12, 22);
    fill(d.rawColors, 24, 23);
    workload->storeDrawDataSizes();
    ASSERT_TRUE(workload->uploadDrawData(worker.get(), uploader.get()));

    const BufferPair& colors = workload->drawBuffers[uint32_t(DrawRange::NormalColors)];
    // Colours carry two formatted views over one buffer, positions one and face indices none.
    // Materials were left empty, so no buffer exists for them.
    ASSERT_EQ(colors.formattedViews.size(), 2u);
    EXPECT_EQ(workload->drawBuffers[uint32_t(DrawRange::Positions)].formattedViews.size(), 1u);
    EXPECT_TRUE(workload->drawBuffers[uint32_t(DrawRange::FaceIndices)].formattedViews.empty());
    EXPECT_EQ(workload->drawBuffers[uint32_t(DrawRange::Materials)].defaultBuffer, nullptr);

    // The colour bytes through the shaders' two views.
    auto shader = device->createShader(byte_views_cs, sizeof(byte_views_cs), "CSMain", rhi::RenderShaderFormat::SPIRV);
    const rhi::RenderDescriptorRange ranges[] = {
        {rhi::RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 0, nullptr},
        {rhi::RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 1, nullptr},
        {rhi::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 2, nullptr},
    };
    rhi::RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 3;
    rhi::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    rhi::RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    auto pipeline = device->createComputePipeline(pipelineDesc);
    auto set = device->createDescriptorSet(setDesc);
    const uint64_t colorBytes = d.normalColors.size();
    set->setBuffer(0, colors.defaultBuffer.get(), colorBytes, nullptr, colors.formattedViews[0].get());
    set->setBuffer(1, colors.defaultBuffer.get(), colorBytes, nullptr, colors.formattedViews[1].get());
    // The shader writes two 32-bit integers for each colour byte, hence 8 bytes of output per byte
    // of input, or 2048 in total.
    keep.push_back(device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        colorBytes * 8, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::UNORDERED_ACCESS)));
    rhi::RenderBuffer* readings = keep.back().get();
    const rhi::RenderBufferStructuredView readingView = {4, 0};
    set->setBuffer(2, readings, colorBytes * 8, &readingView);
    keep.push_back(device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(colorBytes * 8)));
    rhi::RenderBuffer* readingsReadback = keep.back().get();

    // The closures wait here because the readback buffers hold nothing useful until the command
    // list has run.
    std::vector<std::pair<rhi::RenderBuffer*, std::function<void()>>> checks;
    {
        // Recording happens within this scope, and its end is what submits the list. The mappings
        // therefore come after the closing brace.
        RenderWorkerExecution execution(worker.get());
        // The order matters: the barriers prepare the destinations, the copies fill them, and the
        // last barriers make the data readable for the dispatch and the readback copies.
        uploader->recordBarriersBeforeCopies(worker.get());
        uploader->recordCopies(worker.get());
        uploader->recordBarriersAfterCopies(worker.get());
        rhi::RenderCommandList* list = worker->commandList.get();
        list->setComputePipelineLayout(layout.get());
        list->setPipeline(pipeline.get());
        list->setComputeDescriptorSet(set.get(), 0);
        // 256 / 64 = 4 groups. The division drops any remainder, so the number of colour bytes has
        // to stay a multiple of 64 for the last ones to be read.
        list->dispatch(uint32_t(colorBytes / 64), 1, 1);
        // Makes the shader's writes visible to the copy that follows; without it the copy could
        // read the buffer before the dispatch has finished.
        const rhi::RenderBufferBarrier written = {readings, rhi::RenderBufferAccess::READ};
        list->barriers(rhi::RenderBarrierStage::COPY, &written, 1, nullptr, 0);
        list->copyBufferRegion({readingsReadback, 0}, {readings, 0}, colorBytes * 8);

        auto check = [&](DrawRange range, const auto& array, const char* name) {
            rhi::RenderBuffer* readback = readbackOf(workload->drawBuffers[uint32_t(range)], array);
            // The array is captured by reference and refers to the workload's own vector, which
            // outlives the closure and must not change before the check. The readback pointer and
            // the name are captured by value because they are local to this call.
            checks.emplace_back(readback, [this, readback, &array, name] { expectBytes(readback, array, name); });
        };
        check(DrawRange::Positions, d.positions, "positions");
        check(DrawRange::PositionDeltas, d.positionDeltas, "position deltas");
        check(DrawRange::Texcoords, d.texcoords, "texcoords");
        check(DrawRange::TexcoordDeltas, d.texcoordDeltas, "texcoord deltas");
        check(DrawRange::NormalColors, d.normalColors, "colours");
        check(DrawRange::ViewProjIndices, d.viewProjIndices, "view-projection indices");
        check(DrawRange::WorldIndices, d.worldIndices, "world indices");
        check(DrawRange::FogIndices, d.fogIndices, "fog indices");
        check(DrawRange::LightIndices, d.lightIndices, "light indices");
        check(DrawRange::LightCounts, d.lightCounts, "light counts");
        check(DrawRange::LookAtIndices, d.lookAtIndices, "look-at indices");
        check(DrawRange::FaceIndices, d.faceIndices, "face indices");
        check(DrawRange::VertexModifications, d.vertexModifications, "vertex modifications");
        check(DrawRange::RDPParams, d.rdpParams, "RDP parameters");
        check(DrawRange::RenderParams, d.renderParams, "render parameters");
        check(DrawRange::RDPTiles, d.rdpTiles, "RDP tiles");
        check(DrawRange::Viewports, d.viewports, "viewports");
        check(DrawRange::FogRecords, d.fogRecords, "fog");
        check(DrawRange::LightRecords, d.lightRecords, "lights");
        check(DrawRange::LookAtRecords, d.lookAtRecords, "look-at");
        check(DrawRange::RawPositions, d.rawPositions, "raw positions");
        check(DrawRange::RawTexcoords, d.rawTexcoords, "raw texcoords");
        check(DrawRange::RawColors, d.rawColors, "raw colours");
        // Placed inside the scope so that the uploader is idle before the recorded copies are
        // submitted.
        uploader->waitForIdle();
    }
    // Ties the list above to the workload's own upload count, so an array added to the uploads
    // fails here until it gets a check.
    EXPECT_EQ(checks.size(), Workload::UploadCount);
    for (auto& [readback, check] : checks) {
        check();
    }

    const auto* values = static_cast<const int32_t*>(readingsReadback->map());
    ASSERT_NE(values, nullptr);
    for (uint64_t i = 0; i < colorBytes; i++) {
        const uint8_t byte = d.normalColors[i];
        // The first view gives the byte unsigned and the second gives it signed: 200 reads as 200
        // and as -56. Bytes below 128 read the same through both.
        ASSERT_EQ(values[i * 2], int32_t(byte)) << i;
        ASSERT_EQ(values[i * 2 + 1], int32_t(int8_t(byte))) << i;
    }
    readingsReadback->unmap();
}

} // namespace
