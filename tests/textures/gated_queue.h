// A command queue whose fence waits pass a FenceGate first, so that a test can hold the
// thread that submitted inside its GPU wait.
#pragma once

#include <memory>

#include "rhi/render_interface.h"
#include "tests/textures/fence_gate.h"

namespace texture_test {

// Only the CPU-side fence wait is gated. Submission goes straight through, so the GPU may already
// have finished the work while the submitting thread is still held.
class GatedQueue : public rhi::RenderCommandQueue {
public:
    // Takes ownership of the real queue but only borrows the gate, which must outlive this object.
    GatedQueue(std::unique_ptr<rhi::RenderCommandQueue> inner, FenceGate& gate) : inner(std::move(inner)), gate(gate) {}
    std::unique_ptr<rhi::RenderCommandList> createCommandList() override { return inner->createCommandList(); }
    std::unique_ptr<rhi::RenderSwapChain> createSwapChain(const rhi::RenderSwapChainDesc& desc) override {
        return inner->createSwapChain(desc);
    }
    // Never touches the gate: the lists, semaphores and fence reach the real queue at once, and
    // its result comes back unchanged. A test that sees an arrival at the gate therefore knows
    // that this thread's earlier submissions were already handed on.
    rhi::RenderQueueResult executeCommandLists(const rhi::RenderCommandList** lists, uint32_t count,
                                               rhi::RenderCommandSemaphore** waits, uint32_t waitCount,
                                               rhi::RenderCommandSemaphore** signals, uint32_t signalCount,
                                               rhi::RenderCommandFence* fence) override {
        return inner->executeCommandLists(lists, count, waits, waitCount, signals, signalCount, fence);
    }
    rhi::RenderQueueResult waitForCommandFence(rhi::RenderCommandFence* fence) override {
        // The gate comes before the real wait, so a held thread has not yet learned that its work
        // is done. Once let through, it still waits on the real fence, so opening the gate early
        // cannot make unfinished GPU work look complete.
        gate.pass();
        return inner->waitForCommandFence(fence);
    }

private:
    std::unique_ptr<rhi::RenderCommandQueue> inner;
    FenceGate& gate;
};

// A device that hands every call on to another one, except that the copy queues it makes are
// gated: what the texture cache's stream threads submit waits for the test.
class CopyGatedDevice : public rhi::RenderDevice {
public:
    // The wrapped device is borrowed and used without a null check, so it must be valid and
    // outlive this object.
    explicit CopyGatedDevice(rhi::RenderDevice* inner) : inner(inner) {}

    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType type) override {
        std::unique_ptr<rhi::RenderCommandQueue> queue = inner->createCommandQueue(type);
        // A failed creation is returned as null instead of being wrapped, so the caller can still
        // detect it. Queues of other types stay ungated, and fence waits on them never block on
        // the test.
        if (queue == nullptr || type != rhi::RenderCommandListType::COPY) return queue;
        // Every copy queue shares the one gate, so arrivals and permits are counted across all of
        // them. With two threads waiting on two copy queues, waitForArrivals(2) returns once both
        // are held, and a single allowOne() releases just one of them, whichever wakes and takes
        // the permit.
        return std::make_unique<GatedQueue>(std::move(queue), gate);
    }
    std::unique_ptr<rhi::RenderDescriptorSet> createDescriptorSet(const rhi::RenderDescriptorSetDesc& desc) override {
        return inner->createDescriptorSet(desc);
    }
    std::unique_ptr<rhi::RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                    rhi::RenderShaderFormat format) override {
        return inner->createShader(data, size, entryPointName, format);
    }
    std::unique_ptr<rhi::RenderSampler> createSampler(const rhi::RenderSamplerDesc& desc) override {
        return inner->createSampler(desc);
    }
    std::unique_ptr<rhi::RenderPipeline> createComputePipeline(const rhi::RenderComputePipelineDesc& desc) override {
        return inner->createComputePipeline(desc);
    }
    std::unique_ptr<rhi::RenderPipeline> createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc& desc) override {
        return inner->createGraphicsPipeline(desc);
    }
    std::unique_ptr<rhi::RenderPipeline> createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc& desc,
                                                                  const rhi::RenderPipeline* previous) override {
        return inner->createRaytracingPipeline(desc, previous);
    }
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& desc) override {
        return inner->createBuffer(desc);
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& desc) override {
        return inner->createTexture(desc);
    }
    std::unique_ptr<rhi::RenderAccelerationStructure> createAccelerationStructure(
        const rhi::RenderAccelerationStructureDesc& desc) override {
        return inner->createAccelerationStructure(desc);
    }
    std::unique_ptr<rhi::RenderPool> createPool(const rhi::RenderPoolDesc& desc) override {
        return inner->createPool(desc);
    }
    std::unique_ptr<rhi::RenderPipelineLayout> createPipelineLayout(const rhi::RenderPipelineLayoutDesc& desc) override {
        return inner->createPipelineLayout(desc);
    }
    // The fence is the inner device's own object, not a wrapper, so a gated queue can pass it
    // unchanged to the real queue.
    std::unique_ptr<rhi::RenderCommandFence> createCommandFence() override { return inner->createCommandFence(); }
    std::unique_ptr<rhi::RenderCommandSemaphore> createCommandSemaphore() override {
        return inner->createCommandSemaphore();
    }
    std::unique_ptr<rhi::RenderFramebuffer> createFramebuffer(const rhi::RenderFramebufferDesc& desc) override {
        return inner->createFramebuffer(desc);
    }
    std::unique_ptr<rhi::RenderQueryPool> createQueryPool(uint32_t queryCount) override {
        return inner->createQueryPool(queryCount);
    }
    // The info structure is passed on by reference, so whatever the inner device writes into it
    // reaches the caller directly.
    void setBottomLevelASBuildInfo(rhi::RenderBottomLevelASBuildInfo& info, const rhi::RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool fastBuild, bool fastTrace) override {
        inner->setBottomLevelASBuildInfo(info, meshes, meshCount, fastBuild, fastTrace);
    }
    void setTopLevelASBuildInfo(rhi::RenderTopLevelASBuildInfo& info, const rhi::RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool fastBuild, bool fastTrace) override {
        inner->setTopLevelASBuildInfo(info, instances, instanceCount, fastBuild, fastTrace);
    }
    void setShaderBindingTableInfo(rhi::RenderShaderBindingTableInfo& info, const rhi::RenderShaderBindingGroups& groups,
                                   const rhi::RenderPipeline* pipeline, rhi::RenderDescriptorSet** sets,
                                   uint32_t setCount) override {
        inner->setShaderBindingTableInfo(info, groups, pipeline, sets, setCount);
    }
    // The reference belongs to the inner device and stays valid only as long as that device keeps
    // it so.
    const rhi::RenderDeviceCapabilities& getCapabilities() const override { return inner->getCapabilities(); }
    const rhi::RenderDeviceDescription& getDescription() const override { return inner->getDescription(); }
    rhi::RenderSampleCounts getSampleCountsSupported(rhi::RenderFormat format) const override {
        return inner->getSampleCountsSupported(format);
    }
    bool reservedQueryA() const override { return inner->reservedQueryA(); }
    bool reservedQueryB() const override { return inner->reservedQueryB(); }

    // Public so that the test can drive it. It starts open, so waits pass freely until close() is
    // called. The gated queues refer to it, so they must be destroyed before this device. A thread
    // held here stays blocked until open() or a permit, so the test has to release it before
    // joining it.
    FenceGate gate;

private:
    // Not owned: destroying this wrapper leaves the real device alive.
    rhi::RenderDevice* inner;
};

} // namespace texture_test
