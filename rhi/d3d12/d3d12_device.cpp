/*
 * Picks the graphics adapter to run on, opens Direct3D 12 on it and builds the heaps and pools its
 * resources share. One constructor walks the DXGI adapters and offers those that pass the probe to
 * the adapter choice; the other puts a ready device through the same probe. Both then describe the
 * adapter and finish the setup, in that order after the probe, because the setup branches on the
 * capabilities it found. A failure on the way releases the device, and d3d is what the interface
 * tests afterwards.
 */
#include "rhi/d3d12/d3d12_device.h"

#include "rhi/d3d12/adapter_choice.h"
#include "rhi/d3d12/d3d12_command_queue.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_interface.h"
#include "rhi/d3d12/d3d12_pipeline_layout.h"
#include "rhi/d3d12/d3d12_pool.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

using CreateDeviceFunction = HRESULT(WINAPI*)(IUnknown*, D3D_FEATURE_LEVEL, REFIID, void**);

// d3d12.dll exports its device creation by ordinal 101 as well as by name.
static CreateDeviceFunction deviceCreationEntry() {
    // The static is initialised once, on the first call, so later devices reuse the same answer,
    // including a null one. The module is not freed here, because the cached pointer leads into
    // it.
    static const CreateDeviceFunction entry = []() -> CreateDeviceFunction {
        HMODULE module = LoadLibraryW(L"d3d12.dll");
        if (module == nullptr) {
            return nullptr;
        }
        // GetProcAddress takes an ordinal in place of a name when the pointer's value fits in the
        // low 16 bits, hence the cast of 101.
        return reinterpret_cast<CreateDeviceFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t(101)))));
    }();
    return entry;
}

static constexpr uint32_t ViewHeapSize = 65536;
// Direct3D 12 allows at most 2048 descriptors in a shader-visible sampler heap, so this size
// cannot be raised as freely as the others.
static constexpr uint32_t SamplerHeapSize = 1024;
// Used twice, once for the render-target heap and once for the depth-stencil heap, so each has
// this many descriptors.
static constexpr uint32_t TargetHeapSize = 16384;
static constexpr uint64_t HighColourMemory = 512ull * 1024 * 1024;

D3D12Device::D3D12Device(D3D12Interface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    const CreateDeviceFunction createDevice = deviceCreationEntry();
    AdapterChoice choice(preferredDeviceName);
    IDXGIAdapter1* candidate = nullptr;
    // The order of the tests matters: finished() is asked before the next adapter is fetched, so
    // the loop never ends holding a reference it would have to release. A missing entry point
    // skips the loop and ends in the error line below.
    for (UINT i = 0; createDevice != nullptr && !choice.finished() &&
                     renderInterface->factory->EnumAdapters1(i, &candidate) != DXGI_ERROR_NOT_FOUND;
         i++) {
        DXGI_ADAPTER_DESC1 desc;
        if (FAILED(candidate->GetDesc1(&desc)) || (desc.Flags & AdapterFlagsSkipped) != 0) {
            releaseCom(candidate);
            continue;
        }
        // Asking for ID3D12Device8 turns away runtimes without that interface, even where the
        // adapter reaches feature level 11_0.
        ID3D12Device8* candidateDevice = nullptr;
        if (FAILED(createDevice(candidate, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device8,
                                reinterpret_cast<void**>(&candidateDevice)))) {
            releaseCom(candidate);
            continue;
        }
        RenderDeviceCapabilities caps;
        // The description is a fixed array of 128 wide characters, so the length is bounded by
        // that instead of trusting a terminator.
        const std::string name = wideToUtf8(desc.Description, wcsnlen(desc.Description, 128));
        // The probe runs first and short-circuits, so the choice never hears of an adapter that
        // lacks the features and cannot settle on it.
        if (!probe(candidateDevice, caps) || !choice.offer(name, desc.DedicatedVideoMemory)) {
            releaseCom(candidateDevice);
            releaseCom(candidate);
            continue;
        }
        // An accepted candidate replaces an earlier one, whose references are given up before the
        // members are overwritten.
        releaseCom(d3d);
        releaseCom(adapter);
        d3d = candidateDevice;
        adapter = candidate;
        // The reference now belongs to the adapter member.
        candidate = nullptr;
        capabilities = caps;
        // Has to follow the assignments above: it queries the adapter member and writes preferHDR
        // into capabilities, which a later copy of caps would overwrite.
        describe(desc);
    }
    if (d3d == nullptr) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }
    finishSetup();
}

D3D12Device::D3D12Device(D3D12Interface* owner, IDXGIAdapter1* chosenAdapter, ID3D12Device* device)
    : d3d(device), renderInterface(owner), adapter(chosenAdapter) {
    DXGI_ADAPTER_DESC1 desc;
    // Takes the device through the same probe as an enumerated one. On failure only the device is
    // released here; the adapter reference waits for the destructor.
    if (!probe(d3d, capabilities) || FAILED(adapter->GetDesc1(&desc))) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        releaseCom(d3d);
        return;
    }
    describe(desc);
    finishSetup();
}

bool D3D12Device::probe(ID3D12Device* candidate, RenderDeviceCapabilities& caps) const {
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModel = {D3D_SHADER_MODEL_6_0};
    const HRESULT modelResult = candidate->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModel,
                                                               sizeof(shaderModel));
    // A runtime that does not know the model answers E_INVALIDARG; the adapter still qualifies.
    if (FAILED(modelResult) && modelResult != E_INVALIDARG) {
        return false;
    }
    // Starts from defaults, so nothing from an earlier candidate carries over.
    caps = RenderDeviceCapabilities();
    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
    // A runtime may not know a queried structure. The result is kept beside the zeroed data, and a
    // failed query turns the dependent capabilities off without rejecting the adapter.
    const bool options2Known =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
    const bool options5Known =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
    D3D12_FEATURE_DATA_ARCHITECTURE1 architecture = {};
    const bool architectureKnown =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture)));

    caps.geometryShader = true;
    caps.raytracing = options5Known && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
    // Tier 1.1 lies above 1.0, so a device that sets this one has set raytracing as well.
    caps.raytracingStateUpdate = options5Known && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_1;
    caps.sampleLocations = options2Known &&
                           options2.ProgrammableSamplePositionsTier >= D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_1;
    caps.resolveTextureRegion = options2Known;
    caps.programmableSamplePositions = caps.sampleLocations;
    caps.descriptorIndexing = true;
    caps.scalarBlockLayout = true;
    caps.bufferDeviceAddress = true;
    caps.samplerMirrorClampToEdge = true;
    caps.presentWait = true;
    caps.displayTiming = false;
    caps.maxTextureSize = 16384;
    caps.backendCapabilityA = false;
    caps.backendCapabilityB = false;
    caps.uma = architectureKnown && architecture.UMA;
    caps.gpuUploadHeap = caps.uma;
    caps.backendCapabilityC = true;
    caps.dualSourceBlending = true;
    return true;
}

void D3D12Device::describe(const DXGI_ADAPTER_DESC1& desc) {
    description = RenderDeviceDescription();
    description.name = wideToUtf8(desc.Description, wcsnlen(desc.Description, 128));
    description.vendor = desc.VendorId;
    description.dedicatedVideoMemory = desc.DedicatedVideoMemory;
    LARGE_INTEGER driverVersion = {};
    if (SUCCEEDED(adapter->CheckInterfaceSupport(IID_IDXGIDevice, &driverVersion))) {
        description.driverVersion = uint64_t(driverVersion.QuadPart);
    }
    // Strictly greater: exactly 512 MiB, 536870912 bytes, does not count, and one byte more does.
    capabilities.preferHDR = desc.DedicatedVideoMemory > HighColourMemory;
}

// Runs with d3d, capabilities and description already set. The objects made here receive this
// device while it is still being constructed, so the order of the steps matters.
void D3D12Device::finishSetup() {
    if (capabilities.raytracing) {
        raytracingGlobalPlaceholder = std::make_unique<D3D12PipelineLayout>(this, RenderPipelineLayoutDesc());
        RenderPipelineLayoutDesc local;
        local.isLocal = true;
        // Differs from the global placeholder only in being marked local.
        raytracingLocalPlaceholder = std::make_unique<D3D12PipelineLayout>(this, local);
    }
    viewHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, ViewHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, SamplerHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, TargetHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, TargetHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    // Without its heaps the device can bind nothing: it is no device.
    for (const auto* heap : {viewHeapAllocator.get(), samplerHeapAllocator.get(), colorTargetHeapAllocator.get(),
                             depthTargetHeapAllocator.get()}) {
        if (heap->heap == nullptr) {
            releaseCom(d3d);
            return;
        }
    }

    // The slots are indexed by DefaultPoolKind, and each heap flag admits just one class of
    // resource. A kind added to the enumeration needs its own line here, or defaultPool() returns
    // null for it.
    defaultPools[size_t(DefaultPoolKind::DEFAULT_BUFFERS)] =
        D3D12Pool::makeDefault(this, RenderHeapType::DEFAULT, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
    defaultPools[size_t(DefaultPoolKind::UPLOAD_BUFFERS)] =
        D3D12Pool::makeDefault(this, RenderHeapType::UPLOAD, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
    defaultPools[size_t(DefaultPoolKind::READBACK_BUFFERS)] =
        D3D12Pool::makeDefault(this, RenderHeapType::READBACK, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
    defaultPools[size_t(DefaultPoolKind::TARGET_TEXTURES)] =
        D3D12Pool::makeDefault(this, RenderHeapType::DEFAULT, D3D12_HEAP_FLAG_ALLOW_ONLY_RT_DS_TEXTURES);
    defaultPools[size_t(DefaultPoolKind::OTHER_TEXTURES)] =
        D3D12Pool::makeDefault(this, RenderHeapType::DEFAULT, D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES);

    if (capabilities.uma) {
        RenderPoolDesc uploadDesc;
        uploadDesc.heapType = RenderHeapType::GPU_UPLOAD;
        gpuUploadPool = std::make_unique<D3D12Pool>(this, uploadDesc, true);
        // The pool object is kept even when it is not usable, so this flag, not the pointer, tells
        // whether it serves.
        umaPoolInUse = gpuUploadPool->usable();
    }

    // A temporary queue, needed because Direct3D 12 reports the timestamp frequency per queue; it
    // is destroyed when this function returns.
    D3D12CommandQueue queue(this, RenderCommandListType::DIRECT);
    UINT64 frequency = 0;
    const HRESULT result = queue.d3d != nullptr ? queue.d3d->GetTimestampFrequency(&frequency) : E_FAIL;
    // A zero frequency counts as a failure too and is printed as E_FAIL. In both cases
    // timestampFrequency keeps its initial 1, so dividing by it stays possible.
    if (FAILED(result) || frequency == 0) {
        std::fprintf(stderr, "GetTimestampFrequency failed with error code 0x%X. Timestamps will be inaccurate.\n",
                     unsigned(FAILED(result) ? result : E_FAIL));
    } else {
        timestampFrequency = frequency;
    }
}

// Everything made from the device goes before the device, and the adapter goes last. After an
// early failure several of these pointers are still null, and resetting them does nothing.
D3D12Device::~D3D12Device() {
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    raytracingGlobalPlaceholder.reset();
    raytracingLocalPlaceholder.reset();
    gpuUploadPool.reset();
    for (auto& pool : defaultPools) {
        pool.reset();
    }
    depthTargetHeapAllocator.reset();
    colorTargetHeapAllocator.reset();
    releaseCom(d3d);
    releaseCom(adapter);
}

// Only the three results that mean the device is gone set the flag; other failures pass through
// untouched. Nothing here clears it again.
HRESULT D3D12Device::noteResult(HRESULT result) {
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET || result == DXGI_ERROR_DEVICE_HUNG) {
        lost = true;
    }
    return result;
}

RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    RenderSampleCounts counts = 0;
    // Tries 1, 2, 4 and so on up to 64. Each count is a power of two and so its own bit: support
    // for 1, 2, 4 and 8 gives 15.
    for (uint32_t count = 1; count <= 64; count *= 2) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = DXGI_FORMAT(toDXGIFormat(format));
        levels.SampleCount = count;
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            counts |= count;
        }
    }
    return counts;
}

} // namespace rhi
