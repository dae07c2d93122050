// What it takes to record and submit GPU work on one queue: a command queue of a chosen type,
// one command list and one fence; and a scope that records into a worker's list and, at its
// end, submits it and waits for the GPU to finish.
//
// A worker is used by one thread at a time. Its command list is reused for every recording:
// begin, record, end, execute, wait.
#pragma once

#include <memory>
#include <string>

#include "rhi/render_interface.h"

namespace RO64 {

class RenderWorker {
public:
    // Creates the queue, its command list and the fence, in that order. When the device
    // could not make one of them, `valid()` is false and the owner fails its set-up.
    RenderWorker(rhi::RenderDevice* device, const std::string& name, rhi::RenderCommandListType queueType);
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    bool valid() const { return commandQueue != nullptr && commandList != nullptr && commandFence != nullptr; }
    // Submits the command list alone, signalling the fence; does not wait.
    void execute();
    // Blocks until the work of the last `execute` has finished.
    void wait();

    rhi::RenderDevice* const device; // not owned
    const std::string name;
    // Released in reverse: the fence, then the list, then the queue.
    std::unique_ptr<rhi::RenderCommandQueue> commandQueue;
    std::unique_ptr<rhi::RenderCommandList> commandList;
    std::unique_ptr<rhi::RenderCommandFence> commandFence;
};

// Submits one command list on a queue, signalling a fence (or none); does not wait. For
// callers that record into a list of their own on a worker's queue.
void executeCommandList(rhi::RenderCommandQueue* queue, const rhi::RenderCommandList* commandList,
                        rhi::RenderCommandFence* signalFence);

// Begins the worker's command list; at the end of the scope ends it, submits it (even when
// nothing was recorded) and waits for the GPU to finish it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

private:
    RenderWorker* worker;
};

} // namespace RO64
