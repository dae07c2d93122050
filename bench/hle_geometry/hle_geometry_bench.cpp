// One game frame of geometry through the display-list state on one core: 4,000 vertices
// loaded 32 at a time from guest memory, 6,000 triangles, 500 state changes. Prints the
// median frame time (by the clock and by the thread's CPU time) and its ratio to a plain
// p × MVP loop over the same vertices, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/cpu_time.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace {

using namespace RO64;
using Clock = std::chrono::steady_clock;

// Samples kept per median; both timing loops run ten more passes than this, and those first ten
// are dropped as warm-up.
constexpr int Frames = 200;
// The frame's size follows from these: 125 * 32 = 4,000 vertices, 125 * 48 = 6,000 triangles, and
// four state changes a batch make 500.
constexpr uint32_t Batches = 125;
constexpr uint32_t BatchVertices = 32;
constexpr uint32_t BatchTriangles = 48;
// The regions must not overlap: 4,000 vertices of 16 bytes end at 0x10FA00, 125 matrices of 64
// bytes end at 0x81F40, and the viewport and projection sit below the matrices.
constexpr uint32_t VertexBase = 0x100000;
constexpr uint32_t MatrixBase = 0x80000;
constexpr uint32_t ViewportAddress = 0x7F000;
constexpr uint32_t ProjectionAddress = 0x7F100;

// F3DEX2's matrix parameters.
constexpr uint8_t MtxProjection = 4;
constexpr uint8_t MtxLoad = 2;

// Volatile, so the compiler has to carry out the stores, and with them the work that produces the
// stored values.
volatile float sink;

// Guest memory is held as 32-bit words in host order, so the two halfwords of a word trade places:
// guest address 0x100000 is stored at 0x100002 and 0x100002 at 0x100000. The address must be even.
void write16(std::vector<uint8_t>& rdram, uint32_t address, uint16_t value) {
    std::memcpy(&rdram[address ^ 2u], &value, 2);
}

// Stores 16.16 fixed point in the guest's split layout: sixteen integer halves in the first 32
// bytes, sixteen fractions in the next 32. 1.25 becomes 0x14000, so 1 goes to the first half and
// 0x4000 to the second; -800 becomes 0xFCE00000, so 0xFCE0 and 0.
void writeMatrix(std::vector<uint8_t>& rdram, uint32_t address, const float4x4& m) {
    for (uint32_t i = 0; i < 16; i++) {
        const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
        write16(rdram, address + i * 2, uint16_t(uint32_t(fixed) >> 16));
        write16(rdram, address + 32 + i * 2, uint16_t(fixed));
    }
}

// Sorts its own copy, so the caller's samples keep their order. It needs at least one value; for
// an even count it takes the upper middle one, index 100 of 200.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

constexpr const char* kUsage =
    "usage: hle_geometry_bench\n"
    "One game frame of geometry through the display-list state on one core (4,000 vertices, 6,000\n"
    "triangles, 500 state changes). Prints the median frame time and its ratio to a plain MVP loop.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    std::vector<uint8_t> rdram(8 << 20, 0);
    // Vertices on a grid in front of the camera, one modelview per batch.
    for (uint32_t v = 0; v < Batches * BatchVertices; v++) {
        const uint32_t address = VertexBase + v * 16;
        // x runs from -320 to 310 in steps of 10, and y from -300 to 320 over 63 rows, the last
        // one half full.
        write16(rdram, address, uint16_t(int16_t(int(v % 64) * 10 - 320)));
        write16(rdram, address + 2, uint16_t(int16_t(int(v / 64) * 10 - 300)));
        write16(rdram, address + 4, uint16_t(int16_t(-int(v % 7) * 5)));
        // The product is cut to 16 bits, so this coordinate starts again from 0 at vertex 2,048
        // (2,048 * 32 = 65,536).
        write16(rdram, address + 8, uint16_t(v * 32));
        write16(rdram, address + 10, uint16_t(v * 16));
    }
    for (uint32_t b = 0; b < Batches; b++) {
        // Cycles through -2 to 2, so neighbouring batches never share a modelview.
        const float x = float(b % 5) - 2.0f;
        writeMatrix(rdram, MatrixBase + b * 64, {{1, 0, 0, 0}, {0.25f, 1, 0, 0}, {0, 0, 1, 0}, {x, 1, -800, 1}});
    }
    // Vectors are rows, so the -1 at the end of the third row makes w = -z: a point at view depth
    // -800 gets w = 800.
    writeMatrix(rdram, ProjectionAddress, {{1, 0, 0, 0}, {0, 1.25f, 0, 0}, {0, 0, -1.0f, -1}, {0, 0, -20, 0}});
    // Scale, then translation, with x and y in quarter pixels: 640 / 4 = 160 is both the half
    // width and the centre of a 320-pixel screen.
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t i = 0; i < 8; i++) {
        write16(rdram, ViewportAddress + i * 2, uint16_t(viewport[i]));
    }

    uint32_t interrupts = 0;
    WorkloadQueue workloads;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    Interpreter interpreter;
    GBI gbi;
    // Constants are enough here, with no command table set up, because the frame calls the RSP and
    // RDP methods directly instead of walking a display list. The first two values must agree with
    // MtxProjection and MtxLoad.
    gbi.constants = {{GBIConstant::G_MTX_PROJECTION, 4}, {GBIConstant::G_MTX_LOAD, 2},
                     {GBIConstant::G_MTX_PUSH, 1},       {GBIConstant::G_CULL_FRONT, 0x200},
                     {GBIConstant::G_CULL_BOTH, 0x600},  {GBIConstant::G_SHADING_SMOOTH, 0x200000}};
    interpreter.currentGBI = &gbi;
    State state(rdram.data(), rdram.size(), &interrupts, [] {});
    StateExternal external;
    external.interpreter = &interpreter;
    external.workloadQueue = &workloads;
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    state.attach(external);
    RSP& rsp = *state.rsp;
    RDP& rdp = *state.rdp;
    rsp.setGBI(gbi);
    rdp.setColorImage(0, 2, 320, 0x400000);
    rdp.setDepthImage(0x500000);
    // Also in quarter pixels: 1280 / 4 by 960 / 4 is 320 by 240.
    rdp.setScissor(0, 0, 0, 1280, 960);

    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    uint64_t faces = 0;
    for (int frame = 0; frame < Frames + 10; frame++) {
        // What the full sync and the next task's reset leave behind.
        workloads.writeWorkload().resetForFrame(uint64_t(frame));
        rdp.colorImageChanged = true;

        // The clock starts after the workload has been reset, so clearing the last frame's records
        // is not part of the figure.
        const auto start = Clock::now();
        const double cpuStart = bench::threadCpuSeconds();
        rsp.reset();
        rsp.setViewport(ViewportAddress);
        rsp.matrix(ProjectionAddress, MtxProjection | MtxLoad);
        rsp.setGeometryMode(0x400 | 0x00010000);  // back faces culled, fog
        rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        for (uint32_t b = 0; b < Batches; b++) {
            // Four state changes a batch: a modelview, then three of the RDP's between the
            // batch's triangles, each of which starts a draw call.
            rsp.matrix(MatrixBase + b * 64, MtxLoad);
            // Batch b reads its own 512 bytes (batch 1 starts at 0x100200) and loads them from
            // slot 0 again, over the previous batch's vertices.
            rsp.setVertex(VertexBase + b * BatchVertices * 16, BatchVertices, 0);
            for (uint32_t t = 0; t < BatchTriangles; t++) {
                // Changes at 12, 24 and 36 cut the 48 triangles into four runs of 12. The batch
                // number, at most 124, fits the low byte of the colours, so the value set differs
                // from batch to batch.
                if (t == 12) {
                    rdp.setPrimColor(0, 0, 0x10203000 | b);
                } else if (t == 24) {
                    rdp.setEnvColor(0x40506000 | b);
                } else if (t == 36) {
                    rdp.setCombine((b & 1) != 0 ? 0xFC127E03FFFFF3F8ull : 0xFC121824FF33FFFFull);
                }
                // Even starts from 0 to 28, beginning again at t = 15; the highest index is 28 + 2
                // = 30, inside the 32 loaded slots.
                const uint32_t a = (t * 2) % 30;
                rsp.drawIndexedTri(a, a + 1, a + 2);
            }
        }
        // No state change follows the last batch, so its draw call is ended here, while the clock
        // still runs.
        state.flushDrawCall();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (frame >= 10) {
            frameMs.push_back(ms);
            frameCpuMs.push_back((bench::threadCpuSeconds() - cpuStart) * 1000.0);
        }
        faces += workloads.writeWorkload().drawData.faceIndices.size();
    }

    // The plain loop: the same vertices read from guest memory and transformed by one MVP.
    const float4x4 mvp = rsp.modelViewProjection;
    std::vector<float4> out(Batches * BatchVertices);
    std::vector<double> plainMs;
    for (int frame = 0; frame < Frames + 10; frame++) {
        const auto start = Clock::now();
        for (uint32_t v = 0; v < Batches * BatchVertices; v++) {
            const uint8_t* vertex = &rdram[VertexBase + v * 16];
            int16_t x, y, z;
            // The guest offsets 0, 2 and 4 become 2, 0 and 6, the same halfword swap that write16
            // applies.
            std::memcpy(&x, vertex + 2, 2);
            std::memcpy(&y, vertex + 0, 2);
            std::memcpy(&z, vertex + 6, 2);
            out[v] = mul(float4(float(x), float(y), float(z), 1.0f), mvp);
        }
        // Makes a result of this pass observable before the clock is read; the element taken moves
        // on with the frame number.
        sink = out[frame % out.size()].x;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (frame >= 10) {
            plainMs.push_back(ms);
        }
    }

    // Still holds the last frame, because the reset happens at the start of a frame and not at its
    // end.
    const Workload& last = workloads.writeWorkload();
    const double geometry = median(frameMs);
    const double plain = median(plainMs);
    bench::printLoadAverage();
    std::printf("geometry_frame_ms %.4f\n", geometry);
    std::printf("geometry_frame_cpu_ms %.4f\n", median(frameCpuMs));
    std::printf("plain_mvp_loop_ms %.4f\n", plain);
    std::printf("geometry_to_plain_ratio %.1f\n", geometry / plain);
    std::printf("frame_vertices %zu\n", last.drawData.worldIndices.size());
    std::printf("frame_triangles %zu\n", last.drawData.faceIndices.size() / 3);
    std::printf("frame_draw_calls %u\n", last.drawCallCount);
    sink = float(faces);
    return 0;
}
