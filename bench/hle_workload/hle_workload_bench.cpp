// Game frames built through the display-list state and ended by the full sync, around the
// ring of four workloads: the frame of the geometry benchmark (4,000 vertices, 6,000
// triangles, 500 draw calls) and a frame of the demo's size (76 vertices, 38 triangles, 3 draw
// calls), each 10,000 times. Prints the bytes of workload records per frame, the resident
// memory gained after the ring was warm, and the median CPU time of the big frame's full sync.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/textures/frame_texture_cache.h"

namespace {

using namespace RO64;
using Clock = std::chrono::steady_clock;

// Frames per shape, and also the number of time samples, since run() takes its count from the size
// of syncMs.
constexpr int Syncs = 10000;
// The 4,000 vertices of 16 bytes written by the constructor end at 0x10FA00, and the 125 matrices
// of 64 bytes at 0x81F40, so the regions stay apart.
constexpr uint32_t VertexBase = 0x100000;
constexpr uint32_t MatrixBase = 0x80000;
constexpr uint32_t ViewportAddress = 0x7F000;
constexpr uint32_t ProjectionAddress = 0x7F100;
constexpr uint8_t MtxProjection = 4;
constexpr uint8_t MtxLoad = 2;

// Builds nothing: the benchmark measures the State, not the compiler.
class NullShaderBuilder : public ShaderBuilder {
public:
    void setup(const ShaderCacheSetup&, SpirvShaderSlots&) override {}
    Ubershader* ubershader() override { return nullptr; }
    // Every request is answered with null at once, so no compile time or compiler memory enters
    // the figures.
    std::unique_ptr<RasterShader> build(const RasterShaderRequest&) override { return nullptr; }
};

// Takes the requests and evicts nothing.
class NullTextureCache : public FrameTextureCache {
public:
    // The texture bytes are neither read nor kept.
    void queueTextureUpload(uint64_t, uint64_t, const uint8_t*, int32_t, uint32_t, uint32_t, int32_t,
                            const LoadTile&, bool) override {}
    void incrementLock() override {}
    void decrementLock() override {}
    void waitForUploads() override {}
    // False with the list left untouched reports that nothing was evicted.
    bool evict(uint64_t, std::vector<uint64_t>&) override { return false; }
};

// Swaps the halfwords within each 32-bit word, as guest memory is kept in host-order words: guest
// offset 0 lands at 2 and offset 2 at 0. The address must be even.
void write16(std::vector<uint8_t>& rdram, uint32_t address, uint16_t value) {
    std::memcpy(&rdram[address ^ 2u], &value, 2);
}

// Splits each 16.16 value over two blocks, integer halves in the first 32 bytes and fractions in
// the next 32. 0.25 becomes 0x4000, stored as 0 and 0x4000; -1 becomes 0xFFFF0000, stored as
// 0xFFFF and 0.
void writeMatrix(std::vector<uint8_t>& rdram, uint32_t address, const float4x4& m) {
    for (uint32_t i = 0; i < 16; i++) {
        const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
        write16(rdram, address + i * 2, uint16_t(uint32_t(fixed) >> 16));
        write16(rdram, address + 32 + i * 2, uint16_t(fixed));
    }
}

// Works on a copy, so the samples keep their frame order. An empty input gives 0; an even count
// gives the upper middle value, index 5,000 of 10,000.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The resident set from the page tables (the per-thread counters behind statm lag by up to a
// few hundred KiB), read without allocating so that measuring does not grow the heap.
uint64_t residentKiB() {
    // Zero-filled and read one byte short of its size, so the text stays terminated for the string
    // functions below.
    char text[4096] = {};
    const int file = open("/proc/self/smaps_rollup", O_RDONLY);
    // Here and below, 0 means that no figure could be read; it is not a measured size.
    if (file < 0) {
        return 0;
    }
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    // The leading newline ties the match to the start of a line. The five characters "\nRss:" are
    // then skipped and sscanf passes over the blanks, so "Rss:    1234 kB" gives 1234.
    const char* line = length > 0 ? std::strstr(text, "\nRss:") : nullptr;
    unsigned long long kib = 0;
    if (line == nullptr || std::sscanf(line + 5, "%llu", &kib) != 1) {
        return 0;
    }
    return uint64_t(kib);
}

// Counts the elements in use, not the capacity, so storage a vector keeps for later frames does
// not show up.
template <typename T> uint64_t bytesOf(const std::vector<T>& v) { return uint64_t(v.size()) * sizeof(T); }

// The workload's records: every draw-data array, the pairs and their projections' calls.
uint64_t workloadBytes(const Workload& w) {
    const DrawData& d = w.drawData;
    uint64_t bytes = bytesOf(d.positions) + bytesOf(d.positionDeltas) + bytesOf(d.texcoords) +
                     bytesOf(d.texcoordDeltas) + bytesOf(d.normalColors) + bytesOf(d.viewProjIndices) +
                     bytesOf(d.worldIndices) + bytesOf(d.fogIndices) + bytesOf(d.lightIndices) +
                     bytesOf(d.lightCounts) + bytesOf(d.lookAtIndices) + bytesOf(d.faceIndices) +
                     bytesOf(d.vertexModifications) + bytesOf(d.rdpParams) + bytesOf(d.materials) +
                     bytesOf(d.renderParams) + bytesOf(d.viewProjTransforms) + bytesOf(d.worldTransforms) +
                     bytesOf(d.rdpTiles) + bytesOf(d.gpuTiles) + bytesOf(d.callTiles) + bytesOf(d.viewports) +
                     bytesOf(d.fogRecords) + bytesOf(d.lightRecords) + bytesOf(d.lookAtRecords) +
                     bytesOf(d.loadOperations) + bytesOf(d.rawPositions) + bytesOf(d.rawTexcoords) +
                     bytesOf(d.rawColors) + bytesOf(d.transformedPositions) + bytesOf(d.screenPositions) +
                     bytesOf(d.viewTransforms) + bytesOf(d.projTransforms) +
                     bytesOf(d.viewProjTransformGroupIndices) + bytesOf(d.viewportOrigins) +
                     bytesOf(d.viewportClipRatios) + bytesOf(d.worldTransformGroupIndices) +
                     bytesOf(d.worldTransformSegmentedAddresses) + bytesOf(d.worldTransformPhysicalAddresses) +
                     bytesOf(d.worldTransformVertexIndices) + bytesOf(d.transformGroups);
    // Goes by the workload's own counters, not by container lengths, so only entries in use are
    // counted. A pair with one projection of 500 calls adds one FramebufferPair, one Projection
    // and 500 DrawCallEntry records.
    for (uint32_t p = 0; p < w.framebufferPairCount; p++) {
        const FramebufferPair& pair = w.framebufferPairs[p];
        bytes += sizeof(FramebufferPair);
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            bytes += sizeof(Projection) + uint64_t(pair.projections[j].drawCallCount) * sizeof(DrawCallEntry);
        }
    }
    return bytes + bytesOf(w.pointLights) + bytesOf(w.messages);
}

// A frame's shape: per batch its vertices and triangles, and the draw calls it is split into.
struct FrameShape {
    // Batches times batchVertices must not pass 4,000, as the constructor writes no vertices
    // beyond that.
    uint32_t batches;
    // Must be above 2, because buildFrame takes a remainder by batchVertices - 2.
    uint32_t batchVertices;
    uint32_t batchTriangles;
    uint32_t callsPerBatch;  // 1 to 4: a matrix, then up to three RDP changes between triangles
    uint32_t splitBatches = 0;  // with one call a batch: the first ones get a second call halfway
};

class Bench {
public:
    // Fills guest memory once, then hands State the addresses of the members. Those addresses stay
    // valid because the declared destructor and the unique_ptr members leave the class without
    // copy or move, and rdram is never resized.
    Bench() : rdram(8 << 20, 0) {
        for (uint32_t v = 0; v < 4000; v++) {
            const uint32_t address = VertexBase + v * 16;
            write16(rdram, address, uint16_t(int16_t(int(v % 64) * 10 - 320)));
            write16(rdram, address + 2, uint16_t(int16_t(int(v / 64) * 10 - 300)));
            write16(rdram, address + 4, uint16_t(int16_t(-int(v % 7) * 5)));
            write16(rdram, address + 8, uint16_t(v * 32));
            write16(rdram, address + 10, uint16_t(v * 16));
        }
        for (uint32_t b = 0; b < 125; b++) {
            // Five translations in turn, -2 to 2, so neighbouring batches use different
            // modelviews.
            const float x = float(b % 5) - 2.0f;
            writeMatrix(rdram, MatrixBase + b * 64, {{1, 0, 0, 0}, {0.25f, 1, 0, 0}, {0, 0, 1, 0}, {x, 1, -800, 1}});
        }
        // With row vectors the -1 in the third row gives w = -z, so the models at a depth of about
        // -800 land in front of the camera.
        writeMatrix(rdram, ProjectionAddress, {{1, 0, 0, 0}, {0, 1.25f, 0, 0}, {0, 0, -1.0f, -1}, {0, 0, -20, 0}});
        const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (uint32_t i = 0; i < 8; i++) {
            write16(rdram, ViewportAddress + i * 2, uint16_t(viewport[i]));
        }
        // No command table is needed, since buildFrame calls the RSP and RDP methods itself. The
        // values for projection and load must match MtxProjection and MtxLoad.
        gbi.constants = {{GBIConstant::G_MTX_PROJECTION, 4}, {GBIConstant::G_MTX_LOAD, 2},
                         {GBIConstant::G_MTX_PUSH, 1},       {GBIConstant::G_CULL_FRONT, 0x200},
                         {GBIConstant::G_CULL_BOTH, 0x600},  {GBIConstant::G_SHADING_SMOOTH, 0x200000}};
        interpreter.currentGBI = &gbi;
        state = std::make_unique<State>(rdram.data(), rdram.size(), &interrupts, [] {});
        shaderCache = std::make_unique<ShaderCache>(1, 1, std::make_unique<NullShaderBuilder>());
        emulatorConfig.framebuffer.renderToRAM = false;
        StateExternal external;
        external.interpreter = &interpreter;
        external.workloadQueue = &workloads;
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        // A plain pointer: the Bench keeps ownership, which is why the destructor has an order to
        // keep.
        external.shaderCache = shaderCache.get();
        external.textureCache = &textureCache;
        state->attach(external);
        interpreter.setState(state.get());
        state->rsp->setGBI(gbi);
    }

    ~Bench() {
        // State was given the shader cache's raw pointer, so it goes first. The other members it
        // points to are destroyed after this body and so outlive both.
        state.reset();
        shaderCache.reset();
    }

    // Issues one frame's calls in the order a game would: reset, targets, viewport and projection,
    // then the batches. It never ends the frame itself; the caller must follow with fullSync,
    // which keeps the building out of the timed part.
    void buildFrame(const FrameShape& shape) {
        RSP& rsp = *state->rsp;
        RDP& rdp = *state->rdp;
        rsp.reset();
        rdp.setColorImage(0, 2, 320, 0x400000);
        rdp.setDepthImage(0x500000);
        rdp.setScissor(0, 0, 0, 1280, 960);
        rsp.setViewport(ViewportAddress);
        rsp.matrix(ProjectionAddress, MtxProjection | MtxLoad);
        rsp.setGeometryMode(0x400 | 0x00010000);
        rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        for (uint32_t b = 0; b < shape.batches; b++) {
            // The remainder keeps the address within the 125 matrices the constructor wrote.
            rsp.matrix(MatrixBase + (b % 125) * 64, MtxLoad);
            // Batches read consecutive runs of vertices: with 38 a batch, batch 1 starts 608 bytes
            // in, at 0x100260.
            rsp.setVertex(VertexBase + b * shape.batchVertices * 16, shape.batchVertices, 0);
            // Triangles between two changes. The big frame has 48 / 4 = 12, so changes fall at 0,
            // 12, 24 and 36. With one call a batch, the tests on callsPerBatch below keep all of
            // these changes from happening.
            const uint32_t segment = shape.batchTriangles / shape.callsPerBatch;
            for (uint32_t t = 0; t < shape.batchTriangles; t++) {
                if (t == 0 && shape.callsPerBatch > 3) {
                    rdp.setFogColor(0x70809000 | b);  // each batch starts a call of its own
                } else if (t == segment && shape.callsPerBatch > 1) {
                    rdp.setPrimColor(0, 0, 0x10203000 | b);
                } else if (t == 2 * segment && shape.callsPerBatch > 2) {
                    rdp.setEnvColor(0x40506000 | b);
                } else if (t == 3 * segment && shape.callsPerBatch > 3) {
                    rdp.setCombine((b & 1) != 0 ? 0xFC127E03FFFFF3F8ull : 0xFC121824FF33FFFFull);
                }
                // In the demo shape this holds for batch 0 at t = 19 / 2 = 9, which splits its
                // triangles into 9 and 10.
                if (shape.callsPerBatch == 1 && b < shape.splitBatches && t == shape.batchTriangles / 2) {
                    rdp.setPrimColor(0, 0, 0x11000000 | b);
                }
                // The remainder keeps a + 2 below batchVertices: 38 vertices give starts of 0 to
                // 34 and a highest index of 36, and the 19th triangle starts at 0 again.
                const uint32_t a = (t * 2) % (shape.batchVertices - 2);
                rsp.drawIndexedTri(a, a + 1, a + 2);
            }
            if (shape.callsPerBatch == 1) {
                // A new colour after the last triangle separates this batch from the next one.
                // Using b + 1 gives 0x10203001, then 0x10203002, so the value really changes.
                rdp.setPrimColor(0, 0, 0x10203000 | (b + 1));
            }
        }
    }

    // The sizes and counts come from the first frame alone, while syncMs gets one entry per frame.
    struct Result {
        uint64_t bytes = 0;
        size_t vertices = 0;
        size_t triangles = 0;
        uint32_t drawCalls = 0;
        std::vector<double> syncMs;
    };

    // `result.syncMs` is sized by the caller before the first run, so that filling it touches
    // no new memory.
    void run(const FrameShape& shape, int rssFrame, uint64_t* rssAtFrame, Result& result) {
        // An empty syncMs means no frames are run and the result stays as it was.
        const int syncs = int(result.syncMs.size());
        for (int i = 0; i < syncs; i++) {
            // Read before frame rssFrame is built, so a value of 8 means eight frames are
            // complete, two rounds of the four workloads. A value of -1 never matches.
            if (i == rssFrame && rssAtFrame != nullptr) {
                *rssAtFrame = residentKiB();
            }
            // Built before the clock starts, so the sample holds the full sync alone.
            buildFrame(shape);
            const auto start = Clock::now();
            state->fullSync();
            result.syncMs[size_t(i)] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // One look is enough, as every frame of a run has the same shape. It is taken straight
            // after the sync, through the last written index, before later frames come round the
            // ring to this workload again.
            if (i == 0) {
                const Workload& written = workloads.workloads[workloads.lastWrittenIndex()];
                result.bytes = workloadBytes(written);
                result.vertices = written.drawData.worldIndices.size();
                result.triangles = written.drawData.faceIndices.size() / 3;
                result.drawCalls = written.drawCallCount;
            }
        }
    }

private:
    // Declared ahead of state, as are the other members whose addresses State receives, so all of
    // them are built before it.
    std::vector<uint8_t> rdram;
    uint32_t interrupts = 0;
    WorkloadQueue workloads;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    Interpreter interpreter;
    GBI gbi;
    NullTextureCache textureCache;
    std::unique_ptr<ShaderCache> shaderCache;
    std::unique_ptr<State> state;
};

} // namespace

constexpr const char* kUsage =
    "usage: hle_workload_bench\n"
    "Game frames built and ended by the full sync around the ring of four workloads. Prints the\n"
    "workload bytes per frame, the resident memory gained and the median full-sync time.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // The first read pulls in what reading and parsing need; later reads touch nothing new.
    residentKiB();
    Bench bench;
    uint64_t rssAtFrame8 = 0;
    Bench::Result big;
    Bench::Result demo;
    // Both arrays are written in full before the first memory reading, so their 80,000 bytes each
    // are already resident and do not count as growth, even though the demo run starts later.
    big.syncMs.assign(Syncs, 0.0);
    demo.syncMs.assign(Syncs, 0.0);
    // 125 * 32 = 4,000 vertices, 125 * 48 = 6,000 triangles and 125 * 4 = 500 draw calls, with the
    // memory baseline taken at frame 8.
    bench.run({125, 32, 48, 4}, 8, &rssAtFrame8, big);
    // 2 * 38 = 76 vertices and 2 * 19 = 38 triangles; two batches of one call each plus one split
    // make 3 draw calls. No baseline is taken here.
    bench.run({2, 38, 19, 1, 1}, -1, nullptr, demo);
    // Read before the medians below copy their samples. The growth therefore spans the big run
    // from frame 8 on and the whole demo run.
    const uint64_t rssEnd = residentKiB();

    bench::printLoadAverage();
    std::printf("workload_bytes_big %llu\n", (unsigned long long)big.bytes);
    std::printf("workload_bytes_demo %llu\n", (unsigned long long)demo.bytes);
    // Subtracted as signed values, because the resident set can also shrink and the difference is
    // then negative.
    std::printf("rss_growth_kib %lld\n", (long long)rssEnd - (long long)rssAtFrame8);
    std::printf("fullsync_ms %.4f\n", median(big.syncMs));
    std::printf("fullsync_demo_ms %.4f\n", median(demo.syncMs));
    std::printf("big_vertices %zu\n", big.vertices);
    std::printf("big_triangles %zu\n", big.triangles);
    std::printf("big_draw_calls %u\n", big.drawCalls);
    std::printf("demo_vertices %zu\n", demo.vertices);
    std::printf("demo_triangles %zu\n", demo.triangles);
    std::printf("demo_draw_calls %u\n", demo.drawCalls);
    return 0;
}
