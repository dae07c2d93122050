// Speed of the renderer's small utilities: matrix products and point transforms against a
// plain scalar loop measured in the same run, the overshoot and CPU cost of the precise
// sleep, and how long the buffer uploader's submit keeps its caller. Prints `name value`
// lines. The upload figure needs a Vulkan device (VK_LOADER_DRIVERS_SELECT='*lvp*' picks
// the software one) and is left out without one.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"
#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/common/system/precise_sleep.h"
#include "ro64/common/system/steady_clock.h"

namespace {

using RO64::float4;
using RO64::float4x4;

// Large enough that the two clock reads of a round are spread thinly over its operations; one
// array of this many plain matrices takes 4096 * 64 bytes = 256 KiB.
constexpr size_t kMatrices = 4096;
constexpr int kRounds = 200;

// Keeps results alive without the cost of I/O.
volatile float g_sink;

double nowNs() { return double(RO64::steadyClockNow()); }

// The best of several rounds, in nanoseconds per operation.
template <typename F> double bestNsPerOp(F&& round, size_t opsPerRound) {
    double best = 1e300;
    for (int r = 0; r < kRounds; ++r) {
        const double start = nowNs();
        round();
        // A whole round is timed and divided, so a round of 40,960 ns over 4096 operations counts
        // as 10 ns each. Keeping the minimum drops rounds that were interrupted.
        best = std::min(best, (nowNs() - start) / double(opsPerRound));
    }
    return best;
}

// The reference: row-major float[16] arrays and textbook loops.
struct PlainMatrix {
    float m[16];
};

// Writes out while still reading a and b, so out must be a different matrix from both.
void plainMul(const PlainMatrix& a, const PlainMatrix& b, PlainMatrix& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[r * 4 + k] * b.m[k * 4 + c];
            }
            out.m[r * 4 + c] = sum;
        }
    }
}

// Treats p as a row vector multiplied from the left: out[c] sums p[k] times row k, column c. The
// output must not overlap p, whose four values are read again for each column.
void plainTransform(const float* p, const PlainMatrix& m, float* out) {
    for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sum += p[k] * m.m[k * 4 + c];
        }
        out[c] = sum;
    }
}

// Fills both representations with the same random numbers, times the library's product and
// transform against the plain loops, then compares one result of each and prints times and ratios.
// A ratio below 1 means the library is faster.
void matrixFigures() {
    // A fixed seed gives each run the same inputs.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float4x4> a(kMatrices), b(kMatrices), out(kMatrices);
    std::vector<PlainMatrix> pa(kMatrices), pb(kMatrices), pout(kMatrices);
    std::vector<float4> points(kMatrices), moved(kMatrices);
    std::vector<float> plainPoints(kMatrices * 4), plainMoved(kMatrices * 4);
    for (size_t i = 0; i < kMatrices; ++i) {
        for (int e = 0; e < 16; ++e) {
            // Element e goes to row e / 4 and column e % 4, so e = 6 lands in row 1, column 2,
            // matching the row-major plain array.
            a[i][e / 4][e % 4] = pa[i].m[e] = value(random);
            b[i][e / 4][e % 4] = pb[i].m[e] = value(random);
        }
        for (int e = 0; e < 4; ++e) {
            points[i][e] = plainPoints[i * 4 + e] = value(random);
        }
    }

    const double mulNs = bestNsPerOp([&] {
        for (size_t i = 0; i < kMatrices; ++i) out[i] = RO64::mul(a[i], b[i]);
    }, kMatrices);
    const double plainMulNs = bestNsPerOp([&] {
        for (size_t i = 0; i < kMatrices; ++i) plainMul(pa[i], pb[i], pout[i]);
    }, kMatrices);
    // One matrix is applied to all the points, so this figure walks through points only and not
    // through matrices.
    const float4x4 m = a[7];
    const PlainMatrix pm = pa[7];
    const double transformNs = bestNsPerOp([&] {
        for (size_t i = 0; i < kMatrices; ++i) moved[i] = RO64::mul(points[i], m);
    }, kMatrices);
    const double plainTransformNs = bestNsPerOp([&] {
        for (size_t i = 0; i < kMatrices; ++i) plainTransform(&plainPoints[i * 4], pm, &plainMoved[i * 4]);
    }, kMatrices);

    // Both sides must have computed the same numbers.
    if (std::memcmp(&out[9], pout[9].m, sizeof(pout[9].m)) != 0 ||
        std::memcmp(&moved[9], &plainMoved[36], 16) != 0) {
        // Only entry 9 of each result is compared, bit for bit; plain points take four floats
        // each, so it starts at 9 * 4 = 36. A mismatch is reported, but the figures are still
        // printed and the exit status does not change.
        std::fprintf(stderr, "results differ from the reference\n");
    }
    // Storing to a volatile makes results observable, so the compiler cannot drop the timed work
    // as unused.
    g_sink = out[kMatrices - 1][3][3] + moved[kMatrices - 1].w + pout[1].m[0] + plainMoved[3];

    std::printf("mat4_mul_ns %.2f\n", mulNs);
    std::printf("mat4_mul_scalar_ns %.2f\n", plainMulNs);
    std::printf("mat4_mul_ratio %.2f\n", mulNs / plainMulNs);
    std::printf("transform_ns %.2f\n", transformNs);
    std::printf("transform_scalar_ns %.2f\n", plainTransformNs);
    std::printf("transform_ratio %.2f\n", transformNs / plainTransformNs);
}

// Counts processor time of the calling thread only: time spent spinning adds to it, time spent
// blocked does not.
double threadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void sleepFigures() {
    constexpr int count = 1000;
    std::vector<double> overshootUs;
    overshootUs.reserve(count);
    const double cpuStart = threadCpuNs();
    const double wallStart = nowNs();
    for (int i = 0; i < count; ++i) {
        // Each deadline is taken from the current time, 2 ms ahead, so one late wake-up does not
        // shorten the next sleep.
        const int64_t deadline = RO64::steadyClockNow() + 2000000;
        RO64::preciseSleepUntil(deadline);
        overshootUs.push_back(double(RO64::steadyClockNow() - deadline) / 1000.0);
    }
    // Processor time over elapsed time: 0.05 means the sleeping thread kept one core busy for 5%
    // of the run.
    const double cores = (threadCpuNs() - cpuStart) / (nowNs() - wallStart);
    std::sort(overshootUs.begin(), overshootUs.end());
    std::printf("sleep_overshoot_median_us %.1f\n", overshootUs[count / 2]);
    // Index 990 of the 1000 sorted values, so nine samples lie above it.
    std::printf("sleep_overshoot_p99_us %.1f\n", overshootUs[count * 99 / 100]);
    std::printf("sleep_cpu_cores %.3f\n", cores);
}

void uploadFigures() {
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "no Vulkan device: upload_submit_ms left out\n");
        return;
    }
    {
        RO64::RenderWorker worker(device.get(), "Upload bench", rhi::RenderCommandListType::DIRECT);
        RO64::BufferUploader uploader(device.get());
        // 23 arrays totalling 16 MiB, of unequal sizes as draw data is.
        constexpr size_t arrays = 23;
        constexpr size_t total = size_t(16) << 20;
        std::vector<std::vector<uint8_t>> data(arrays);
        std::vector<RO64::BufferPair> pairs(arrays);
        std::vector<RO64::BufferUploader::Upload> uploads(arrays);
        size_t used = 0;
        for (size_t i = 0; i < arrays; ++i) {
            // The base size is 16 MiB / 23 rounded down to a multiple of 16, 729,440 bytes. The
            // first 22 arrays take half, one or one and a half times that (364,720, 729,440,
            // 1,094,160) in turn, and the last takes the remaining 1,094,256, so the total is
            // exact.
            const size_t size = i + 1 < arrays ? (total / arrays / 16 * 16) * (i % 3 + 1) / 2 : total - used;
            used += size;
            data[i].assign(size, uint8_t(i));
            // The uploads keep plain pointers into data and pairs, so neither vector may be
            // resized from here on.
            uploads[i].data = data[i].data();
            // Counted in elements of 16 bytes, not in bytes; each size above is a multiple of 16,
            // so nothing is cut off.
            uploads[i].end = size / 16;
            uploads[i].stride = 16;
            uploads[i].target = &pairs[i];
        }
        // The first submission makes the buffers; the figure is the steady state.
        uploader.submit(&worker, uploads);
        uploader.waitForIdle();
        std::vector<double> submitMs;
        for (int i = 0; i < 50; ++i) {
            const double start = nowNs();
            uploader.submit(&worker, uploads);
            submitMs.push_back((nowNs() - start) / 1e6);
            // Waiting outside the timed span leaves only the caller's share of submit() in the
            // figure, and lets each submission start with the previous one finished.
            uploader.waitForIdle();
        }
        std::sort(submitMs.begin(), submitMs.end());
        // With 50 sorted samples this is index 25, the upper of the two middle values.
        std::printf("upload_submit_ms %.4f\n", submitMs[submitMs.size() / 2]);
        std::printf("upload_submit_max_ms %.4f\n", submitMs.back());
    }
}

} // namespace

constexpr const char* kUsage =
    "usage: ro64_utilities_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*' for the upload figure)\n"
    "The renderer's small utilities: matrix products against a scalar loop, the precise sleep, and the\n"
    "buffer uploader's submit.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    matrixFigures();
    sleepFigures();
    uploadFigures();
    bench::printLoadAverage();
    return 0;
}
