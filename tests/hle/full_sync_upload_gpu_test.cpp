/*
 * Draws one small frame through a State attached to a Vulkan device and checks that the GPU
 * buffers filled by the full sync match the workload's host vectors byte for byte. The fixture
 * creates the worker, uploaders, queue and state and joins them through StateExternal. The test
 * writes a viewport, matrices and vertices to guest memory, issues RDP and RSP calls and syncs. It
 * then records copies into readback buffers within one worker execution and compares them after
 * that execution has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using namespace RO64;

// A frame drawn through the State on lavapipe: the full sync's uploads, the transforms among
// them, read back from the GPU buffers.
class FullSyncUploadOnDevice : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on with no usable device.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Full sync test", rhi::RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->valid());
        drawDataUploader = std::make_unique<BufferUploader>(device.get());
        drawBufferUploader = std::make_unique<BufferUploader>(device.get());
        workloads = std::make_unique<WorkloadQueue>();
        state = std::make_unique<State>(rdram.data(), rdram.size(), &interrupts, [] {});
        emulatorConfig.framebuffer.renderToRAM = false;
        StateExternal external;
        external.interpreter = &interpreter;
        external.workloadQueue = workloads.get();
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        external.device = device.get();
        external.worker = worker.get();
        external.drawDataUploader = drawDataUploader.get();
        external.drawBufferUploader = drawBufferUploader.get();
        state->attach(external);
        interpreter.setState(state.get());
        // The least the RSP calls of this test need. The raw numbers passed to `matrix` follow
        // these values: 4 | 2 loads a projection, 2 alone loads a world matrix without a push.
        gbi.constants = {{GBIConstant::G_MTX_PROJECTION, 4}, {GBIConstant::G_MTX_LOAD, 2},
                         {GBIConstant::G_MTX_PUSH, 1}, {GBIConstant::G_CULL_BOTH, 0x600},
                         {GBIConstant::G_SHADING_SMOOTH, 0x200000}};
        interpreter.currentGBI = &gbi;
        state->rsp->setGBI(gbi);
    }

    // The state goes first because it holds raw pointers to the queue, uploaders and worker. The
    // readback buffers go before the worker whose command list copied into them.
    void releaseObjects() override {
        state.reset();
        workloads.reset();
        drawBufferUploader.reset();
        drawDataUploader.reset();
        keep.clear();
        worker.reset();
    }

    // Guest memory is kept as 32-bit words in host order, so the two halves of each word trade
    // places.
    void write16(uint32_t address, uint16_t value) { std::memcpy(&rdram[address ^ 2u], &value, 2); }

    void writeMatrix(uint32_t address, const float4x4& m) {
        // Matrices are 16.16 fixed point, stored as sixteen integer halves followed, 32 bytes on,
        // by sixteen fraction halves. 1/64 is 1024, or 0x00000400: integer half 0, fraction half
        // 0x0400.
        for (uint32_t i = 0; i < 16; i++) {
            const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
            write16(address + i * 2, uint16_t(uint32_t(fixed) >> 16));
            write16(address + 32 + i * 2, uint16_t(fixed));
        }
    }

    template <typename T> rhi::RenderBuffer* readbackOf(DrawRange range, const std::vector<T>& array) {
        const BufferPair& pair = workloads->workloads[workloads->lastWrittenIndex()].drawBuffers[uint32_t(range)];
        const uint64_t size = array.size() * sizeof(T);
        // The buffer is kept as a member because the copy is only recorded here; it must outlive
        // both the GPU's work and the later mapping. Call this only while the worker's command
        // list is open.
        keep.push_back(device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size)));
        worker->commandList->copyBufferRegion({keep.back().get(), 0}, {pair.defaultBuffer.get(), 0}, size);
        return keep.back().get();
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(4 << 20, 0);
    uint32_t interrupts = 0;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    Interpreter interpreter;
    GBI gbi;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> drawDataUploader;
    std::unique_ptr<BufferUploader> drawBufferUploader;
    std::unique_ptr<WorkloadQueue> workloads;
    std::unique_ptr<State> state;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> keep;
};

TEST_F(FullSyncUploadOnDevice, UploadsReadBackAsTheHostVectors) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    // Scale and translation have two fraction bits: 640 / 4 = 160 and 480 / 4 = 120, the half
    // extents and centre of a 320 × 240 screen.
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t i = 0; i < 8; i++) {
        write16(0x3000 + i * 2, uint16_t(viewport[i]));
    }
    // Vertex x reaches 28 and y 16, which this scale turns into 0.4375 and 0.25.
    writeMatrix(0x4000, {{1.0f / 64, 0, 0, 0}, {0, 1.0f / 64, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    for (uint32_t b = 0; b < 3; b++) {
        writeMatrix(0x4040 + b * 64, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {float(b), 2, 3, 1}});
    }
    for (uint32_t v = 0; v < 8; v++) {
        // A vertex takes 16 bytes, with x at offset 0, y at 2 and the first texture coordinate at
        // 8.
        write16(0x6000 + v * 16, uint16_t(int16_t(v * 4)));
        write16(0x6000 + v * 16 + 2, uint16_t(int16_t((v & 1) * 16)));
        write16(0x6000 + v * 16 + 8, uint16_t(v * 32));
    }
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setDepthImage(0x200000);
    rdp.setScissor(0, 0, 0, 320 * 4, 240 * 4);
    rdp.setOtherMode(3u << 20, 0);
    rdp.fillRect(0, 0, 100 << 2, 50 << 2);
    rdp.setOtherMode(0, 0x30);
    rsp.geometryModeStack[0] = 0;
    rsp.setViewport(0x3000);
    rsp.matrix(0x4000, 4 | 2);
    for (uint32_t b = 0; b < 3; b++) {
        rsp.matrix(0x4040 + b * 64, 2);
        rsp.setVertex(0x6000, 8, 0);
        rsp.drawIndexedTri(0, 1, 2);
        rsp.drawIndexedTri(2, 3, 4);
        // Gives the next pair of triangles other RDP parameters. The three pairs stay separate
        // calls and, with the rectangle, make the four render parameter entries expected below.
        rdp.setPrimColor(0, 0, 0x10203000 | b);
    }
    state->fullSync();

    const Workload& w = workloads->workloads[workloads->lastWrittenIndex()];
    const DrawData& d = w.drawData;
    ASSERT_EQ(d.renderParams.size(), 4u);
    ASSERT_GE(d.worldTransforms.size(), 4u);
    ASSERT_GE(d.viewProjTransforms.size(), 2u);
    // The copies have run only once the execution scope below is closed, so the comparisons are
    // stored here and called afterwards.
    std::vector<std::function<void()>> checks;
    {
        RenderWorkerExecution execution(worker.get());
        auto check = [&](DrawRange range, const auto& array, const char* name) {
            // Fatal assertions inside a lambda leave only the lambda: a missing buffer fails the
            // test but the remaining ranges are still checked.
            ASSERT_NE(w.drawBuffers[uint32_t(range)].defaultBuffer, nullptr) << name;
            rhi::RenderBuffer* readback = readbackOf(range, array);
            // `array` refers to the workload's own vector, which stays unchanged because no
            // further sync follows.
            checks.push_back([readback, &array, name] {
                const size_t size = array.size() * sizeof(array[0]);
                const auto* bytes = static_cast<const uint8_t*>(readback->map());
                ASSERT_NE(bytes, nullptr) << name;
                EXPECT_EQ(std::memcmp(bytes, array.data(), size), 0) << name;
                readback->unmap();
            });
        };
        check(DrawRange::Positions, d.positions, "positions");
        check(DrawRange::Texcoords, d.texcoords, "texcoords");
        check(DrawRange::NormalColors, d.normalColors, "colours");
        check(DrawRange::WorldIndices, d.worldIndices, "world indices");
        check(DrawRange::FaceIndices, d.faceIndices, "face indices");
        check(DrawRange::RDPParams, d.rdpParams, "RDP parameters");
        check(DrawRange::RenderParams, d.renderParams, "render parameters");
        check(DrawRange::Viewports, d.viewports, "viewports");
        check(DrawRange::RawPositions, d.rawPositions, "raw positions");
        check(DrawRange::RawColors, d.rawColors, "raw colours");
        check(DrawRange::ViewProjTransforms, d.viewProjTransforms, "view-projection transforms");
        check(DrawRange::WorldTransforms, d.worldTransforms, "world transforms");
    }
    for (auto& check : checks) {
        check();
    }
    // The vertex passes' outputs hold the frame's vertices.
    EXPECT_GE(w.outputBuffers[0].capacity, 16 * d.worldIndices.size());
}

} // namespace
