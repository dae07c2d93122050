// The "RO64 Present" thread: the consumer of the present ring. It takes each retrace that the
// display-list state wrote, keeps the swap chain sized to the window and the display's rate
// known, skips an entry when a newer one already waits, and otherwise finds the image the VI
// shows (a render target, or the picture in guest memory), waits for the interpolated frames
// of the workload thread, draws the VI output, lets the render hooks draw over it, paces and
// presents.
//
// Every wait here also ends when the thread stops, so that the application's teardown returns
// even when the workload thread will never hand over another frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/common/vi/vi_history.h"
#include "ro64/hle/framebuffers/framebuffer.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/render/present_statistics.h"
#include "ro64/render/renderer_inspector.h"
#include "ro64/render/ring_cursors.h"
#include "ro64/render/vi_renderer.h"

namespace RO64 {

class ApplicationWindow;
class PipelineSharedState;
class PresentClock;
class RenderTarget;
class RenderWorker;
class ShaderLibrary;
class WorkloadQueue;
struct InterpolationRecord;

class PresentThread : public PresentHandOver {
public:
    struct Setup {
        ApplicationWindow* appWindow = nullptr;
        rhi::RenderDevice* device = nullptr;
        // Null when the window cannot be presented to: every entry is then skipped.
        rhi::RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentGraphicsWorker = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        PresentQueue* presentQueue = nullptr;
        PipelineSharedState* sharedState = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        PresentClock* clock = nullptr;  // null: the system clock
    };

    PresentThread() = default;
    // Stops and joins the thread.
    ~PresentThread() override;
    PresentThread(const PresentThread&) = delete;
    PresentThread& operator=(const PresentThread&) = delete;

    // Makes the VI renderer, hands the ring over to this thread and starts it.
    void setup(const Setup& setup);
    // Wakes every wait, joins the thread, gives the ring back and destroys the inspector.
    // Called by the destructor.
    void stop();

    // The ring's hand-over, on the display-list thread.
    void presentWritten(PresentQueue& queue, uint32_t index) override;
    void skipToLatest(PresentQueue& queue) override;
    void waitForPresented(uint64_t id) override;
    void waitForIdle() override;

    // The id of the last entry presented or skipped.
    uint64_t getPresentedId();
    bool isRunning() const { return running; }
    PresentStatistics getStatistics() const;
    // The interval between presents ("Present"), for the performance trace and the inspector.
    // Written by this thread; readers take no lock.
    const ProfilingTimer& getPresentTimer() const { return presentTimer; }

    // Held while the inspector draws; the application's input filters take it too.
    std::recursive_mutex inspectorMutex;
    // The developer GUI while it is open, under inspectorMutex; `stop` destroys it.
    std::unique_ptr<RendererInspector> inspector;

private:
    // How one entry's frames are shown.
    struct FrameImage {
        RenderTarget* target = nullptr;
        uint32_t count = 1;
        // The interpolation record of this present's frames, taken when the count was: the
        // workload thread may move to the other record while they are shown.
        uint32_t record = 0;
        bool framebufferLocked = false;
    };

    void threadLoop();
    void resizeSwapChain(bool& swapChainValid);
    void detectRefreshRate(uint32_t lastSwapChainRate);
    void skip(const Present& entry);
    void markPresented(const Present& entry);
    void releaseEntry(Present& entry);
    void leaveAcquiredTexture();

    void present(const Present& entry, bool& swapChainValid);
    void applyFramebufferOperations(const Present& entry, float2 resolutionScale);
    FrameImage findImage(const Present& entry, bool skipBuffering);
    RenderTarget* uploadRAMImage(const Present& entry);
    void submitRecordedUpload();
    void pushHistory(const Present& entry, uint32_t width);
    // Records and submits one frame; false when the swap chain failed.
    bool drawFrame(const Present& entry, RenderTarget* target, uint32_t textureIndex, float4 resolutionScale,
                   UserConfiguration::Filtering filtering, bool removeBlackBorders);
    InterpolationRecord& currentRecord();
    // Runs `work` (a swap-chain call or a GPU submission and wait), keeping its CPU time out of
    // the thread's own.
    template <typename Work>
    auto outsideOwnTime(Work&& work) {
        const int64_t start = threadCpuTimeNow();
        struct Account {
            int64_t& total;
            int64_t start;
            ~Account() { total += threadCpuTimeNow() - start; }
        } account{excludedCpu, start};
        return work();
    }
    // Ends the worker's list, submits it and waits for it.
    void submitAndWait(RenderWorker* worker);

    Setup setupRecord;
    PresentClock* clock = nullptr;

    uint64_t presentedId = 0;
    std::mutex presentedMutex;
    std::condition_variable presentedCondition;

    std::thread presentThread;
    std::mutex processingMutex;
    std::atomic<bool> running{false};
    // The ring's cursors on this side; the write cursor follows the queue's.
    RingCursors ring{running};

    // Stands for the VI framebuffer when it is not a render target the workload drew.
    Framebuffer ramFramebuffer;
    TexturePool ramTexturePool;
    // The present worker's list holds the RDRAM image's upload, still open: the first frame
    // records on after it and submits both at once.
    bool uploadRecorded = false;
    std::vector<std::unique_ptr<rhi::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<rhi::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> releaseSemaphores;
    std::unique_ptr<VIRenderer> viRenderer;
    ProfilingTimer presentTimer{120};
    int64_t lastPresentTime = 0;
    // The last three VIs presented.
    VIHistory viHistory;
    bool usePresentWait = false;
    int64_t excludedCpu = 0;
    std::atomic<uint64_t> handledEntries{0};
    std::atomic<uint64_t> presentCount{0};
    std::atomic<int64_t> ownCpu{0};
};

} // namespace RO64
