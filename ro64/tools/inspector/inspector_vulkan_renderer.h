// The GUI library's Vulkan renderer bound to the renderer's own device and swap chain: the
// render pass it builds its pipeline for, its descriptor pool, and the font texture,
// uploaded once at creation. The Vulkan objects stay inside this file's source.
#pragma once

#include <memory>

#include "rhi/render_interface.h"

struct ImDrawData;

namespace RO64 {

class InspectorVulkanRenderer {
public:
    // With the GUI context current and the GUI lock held. Null, after a line on standard
    // error, when the GUI's renderer cannot be set up on this device.
    static std::unique_ptr<InspectorVulkanRenderer> create(rhi::RenderDevice* device, rhi::RenderSwapChain* swapChain);
    // With the same context current: shuts the GUI's renderer down and frees what it made.
    ~InspectorVulkanRenderer();
    InspectorVulkanRenderer(const InspectorVulkanRenderer&) = delete;
    InspectorVulkanRenderer& operator=(const InspectorVulkanRenderer&) = delete;

    void newFrame();
    // Into the present list, inside the swap-chain framebuffer's render pass.
    void render(ImDrawData* drawData, rhi::RenderCommandList* commandList);

private:
    struct Objects;
    explicit InspectorVulkanRenderer(std::unique_ptr<Objects> objects);
    std::unique_ptr<Objects> objects;
};

} // namespace RO64
