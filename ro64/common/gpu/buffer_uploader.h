// Moves CPU-side arrays (draw data and the like) into GPU-local buffers.
//
// Each destination is a `BufferPair`: an upload-heap buffer that the CPU writes and a
// default-heap buffer that shaders read. `submit` grows a pair when its array outgrew it
// and returns at once; the "RO64 Buffer" thread then copies the changed range of each array
// into the mapped upload buffer, while the caller records the GPU copies from the upload
// buffers into the default buffers, with barriers around them, into one of its lists.
//
// Calling order: `submit`; into one command list the before-barriers, the copies and the
// after-barriers (they may be recorded while the thread still copies); `waitForIdle` before
// that list is executed, because the GPU copies read what the thread writes. An owner of
// several uploaders records the before-barriers of all, then all copies, then all
// after-barriers. Every `data` array stays unchanged, and the uploader gets no other
// `submit`, until `waitForIdle` has returned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rhi/render_interface.h"

namespace RO64 {

class RenderWorker;

// Owned by the caller, one per GPU array; filled by the uploader.
struct BufferPair {
    std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
    std::unique_ptr<rhi::RenderBuffer> defaultBuffer;
    // One per format of the upload that last (re)created the buffers, in its order.
    std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> formattedViews;
    uint64_t allocatedSize = 0; // bytes in each buffer; 0 before the first allocation
};

class BufferUploader {
public:
    struct Upload {
        const void* data = nullptr; // element 0 of the caller's array; null uploads nothing
        uint64_t begin = 0;         // first element that changed
        uint64_t end = 0;           // one past the last; also the elements the buffer must hold
        uint64_t stride = 0;        // bytes per element
        rhi::RenderBufferFlags bufferFlags = rhi::RenderBufferFlag::NONE; // of the default buffer
        std::vector<rhi::RenderFormat> formats; // one formatted view of the default buffer each
        BufferPair* target = nullptr;
    };

    // Starts the "RO64 Buffer" thread; a failure to start it throws std::system_error.
    explicit BufferUploader(rhi::RenderDevice* device);
    // Stops and joins the thread; a submission it has not started copying is dropped, and
    // waiters of waitForIdle are released. The pairs are left as they are.
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Takes a copy of the list, (re)creates the buffers of every target that is missing or
    // too small on the worker's device (a recreated pair is then filled from element 0), and
    // wakes the thread. Waits while a copy pass is running. False when the device could not
    // make a pair's buffers: that pair is left empty and its upload is skipped.
    bool submit(RenderWorker* worker, const std::vector<Upload>& uploads);
    // Returns once the thread has finished the last submission.
    void waitForIdle();
    // Barriers of the default buffers that receive data, to copy-write at the copy stage.
    void recordBarriersBeforeCopies(RenderWorker* worker);
    // One copy from upload to default buffer of each changed range, in list order.
    void recordCopies(RenderWorker* worker);
    // The same barriers to read access, for the graphics, compute and copy stages.
    void recordBarriersAfterCopies(RenderWorker* worker);

    // Buffer size for a required size: half again as large, in 256-byte steps, at least 256.
    static uint64_t allocationSize(uint64_t requiredSize);

private:
    bool prepareTargets(rhi::RenderDevice* device);
    void recordBarriers(RenderWorker* worker, rhi::RenderBarrierStages stages, rhi::RenderBufferAccessBits access);
    void copyPass();
    void threadLoop();

    std::thread thread;
    std::atomic<bool> running{false};
    // Set by `submit` under `mutex`, cleared by the thread under both mutexes, read by
    // waitForIdle under `idleMutex`: atomic, because no single mutex guards every access.
    std::atomic<bool> pending{false};
    std::mutex mutex;     // the request list and the copy pass
    std::mutex idleMutex; // the hand-back of `pending` to waiters
    std::condition_variable workCondition;
    std::condition_variable idleCondition;
    rhi::RenderDevice* device; // not owned; the device of the workers that `submit` is given
    std::vector<Upload> uploads;
};

} // namespace RO64
