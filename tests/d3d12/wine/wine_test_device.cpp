/*
 * Takes the first adapter that can be described and whose flags miss the skip mask, makes a plain
 * ID3D12Device on it and hands both to a D3D12Device. Each step that fails leaves the device
 * pointer null, so callers need to test only that one. The shared accessor keeps one such result
 * in a function static for the rest of the program. Shader compilation does not depend on the
 * device: it looks up the compiler on first use and copies the bytecode out of its blob before
 * releasing it.
 */
#include "tests/d3d12/wine/wine_test_device.h"

#include <d3dcompiler.h>

#include <cstdio>

#include "rhi/d3d12/adapter_choice.h"
#include "rhi/d3d12/d3d12_common.h"

namespace rhi {

WineTestDevice makeWineTestDevice() {
    WineTestDevice result;
    result.renderInterface.reset(static_cast<D3D12Interface*>(createD3D12Interface().release()));
    if (result.renderInterface == nullptr) {
        return result;
    }
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; result.renderInterface->factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
        DXGI_ADAPTER_DESC1 desc;
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && (desc.Flags & AdapterFlagsSkipped) == 0) {
            // Leaves the loop with the adapter's reference still held; it goes to the D3D12Device
            // below, or is released when device creation fails.
            break;
        }
        releaseCom(adapter);
    }
    if (adapter == nullptr) {
        return result;
    }
    ID3D12Device* device = nullptr;
    if (FAILED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
        releaseCom(adapter);
        return result;
    }
    result.device = std::make_unique<D3D12Device>(result.renderInterface.get(), adapter, device);
    if (result.device->d3d == nullptr) {
        result.device.reset();
    }
    return result;
}

D3D12Device* sharedWineTestDevice() {
    // A failed first attempt is kept too, so later calls return null without trying again.
    static WineTestDevice shared = makeWineTestDevice();
    return shared.device.get();
}

std::vector<uint8_t> compileHlsl(const std::string& source, const char* entryPoint, const char* target) {
    using CompileFunction = decltype(&D3DCompile);
    static const CompileFunction compile = reinterpret_cast<CompileFunction>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"d3dcompiler_47.dll"), "D3DCompile")));
    if (compile == nullptr) {
        std::fprintf(stderr, "D3DCompile is not available.\n");
        return {};
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT result =
        compile(source.data(), source.size(), "test.hlsl", nullptr, nullptr, entryPoint, target, 0, 0, &code, &errors);
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(result) && code != nullptr) {
        const auto* data = static_cast<const uint8_t*>(code->GetBufferPointer());
        bytes.assign(data, data + code->GetBufferSize());
    } else if (errors != nullptr) {
        std::fprintf(stderr, "%.*s\n", int(errors->GetBufferSize()),
                     static_cast<const char*>(errors->GetBufferPointer()));
    }
    releaseCom(code);
    releaseCom(errors);
    return bytes;
}

} // namespace rhi
