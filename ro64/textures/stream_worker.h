// One "RO64 Stream" thread of the texture cache and what it records on: a copy-queue worker
// of its own, and a staging buffer that every image it loads reuses.
#pragma once

#include <atomic>
#include <thread>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/textures/staging_upload.h"

namespace RO64 {

// The cache starts the thread and clears running to stop it; destruction joins the thread
// before the buffer and the worker go.
struct StreamWorker {
    explicit StreamWorker(rhi::RenderDevice* device)
        : worker(device, "RO64 Stream Worker", rhi::RenderCommandListType::COPY) {}
    ~StreamWorker() {
        if (thread.joinable()) thread.join();
    }
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    RenderWorker worker;
    std::atomic<bool> running{true};
    StagingBuffer uploadBuffer;
    std::thread thread;
};

} // namespace RO64
