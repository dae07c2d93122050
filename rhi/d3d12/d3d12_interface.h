#pragma once

// The Direct3D 12 render interface: the DXGI factory, the names of the hardware adapters and
// whether the display allows tearing.

#include <memory>
#include <string>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Interface : RenderInterface {
    IDXGIFactory4* factory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;

    D3D12Interface();
    ~D3D12Interface() override;

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

// The Direct3D 12 backend; null when no DXGI factory could be made.
std::unique_ptr<RenderInterface> createD3D12Interface();

} // namespace rhi
