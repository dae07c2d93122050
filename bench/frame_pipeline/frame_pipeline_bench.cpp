// The frame pipeline's speed: two frames alternating, rendered by the workload thread at scale 2
// (640 × 480) and presented into an offscreen swap chain. The frames are the demo's two captured
// graphics tasks, through the display-list interpreter and the State, when the build has them;
// otherwise two built here, written into the workload ring as the State would. Run under
// xvfb-run with VK_LOADER_DRIVERS_SELECT='*lvp*'.
//
// frame_pipeline_bench [--seconds N] [--game-rate HZ] [--refresh HZ] [--built-frames]
//   --game-rate: frames written per second and the workloads' game rate (for the captures,
//   60 / HZ retraces per picture); 0 (the default) writes them as fast as the ring takes them.
//   --refresh: the target presentation rate (0: the game's own).
//   --built-frames: the two frames built here even when the demo captures exist.
//
// Prints `name value` lines, the last one
// `frames_per_s=… presents_per_workload=… cpu_ms_per_frame=… rss_growth_kb=…`: frames rendered
// per second once the specialized shaders are compiled, presents per workload, the workload
// thread's CPU time per frame in the pipeline's own code (the GPU submission and waits left out),
// and how much the resident memory grew after the warm-up. The heap lines before it split that
// growth into memory in use and memory the allocator holds free in its arenas.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/application_host.h"
#include "bench/load_average.h"
#include "bench/resident_memory.h"
#include "bench/usage.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/application.h"
#include "ro64/shaders/shader_cache.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFramebuffer = bench::ApplicationHost::kFramebuffer;

constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t NoDither = 3u << 6 | 3u << 4;
constexpr uint32_t OpaqueOneCycle = 1u << 22;
constexpr uint32_t PrimCombinerL = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
constexpr uint32_t PrimCombinerH = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 |
                                   3u << 6 | 7u << 3 | 3u;
// Quads per frame, in a 20 × 10 grid, in three shaders.
constexpr uint32_t kColumns = 20;
constexpr uint32_t kRows = 10;

// Bytes of the heap in use, apart from what the allocator holds free.
long heapInUseKilobytes() {
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// Bytes the allocator holds free in its arenas: what fragmentation keeps resident.
long heapFreeHeldKilobytes() {
    const struct mallinfo2 info = mallinfo2();
    return long(info.fordblks / 1024);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

RO64::FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return RO64::FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// Writes frame `variant` (0 or 1: the grid shifted) as workload `id` and hands it over.
void writeFrame(RO64::Application& app, uint64_t id, uint32_t variant, uint32_t gameRate) {
    RO64::Workload& w = app.workloadQueue->writeWorkload();
    w.reset();
    w.id = id;
    w.presentId = app.state->presentCounter;
    w.gameRefreshRate = gameRate;
    w.viSize = {320, 240};
    w.addFramebufferPair(kFramebuffer, 0, 2, 320, 0);
    RO64::FramebufferPair& pair = w.currentFramebufferPair();
    pair.drawnBounds = pixels(0, 0, 320, 240);
    RO64::DrawData& data = w.drawData;

    pair.addProjection(0, RO64::Projection::Rectangle);
    RO64::DrawCallEntry clear;
    clear.call.callIndex = w.drawCallCount++;
    clear.call.otherMode = uint64_t(FillCycle) << 32;
    clear.call.rect = pixels(0, 0, 320, 240);
    clear.call.scissorRect = pixels(0, 0, 320, 240);
    clear.call.fillColor = 0x08430843;
    clear.description.omH = FillCycle;
    data.rdpParams.emplace_back();
    data.renderParams.push_back(clear.description);
    pair.addDrawCall(clear);

    pair.addProjection(0, RO64::Projection::Triangle);
    const float shift = variant != 0 ? 3.0f : 0.0f;
    for (uint32_t row = 0; row < kRows; row++) {
        for (uint32_t column = 0; column < kColumns; column++) {
            RO64::DrawCallEntry quad;
            quad.call.callIndex = w.drawCallCount++;
            quad.call.triangleCount = 2;
            const uint32_t omL = OpaqueOneCycle | ((row + column) % 3 == 1 ? 0x30u : 0u);
            const uint32_t omH = NoDither | ((row + column) % 3 == 2 ? 1u << 10 : 0u);
            quad.call.otherMode = uint64_t(omH) << 32 | omL;
            quad.call.scissorRect = pixels(0, 0, 320, 240);
            quad.description = {PrimCombinerL, PrimCombinerH, omL, omH, 0};
            quad.rawIndexStart = uint32_t(data.rawPositions.size() / 4);
            RO64::RDPParams rdp;
            rdp.primColor = {float(column) / kColumns, float(row) / kRows, 0.5f, 1.0f};
            data.rdpParams.push_back(rdp);
            data.renderParams.push_back(quad.description);
            const float x0 = float(column) * 16.0f + shift, y0 = float(row) * 24.0f + shift;
            const float corners[6][2] = {{x0, y0}, {x0 + 12, y0}, {x0, y0 + 20},
                                         {x0 + 12, y0}, {x0 + 12, y0 + 20}, {x0, y0 + 20}};
            for (const auto& corner : corners) {
                data.rawPositions.insert(data.rawPositions.end(), {corner[0], corner[1], 0.0f, 1.0f});
                data.rawTexcoords.insert(data.rawTexcoords.end(), {0.0f, 0.0f});
                data.rawColors.insert(data.rawColors.end(), {1.0f, 1.0f, 1.0f, 1.0f});
            }
            pair.addDrawCall(quad);
        }
    }

    // The full sync hands every description to the shader cache, which compiles each once.
    for (const RO64::ShaderDescription& description : data.renderParams) {
        app.shaderCache->submit(description);
    }
    w.storeDrawDataSizes();
    RO64::RenderWorker* worker = app.framebufferGraphicsWorker.get();
    RO64::BufferUploader* uploader = app.drawDataUploaders[0].get();
    w.uploadDrawData(worker, uploader);
    w.requestBufferSizes(app.device.get());
    worker->commandList->begin();
    uploader->recordBarriersBeforeCopies(worker);
    uploader->recordCopies(worker);
    uploader->recordBarriersAfterCopies(worker);
    uploader->waitForIdle();
    worker->commandList->end();
    worker->execute();
    worker->wait();
    app.workloadQueue->advanceWriteCursor();
    app.state->workloadCounter = id;
}

// Replays a captured task: its guest memory, its microcode and its display list, as the
// renderer context would hand it over. The framebuffers the State already knows keep what
// rendering to RAM wrote there, as in the game, whose CPU does not touch them: restoring the
// captured bytes would make every frame look like a CPU write to each of them, and each would
// be uploaded again.
void replayCapture(RO64::Application& app, std::vector<uint8_t>& rdram, const test_support::FrameCapture& capture) {
    const size_t size = std::min(rdram.size(), capture.rdram.size());
    std::vector<std::pair<size_t, size_t>> kept;
    for (const auto& [address, framebuffer] : app.state->framebufferManager.framebuffers) {
        const size_t begin = std::min<size_t>(framebuffer->startAddress, size);
        kept.emplace_back(begin, std::min<size_t>(begin + framebuffer->bytesDrawn, size));
    }
    std::sort(kept.begin(), kept.end());
    size_t at = 0;
    for (const auto& [begin, end] : kept) {
        if (begin > at) {
            std::memcpy(rdram.data() + at, capture.rdram.data() + at, begin - at);
        }
        at = std::max(at, end);
    }
    if (at < size) {
        std::memcpy(rdram.data() + at, capture.rdram.data() + at, size - at);
    }
    const uint32_t list = capture.task.words[12] & 0x3FFFFFFu;
    app.state->rsp->reset();
    app.interpreter->loadUCodeGBI(capture.task.words[4] & 0x3FFFFFFu, capture.task.words[6] & 0x3FFFFFFu, true);
    app.processDisplayLists(rdram.data(), list, 0, true);
}

// The VI registers for a picture at `address`.
void showPicture(uint32_t* viRegisters, uint32_t address) { viRegisters[1] = address + 640; }

} // namespace

constexpr const char* kUsage =
    "usage: frame_pipeline_bench [--seconds N] [--game-rate HZ] [--refresh HZ] [--built-frames]\n"
    "   (under xvfb-run, VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "Two frames rendered by the workload thread at scale 2 and presented offscreen, measured once\n"
    "the ubershader's pipelines and the frames' specialized shaders are built.\n"
    "  --seconds N       run time (default 20): a warm-up of a quarter of it (at most 5 s, and until\n"
    "                    the specialized shaders are compiled), then the measurement\n"
    "  --game-rate HZ    frames written per second (0, the default: as fast as the ring takes them)\n"
    "  --refresh HZ      the target presentation rate (0: the game's own)\n"
    "  --built-frames    frames built here even when the demo captures exist\n"
    "Prints frames_per_s, presents_per_workload, cpu_ms_per_frame and rss_growth_kb last.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    double seconds = 20.0;
    uint32_t gameRate = 0;
    uint32_t refresh = 0;
    bool builtFrames = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--built-frames") {
            builtFrames = true;
            i--;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return 2;
        }
        if (option == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (option == "--game-rate") {
            gameRate = uint32_t(std::atoi(argv[i + 1]));
        } else if (option == "--refresh") {
            refresh = uint32_t(std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const double warmUpSeconds = std::min(5.0, seconds / 4.0);
    std::vector<test_support::FrameCapture> captures;
    for (uint32_t task : {1u, 2u}) {
        if (builtFrames) {
            break;
        }
        std::string error;
        if (auto capture = test_support::read_frame_capture(test_support::demo_capture_path(task), error)) {
            captures.push_back(std::move(*capture));
        }
    }
    if (captures.size() != 2) {
        captures.clear();
        std::printf("frames built (no demo captures)\n");
    } else {
        std::printf("frames demo captures 1 and 2\n");
    }

    bench::ApplicationHost host(captures.empty() ? size_t(8) << 20 : size_t(16) << 20);
    rhi_test::OffscreenSwapChain* offscreen = nullptr;
    RO64::Application::Seams seams;
    seams.swapChainFactory = [&](rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                 const rhi::RenderSwapChainDesc& desc) {
        auto chain = std::make_unique<rhi_test::OffscreenSwapChain>(device, queue, desc, 640, 480);
        chain->readBack = false;
        chain->keepRecords = false;
        chain->refreshRate = refresh;
        offscreen = chain.get();
        return std::unique_ptr<rhi::RenderSwapChain>(std::move(chain));
    };

    int status = 0;
    {
        RO64::Application app(host.bindings(), bench::ApplicationHost::configuration(), std::move(seams));
        if (app.setup() != RO64::SetupResult::Success || offscreen == nullptr) {
            std::fprintf(stderr, "the application could not be set up\n");
            return 1;
        }
        bench::ApplicationHost::waitForPipelines(app);
        app.userConfig.refreshRate =
            refresh != 0 ? RO64::UserConfiguration::RefreshRate::Manual : RO64::UserConfiguration::RefreshRate::Original;
        app.userConfig.refreshRateTarget = int32_t(refresh);
        app.userConfig.idleWorkActive = false;
        app.updateUserConfig(false);
        const RO64::VIRegisterSnapshot vi = app.hostBindings.readVIRegisters();
        // The first retrace sizes the swap chain.
        app.state->updateScreen(vi, true);
        app.presentQueue->waitForPresented(app.state->presentCounter);

        const Clock::time_point start = Clock::now();
        uint64_t id = 0;
        bool measuring = false;
        uint64_t frames0 = 0, workloads0 = 0, presents0 = 0;
        int64_t cpu0 = 0;
        long rss0 = 0;
        long heap0 = 0;
        long free0 = 0;
        Clock::time_point measureStart;
        Clock::time_point next = start;
        long rssHalfway = 0;
        uint32_t lastSpecialized = 0;
        Clock::time_point lastSpecializedChange = start;
        while (!measuring || secondsSince(measureStart) < seconds - warmUpSeconds) {
            // The warm-up lasts until the frames' specialized shaders are compiled: their count
            // has not changed for a second.
            const uint32_t specialized = app.shaderCache->specializedShaderCount();
            if (specialized != lastSpecialized) {
                lastSpecialized = specialized;
                lastSpecializedChange = Clock::now();
            }
            const bool settled = secondsSince(lastSpecializedChange) >= 1.0 || secondsSince(start) >= warmUpSeconds + 60.0;
            if (!measuring && secondsSince(start) >= warmUpSeconds && settled) {
                app.workloadQueue->waitForProcessed(id);
                measuring = true;
                frames0 = app.workloadProcessor->renderedFrames();
                cpu0 = app.workloadProcessor->ownCpuNanoseconds();
                workloads0 = id;
                presents0 = offscreen->presentCount();
                rss0 = bench::residentKilobytes();
                heap0 = heapInUseKilobytes();
                free0 = heapFreeHeldKilobytes();
                measureStart = Clock::now();
                std::printf("specialized_shaders %u\n", app.shaderCache->specializedShaderCount());
            }
            if (measuring && rssHalfway == 0 && secondsSince(measureStart) >= (seconds - warmUpSeconds) / 2) {
                rssHalfway = bench::residentKilobytes();
            }
            id++;
            RO64::VIRegisterSnapshot shown = vi;
            if (captures.empty()) {
                writeFrame(app, id, uint32_t(id & 1), gameRate);
            } else {
                replayCapture(app, host.rdram, captures[id & 1]);
                const RO64::Workload& w = app.workloadQueue->workloads[app.workloadQueue->lastWrittenIndex()];
                const uint32_t color = w.framebufferPairs[w.framebufferPairCount - 1].colorAddress;
                showPicture(host.viRegisters, color);
                shown = app.hostBindings.readVIRegisters();
            }
            if (captures.empty() || gameRate == 0) {
                app.state->updateScreen(shown, true);
            } else {
                // The captures carry no game rate of their own: the State takes it from the
                // retraces between two pictures, as the runtime's 60 Hz VI calls give them.
                for (uint32_t retrace = 0; retrace < std::max(1u, 60 / gameRate); retrace++) {
                    app.state->updateScreen(shown, false);
                }
            }
            if (gameRate != 0) {
                next += std::chrono::nanoseconds(1000000000 / gameRate);
                std::this_thread::sleep_until(next);
            }
        }
        app.workloadQueue->waitForProcessed(id);
        app.presentQueue->waitForPresented(app.state->presentCounter);
        const double measured = secondsSince(measureStart);
        const uint64_t frames = app.workloadProcessor->renderedFrames() - frames0;
        const int64_t cpu = app.workloadProcessor->ownCpuNanoseconds() - cpu0;
        const uint64_t workloads = id - workloads0;
        const uint64_t presents = offscreen->presentCount() - presents0;
        const long rssGrowth = bench::residentKilobytes() - rss0;
        const double framesPerSecond = double(frames) / measured;
        const double presentsPerWorkload = workloads != 0 ? double(presents) / double(workloads) : 0.0;
        const double cpuMsPerFrame = frames != 0 ? double(cpu) / 1e6 / double(frames) : 0.0;
        std::printf("measured_s %.2f\nworkloads %llu\nframes %llu\npresents %llu\n", measured,
                    static_cast<unsigned long long>(workloads), static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(presents));
        if (captures.empty()) {
            std::printf("draws_per_frame %u\n", kColumns * kRows + 1);
        }
        std::printf("rss_halfway_growth_kb %ld\n", rssHalfway - rss0);
        std::printf("heap_in_use_growth_kb %ld\nheap_free_held_growth_kb %ld\n", heapInUseKilobytes() - heap0,
                    heapFreeHeldKilobytes() - free0);
        bench::printLoadAverage();
        std::printf("frames_per_s=%.1f presents_per_workload=%.2f cpu_ms_per_frame=%.3f rss_growth_kb=%ld\n",
                    framesPerSecond, presentsPerWorkload, cpuMsPerFrame, rssGrowth);
        app.end();
    }
    return status;
}
