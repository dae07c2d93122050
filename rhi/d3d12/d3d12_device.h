#pragma once

// The Direct3D 12 device: the chosen adapter and its device, what it can do, and the objects
// that everything made by it shares: the four descriptor heaps, the default memory pools, the
// GPU-upload pool of UMA devices and the ray-tracing placeholder root signatures.

#include <atomic>
#include <memory>
#include <string>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Interface;
struct D3D12PipelineLayout;
struct D3D12Pool;
class D3D12DescriptorHeapAllocator;

// Pools a device places resources in when they name none. Direct3D 12 devices of the first
// resource-heap tier keep buffers, target textures and other textures in heaps of their own.
enum class DefaultPoolKind {
    DEFAULT_BUFFERS,
    UPLOAD_BUFFERS,
    READBACK_BUFFERS,
    TARGET_TEXTURES,
    OTHER_TEXTURES,
    COUNT
};

struct D3D12Device : RenderDevice {
    ID3D12Device* d3d = nullptr;
    D3D12Interface* renderInterface = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    std::unique_ptr<D3D12PipelineLayout> raytracingGlobalPlaceholder;
    std::unique_ptr<D3D12PipelineLayout> raytracingLocalPlaceholder;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    std::unique_ptr<D3D12Pool> defaultPools[size_t(DefaultPoolKind::COUNT)];
    std::unique_ptr<D3D12Pool> gpuUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    uint64_t timestampFrequency = 1;
    bool umaPoolInUse = false;
    // Set by the first call that reports the device removed; every later submission and
    // wait then says so.
    std::atomic<bool> lost{false};

    // Chooses an adapter and makes a device of the required features on it; d3d stays null
    // (with a line) when none qualifies.
    D3D12Device(D3D12Interface* owner, const std::string& preferredDeviceName);
    // Adopts a device already made on adapter (both references are taken over). For tests on
    // runtimes without the newest device interface.
    D3D12Device(D3D12Interface* owner, IDXGIAdapter1* chosenAdapter, ID3D12Device* device);
    ~D3D12Device() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQueryA() const override { return false; }
    bool reservedQueryB() const override { return false; }

    // Notes a result of a call that may report the device removed; returns it.
    HRESULT noteResult(HRESULT result);
    // The pool a resource without one of its own is placed in.
    D3D12Pool* defaultPool(DefaultPoolKind kind) const { return defaultPools[size_t(kind)].get(); }

private:
    // Probes the features of a candidate device; false when it lacks what the backend needs.
    bool probe(ID3D12Device* candidate, RenderDeviceCapabilities& caps) const;
    void describe(const DXGI_ADAPTER_DESC1& desc);
    // Heaps, pools and the timestamp frequency once a device exists; releases it on failure.
    void finishSetup();
};

} // namespace rhi
