/*
 * Opens DXGI, lists the adapters by name and creates devices on them. The factory made in the
 * constructor is shared with the devices, which enumerate adapters through it. Without a factory
 * the creation function returns null.
 */
#include "rhi/d3d12/d3d12_interface.h"

#include "rhi/d3d12/adapter_choice.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

D3D12Interface::D3D12Interface() {
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    HRESULT result = CreateDXGIFactory2(0, IID_PPV_ARGS(&factory));
    if (FAILED(result)) {
        printD3D12Error("CreateDXGIFactory2", result);
        factory = nullptr;
        return;
    }
    // Tearing support can only be asked through IDXGIFactory5; where that is missing,
    // tearingSupported keeps its initial value.
    IDXGIFactory5* factory5 = nullptr;
    if (SUCCEEDED(factory->QueryInterface(IID_PPV_ARGS(&factory5)))) {
        BOOL allowTearing = FALSE;
        result = factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing));
        tearingSupported = SUCCEEDED(result) && allowTearing != FALSE;
        factory5->Release();
    }
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
        DXGI_ADAPTER_DESC1 desc;
        // The same filter and name conversion as in the device's own search, so a name from this
        // list can be passed back as the preferred one.
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && (desc.Flags & AdapterFlagsSkipped) == 0) {
            deviceNames.push_back(wideToUtf8(desc.Description, wcsnlen(desc.Description, 128)));
        }
        releaseCom(adapter);
    }
}

D3D12Interface::~D3D12Interface() {
    releaseCom(factory);
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    if (factory == nullptr) {
        printSkipped("createDevice", "the interface has no DXGI factory");
        return nullptr;
    }
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    // The constructor cannot return a failure, so a null d3d signals it, and the half-made device
    // is destroyed on return.
    return device->d3d != nullptr ? std::move(device) : nullptr;
}

std::unique_ptr<RenderInterface> createD3D12Interface() {
    auto renderInterface = std::make_unique<D3D12Interface>();
    return renderInterface->factory != nullptr ? std::move(renderInterface) : nullptr;
}

} // namespace rhi
