/*
 * Creates the objects for one queue and submits a single command list with a fence. If a creation
 * fails, the worker stays invalid, and `execute`, `wait` and the recording scope then do nothing.
 */
#include "ro64/common/gpu/render_worker.h"

namespace RO64 {

RenderWorker::RenderWorker(rhi::RenderDevice* device_, const std::string& name_, rhi::RenderCommandListType queueType)
    : device(device_), name(name_) {
    if (device == nullptr) {
        return;
    }
    commandQueue = device->createCommandQueue(queueType);
    if (commandQueue == nullptr) {
        return;
    }
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

void RenderWorker::execute() {
    if (valid()) {
        executeCommandList(commandQueue.get(), commandList.get(), commandFence.get());
    }
}

void RenderWorker::wait() {
    if (valid()) {
        commandQueue->waitForCommandFence(commandFence.get());
    }
}

void executeCommandList(rhi::RenderCommandQueue* queue, const rhi::RenderCommandList* commandList,
                        rhi::RenderCommandFence* signalFence) {
    const rhi::RenderCommandList* lists[] = {commandList};
    // The empty pairs are the semaphores to wait for and to signal; ordering here rests on the
    // fence alone.
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, signalFence);
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker_) : worker(worker_) {
    if (worker->valid()) {
        worker->commandList->begin();
    }
}

RenderWorkerExecution::~RenderWorkerExecution() {
    if (worker->valid()) {
        // The list must be closed before it is submitted, and the wait must come last, because the
        // next scope begins the same list again.
        worker->commandList->end();
        worker->execute();
        worker->wait();
    }
}

} // namespace RO64
