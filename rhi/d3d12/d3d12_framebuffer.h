#pragma once

// A framebuffer of the Direct3D 12 backend: a render-target view per colour attachment and a
// depth-stencil view, each in the device's target heaps for the framebuffer's life.

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;
struct D3D12Texture;

struct D3D12Framebuffer : RenderFramebuffer {
    static constexpr uint32_t NoDepth = 0xFFFFFFFFu;

    D3D12Device* device;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture*> colorTextures;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorIndices;
    const D3D12Texture* depthTexture = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    uint32_t depthIndex = NoDepth;

    // Null, with a line, when an attachment is null or a target heap is full.
    static std::unique_ptr<D3D12Framebuffer> create(D3D12Device* device, const RenderFramebufferDesc& desc);

    explicit D3D12Framebuffer(D3D12Device* owner) : device(owner) {}
    ~D3D12Framebuffer() override;

    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

} // namespace rhi
