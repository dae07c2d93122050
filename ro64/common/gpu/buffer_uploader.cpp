/*
 * Splits each upload between two threads: the caller sizes the buffers and records the GPU
 * commands, while a background thread fills the upload buffers. `submit` stores the list, prepares
 * the pairs and raises `pending`, which the thread lowers again after its copy pass. Between one
 * `submit` and the next both threads only read `uploads`, which is why the recording methods take
 * no lock. Recording and copying pick their entries with the same test and compute the same
 * offsets, so they agree on which bytes move.
 */
#include "ro64/common/gpu/buffer_uploader.h"

#include <cstring>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/thread_control.h"

namespace RO64 {

namespace {

// Whether an upload has bytes to move into buffers that exist and hold them.
bool carriesData(const BufferUploader::Upload& upload) {
    const BufferPair* pair = upload.target;
    // A pair whose creation failed has null buffers and is rejected here, so the thread and the
    // recorded commands both pass over it.
    return upload.data != nullptr && upload.begin < upload.end && pair != nullptr && pair->uploadBuffer != nullptr &&
           pair->defaultBuffer != nullptr && pair->allocatedSize >= upload.end * upload.stride;
}

} // namespace

BufferUploader::BufferUploader(rhi::RenderDevice* device_) : device(device_) {
    running = true;
    // Started in the body, when the mutexes and conditions declared after `thread` exist and
    // `running` is already true; otherwise the loop could use unconstructed members or stop at
    // once.
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Under the mutex, so that the thread cannot miss the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        running.exchange(false);
    }
    workCondition.notify_all();
    // The thread may still be reading `uploads` in a copy pass, so the list is cleared only after
    // the join.
    thread.join();
    uploads.clear();
}

uint64_t BufferUploader::allocationSize(uint64_t requiredSize) {
    constexpr uint64_t step = 256;
    // Sizes up to 170 bytes take the minimum, as 170 * 3 = 510 is below 512. Larger ones grow by
    // half and round up: 1000 becomes 1500, then 1536. The spare room lets an array grow a little
    // without its buffers being made again.
    const uint64_t size = requiredSize * 3 < 2 * step ? step : requiredSize * 3 / 2;
    return (size + step - 1) / step * step;
}

bool BufferUploader::submit(RenderWorker* worker, const std::vector<Upload>& list) {
    bool prepared;
    {
        // Held across the list, the buffers and `pending`, so a running copy pass never sees them
        // replaced, and the thread cannot test its condition just before `pending` rises and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(mutex);
        if (&list != &uploads) {
            uploads = list;
        }
        prepared = prepareTargets(worker->device);
        pending = true;
    }
    workCondition.notify_all();
    return prepared;
}

bool BufferUploader::prepareTargets(rhi::RenderDevice* targetDevice) {
    bool allMade = true;
    for (Upload& upload : uploads) {
        if (upload.target == nullptr) {
            continue;
        }
        BufferPair& pair = *upload.target;
        const uint64_t required = upload.end * upload.stride;
        // An existing pair is kept when there is nothing to move or the data fits. A pair without
        // a default buffer gets one even for an empty array, of 256 bytes, so that there is a
        // buffer and its views to bind.
        if (pair.defaultBuffer != nullptr &&
            (upload.data == nullptr || upload.begin >= upload.end || pair.allocatedSize >= required)) {
            continue;
        }
        // The views were made from the old default buffer, so they go before it is replaced. The
        // assignments below release the old buffers, which the GPU must have finished using.
        pair.formattedViews.clear();
        pair.allocatedSize = allocationSize(required);
        pair.uploadBuffer = targetDevice->createBuffer(rhi::RenderBufferDesc::UploadBuffer(pair.allocatedSize));
        pair.defaultBuffer =
            targetDevice->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(pair.allocatedSize, upload.bufferFlags));
        if (pair.uploadBuffer == nullptr || pair.defaultBuffer == nullptr) {
            // A pair is kept whole or not at all: size 0 and null buffers make the next `submit`
            // try again, and the remaining uploads are still prepared.
            pair.uploadBuffer.reset();
            pair.defaultBuffer.reset();
            pair.allocatedSize = 0;
            allMade = false;
            continue;
        }
        for (rhi::RenderFormat format : upload.formats) {
            pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
        }
        // New buffers hold none of the earlier contents. If only elements 90 to 99 changed, 0 to
        // 99 are now sent. This alters the uploader's own copy of the list, which both the
        // recording and the copy pass read.
        upload.begin = 0;
    }
    return allMade;
}

void BufferUploader::waitForIdle() {
    std::unique_lock<std::mutex> lock(idleMutex);
    idleCondition.wait(lock, [this] { return !pending; });
}

void BufferUploader::recordBarriers(RenderWorker* worker, rhi::RenderBarrierStages stages,
                                    rhi::RenderBufferAccessBits access) {
    // Keeps its capacity between calls, so repeated recording on a thread seldom allocates; it is
    // cleared first because it still holds the previous call's barriers.
    thread_local std::vector<rhi::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : uploads) {
        if (carriesData(upload)) {
            barriers.push_back({upload.target->defaultBuffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::recordBarriersBeforeCopies(RenderWorker* worker) {
    recordBarriers(worker, rhi::RenderBarrierStage::COPY, rhi::RenderBufferAccess::WRITE);
}

void BufferUploader::recordCopies(RenderWorker* worker) {
    for (const Upload& upload : uploads) {
        if (carriesData(upload)) {
            // Both buffers mirror the array's layout, so one offset serves source and destination:
            // elements 4 to 9 of 16 bytes are 96 bytes at offset 64.
            const uint64_t offset = upload.begin * upload.stride;
            worker->commandList->copyBufferRegion({upload.target->defaultBuffer.get(), offset},
                                                  {upload.target->uploadBuffer.get(), offset},
                                                  (upload.end - upload.begin) * upload.stride);
        }
    }
}

void BufferUploader::recordBarriersAfterCopies(RenderWorker* worker) {
    recordBarriers(worker, rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE |
                               rhi::RenderBarrierStage::COPY,
                   rhi::RenderBufferAccess::READ);
}

void BufferUploader::copyPass() {
    for (const Upload& upload : uploads) {
        if (!carriesData(upload)) {
            continue;
        }
        const uint64_t offset = upload.begin * upload.stride;
        const uint64_t count = (upload.end - upload.begin) * upload.stride;
        rhi::RenderBuffer* buffer = upload.target->uploadBuffer.get();
        auto* mapped = static_cast<uint8_t*>(buffer->map());
        if (mapped == nullptr) {
            continue;
        }
        // `data` points at element 0 and not at the changed range, so the offset applies to the
        // source as well.
        std::memcpy(mapped + offset, static_cast<const uint8_t*>(upload.data) + offset, count);
        const rhi::RenderRange written = {offset, offset + count};
        buffer->unmap(0, &written);
    }
}

void BufferUploader::threadLoop() {
    setCurrentThreadName("RO64 Buffer");
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        workCondition.wait(lock, [this] { return !running || pending; });
        const bool stopping = !running;
        // `mutex` stays locked through the pass, which is what makes a concurrent `submit` wait.
        if (!stopping) {
            copyPass();
        }
        // Also when stopping, so that waiters of waitForIdle are released.
        {
            // Lowering the flag under the waiters' mutex keeps one from testing it and then
            // sleeping past the notification. `idleMutex` is taken inside `mutex`, and nowhere the
            // other way round, so the two cannot deadlock.
            std::lock_guard<std::mutex> idleLock(idleMutex);
            pending = false;
        }
        idleCondition.notify_all();
        if (stopping) {
            return;
        }
    }
}

} // namespace RO64
