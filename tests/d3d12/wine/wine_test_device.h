#pragma once

// A Direct3D 12 device for the tests under Wine, whose Direct3D 12 offers only the first
// device interface: the device is made with it and adopted by the backend. Also compiles HLSL
// to DXBC with the system's shader compiler, for test pipelines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_interface.h"

namespace rhi {

struct WineTestDevice {
    std::unique_ptr<D3D12Interface> renderInterface;
    std::unique_ptr<D3D12Device> device;
};

// Null members when Wine offers no hardware adapter or no device.
WineTestDevice makeWineTestDevice();

// One device for the whole test program, made on first use: making one takes Wine seconds.
// Null when none can be made.
D3D12Device* sharedWineTestDevice();

// A queue with one list and one fence, to record, submit and wait in one call.
struct TestSubmitter {
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;

    TestSubmitter(RenderDevice& device, RenderCommandListType type = RenderCommandListType::DIRECT)
        : queue(device.createCommandQueue(type)), list(queue->createCommandList()),
          fence(device.createCommandFence()) {}

    template <typename Record>
    RenderQueueResult run(Record record) {
        list->begin();
        record(*list);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        const RenderQueueResult result = queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        return result == RenderQueueResult::SUCCESS ? queue->waitForCommandFence(fence.get()) : result;
    }
};

// DXBC of an HLSL entry point for a target such as "vs_5_0"; empty, with the compiler's text
// on standard error, when it does not compile.
std::vector<uint8_t> compileHlsl(const std::string& source, const char* entryPoint, const char* target);

} // namespace rhi
