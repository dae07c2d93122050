#pragma once

// Command queues of the Direct3D 12 backend, with the fences that the CPU waits on and the
// semaphores that order one queue's work after another's.

#include <cstdint>
#include <memory>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12CommandQueue : RenderCommandQueue {
    ID3D12CommandQueue* d3d = nullptr;
    D3D12Device* device;
    RenderCommandListType type;

    // d3d stays null, with a line, when the queue cannot be made or the type is not one.
    D3D12CommandQueue(D3D12Device* owner, RenderCommandListType listType);
    ~D3D12CommandQueue() override;

    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    RenderQueueResult executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                          RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                          RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                          RenderCommandFence* signalFence) override;
    RenderQueueResult waitForCommandFence(RenderCommandFence* fence) override;

private:
    RenderQueueResult failed(const char* call, HRESULT result);
};

// A fence the CPU waits on: each submission that names it signals the next value; a wait
// waits for the last one.
struct D3D12CommandFence : RenderCommandFence {
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device;
    HANDLE event = nullptr;
    uint64_t fenceValue = 1;
    bool pending = false;  // a submission signals it and nobody has waited for that yet

    explicit D3D12CommandFence(D3D12Device* owner);
    ~D3D12CommandFence() override;
};

// A counter on a fence: each signal raises it by one, and a wait waits for the latest signal.
struct D3D12CommandSemaphore : RenderCommandSemaphore {
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device;
    uint64_t semaphoreValue = 1;

    explicit D3D12CommandSemaphore(D3D12Device* owner);
    ~D3D12CommandSemaphore() override;
};

} // namespace rhi
