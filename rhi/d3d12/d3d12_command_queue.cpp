/*
 * Submits finished command lists to a Direct3D queue and follows their progress through counters
 * on ID3D12Fence objects. A submission is queued as waits, then lists, then semaphore signals,
 * then the fence signal, so a signal is reached only after the lists before it have finished. The
 * CPU-side counters move on only after the matching Signal call succeeded, which keeps them in
 * step with what the queue will really signal. waitForCommandFence later blocks the CPU on the
 * fence's last value. The factories build an object and return null when its d3d pointer is null.
 */
#include "rhi/d3d12/d3d12_command_queue.h"

#include "rhi/d3d12/d3d12_command_list.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_swap_chain.h"

namespace rhi {

D3D12CommandQueue::D3D12CommandQueue(D3D12Device* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    D3D12_COMMAND_QUEUE_DESC desc = {};
    switch (type) {
    case RenderCommandListType::DIRECT: desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT; break;
    case RenderCommandListType::COMPUTE: desc.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE; break;
    case RenderCommandListType::COPY: desc.Type = D3D12_COMMAND_LIST_TYPE_COPY; break;
    // Returning here leaves d3d null, which createCommandQueue turns into a null result.
    default:
        printRefused("createCommandQueue", "no queue of type %u", unsigned(type));
        return;
    }
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT result = device->noteResult(device->d3d->CreateCommandQueue(&desc, IID_PPV_ARGS(&d3d)));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandQueue", result);
        // The factory judges success by this pointer alone, so it is set to null whatever the
        // failed call left in it.
        d3d = nullptr;
    }
}

D3D12CommandQueue::~D3D12CommandQueue() {
    releaseCom(d3d);
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    auto list = std::make_unique<D3D12CommandList>(this);
    // A list that could not be made is destroyed on return, so callers get either a usable list or
    // null.
    return list->d3d != nullptr ? std::move(list) : nullptr;
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    auto swapChain = std::make_unique<D3D12SwapChain>(this, desc);
    return swapChain->d3d != nullptr ? std::move(swapChain) : nullptr;
}

// The result is noted before the lost flag is read, so the answer reflects what the device knows
// after this failure. Callers return it at once, which ends the submission or wait at the call
// that failed.
RenderQueueResult D3D12CommandQueue::failed(const char* call, HRESULT result) {
    printD3D12Error(call, device->noteResult(result));
    return device->lost ? RenderQueueResult::DEVICE_LOST : RenderQueueResult::FAILED;
}

// Semaphore values are read on the CPU when this runs, so the submission that signals a semaphore
// must be made before the one that waits for it. With a new semaphore at 1, the signalling
// submission queues 2 and stores 2, and the next one waits for 2. The other way round, the wait
// would be for 1, which is already reached.
RenderQueueResult D3D12CommandQueue::executeCommandLists(const RenderCommandList** commandLists,
                                                         uint32_t commandListCount,
                                                         RenderCommandSemaphore** waitSemaphores,
                                                         uint32_t waitSemaphoreCount,
                                                         RenderCommandSemaphore** signalSemaphores,
                                                         uint32_t signalSemaphoreCount,
                                                         RenderCommandFence* signalFence) {
    if (device->lost) {
        printSkipped("executeCommandLists", "the device was lost");
        return RenderQueueResult::DEVICE_LOST;
    }
    // Everything is checked before anything reaches the queue, so that a refused submission
    // leaves no wait or signal behind.
    std::vector<ID3D12CommandList*>& lists = scratchVector<ID3D12CommandList*>();
    for (uint32_t i = 0; i < commandListCount; i++) {
        const auto* list = static_cast<const D3D12CommandList*>(commandLists[i]);
        // The flag is needed because Direct3D accepts only closed lists, and one whose end failed
        // has nothing valid to run.
        if (list == nullptr || !list->executable) {
            printSkipped("executeCommandLists", list == nullptr ? "a command list is null"
                                                                : "a command list was not ended without error");
            return RenderQueueResult::FAILED;
        }
        lists.push_back(list->d3d);
    }
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        if (waitSemaphores[i] == nullptr) {
            printSkipped("executeCommandLists", "a wait semaphore is null");
            return RenderQueueResult::FAILED;
        }
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        if (signalSemaphores[i] == nullptr) {
            printSkipped("executeCommandLists", "a signal semaphore is null");
            return RenderQueueResult::FAILED;
        }
    }

    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        const auto* semaphore = static_cast<const D3D12CommandSemaphore*>(waitSemaphores[i]);
        // This holds up the GPU queue, not the calling thread. It has to precede
        // ExecuteCommandLists, since it affects only work queued after it.
        const HRESULT result = d3d->Wait(semaphore->d3d, semaphore->semaphoreValue);
        if (FAILED(result)) {
            return failed("Wait", result);
        }
    }
    // A submission without lists is valid and can still carry waits and signals.
    if (!lists.empty()) {
        d3d->ExecuteCommandLists(UINT(lists.size()), lists.data());
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        // semaphoreValue is the last value signalled, so the next is one higher. It is stored only
        // after success; otherwise a later wait could be for a value that nobody signals.
        const HRESULT result = d3d->Signal(semaphore->d3d, semaphore->semaphoreValue + 1);
        if (FAILED(result)) {
            return failed("Signal", result);
        }
        semaphore->semaphoreValue++;
    }
    if (signalFence != nullptr) {
        auto* fence = static_cast<D3D12CommandFence*>(signalFence);
        // Unlike a semaphore's counter, fenceValue is the next value to signal, so it is used as
        // it stands and raised afterwards.
        const HRESULT result = d3d->Signal(fence->d3d, fence->fenceValue);
        if (FAILED(result)) {
            return failed("Signal", result);
        }
        fence->fenceValue++;
        fence->pending = true;
    }
    // ExecuteCommandLists returns nothing, so a device removed by now would go unnoticed without
    // this query.
    const HRESULT removed = device->noteResult(device->d3d->GetDeviceRemovedReason());
    if (FAILED(removed)) {
        printD3D12Error("ExecuteCommandLists", removed);
        return RenderQueueResult::DEVICE_LOST;
    }
    return RenderQueueResult::SUCCESS;
}

RenderQueueResult D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* d3dFence = static_cast<D3D12CommandFence*>(fence);
    if (device->lost) {
        printSkipped("waitForCommandFence", "the device was lost");
        return RenderQueueResult::DEVICE_LOST;
    }
    // Without a pending submission there is nothing new to wait for, so the call fails rather than
    // report old work as success.
    if (d3dFence == nullptr || !d3dFence->pending) {
        printSkipped("waitForCommandFence", d3dFence == nullptr ? "no fence" : "no submission signals the fence");
        return RenderQueueResult::FAILED;
    }
    // Cleared before the wait, so a second wait without a new submission fails, also when this one
    // ends in an error.
    d3dFence->pending = false;
    // The event is armed here, for the last value signalled, so that a wait after several
    // submissions waits for all of them.
    const uint64_t awaited = d3dFence->fenceValue - 1;
    // After two submissions fenceValue is 3 and the awaited value is 2. If the GPU has reached 2
    // the event is left alone; a removed device reports the largest value and skips the wait too.
    if (d3dFence->d3d->GetCompletedValue() < awaited) {
        const HRESULT result = d3dFence->d3d->SetEventOnCompletion(awaited, d3dFence->event);
        if (FAILED(result)) {
            return failed("SetEventOnCompletion", result);
        }
        if (WaitForSingleObjectEx(d3dFence->event, INFINITE, FALSE) != WAIT_OBJECT_0) {
            return failed("WaitForSingleObjectEx", HRESULT_FROM_WIN32(GetLastError()));
        }
    }
    // A removed device completes every fence with UINT64_MAX.
    if (d3dFence->d3d->GetCompletedValue() == UINT64_MAX) {
        return failed("GetCompletedValue", device->d3d->GetDeviceRemovedReason());
    }
    return RenderQueueResult::SUCCESS;
}

D3D12CommandFence::D3D12CommandFence(D3D12Device* owner) : device(owner) {
    // Starts at 0, one below the first value a submission signals, so the fence does not look
    // complete before any work was queued.
    const HRESULT result = device->noteResult(device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d)));
    if (FAILED(result)) {
        printD3D12Error("CreateFence", result);
        d3d = nullptr;
        return;
    }
    // Auto-reset and initially unsignalled: a successful wait resets the event, so it is ready for
    // the next one.
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        printD3D12Error("CreateEventA", HRESULT_FROM_WIN32(GetLastError()));
        // Releasing also sets d3d to null, so createCommandFence does not hand out a fence without
        // an event.
        releaseCom(d3d);
    }
}

D3D12CommandFence::~D3D12CommandFence() {
    releaseCom(d3d);
    if (event != nullptr) {
        CloseHandle(event);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device* owner) : device(owner) {
    // The initial value equals semaphoreValue, so a wait before any signal passes at once.
    const HRESULT result = device->noteResult(device->d3d->CreateFence(1, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d)));
    if (FAILED(result)) {
        printD3D12Error("CreateFence", result);
        d3d = nullptr;
    }
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    releaseCom(d3d);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    auto queue = std::make_unique<D3D12CommandQueue>(this, type);
    return queue->d3d != nullptr ? std::move(queue) : nullptr;
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    auto fence = std::make_unique<D3D12CommandFence>(this);
    return fence->d3d != nullptr ? std::move(fence) : nullptr;
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    auto semaphore = std::make_unique<D3D12CommandSemaphore>(this);
    return semaphore->d3d != nullptr ? std::move(semaphore) : nullptr;
}

} // namespace rhi
