// Framebuffers of at most one colour texture and one depth texture, the only kind that
// render targets, target pairs and tile copies draw through.
#pragma once

#include <memory>

#include "rhi/render_interface.h"

namespace RO64 {

// A framebuffer with `color` as its one colour attachment (none when null) and `depth` as
// its depth attachment (none when null); null when the device could not make it.
std::unique_ptr<rhi::RenderFramebuffer> createAttachmentFramebuffer(rhi::RenderDevice* device,
                                                                    const rhi::RenderTexture* color,
                                                                    const rhi::RenderTexture* depth = nullptr,
                                                                    bool depthReadOnly = false);

} // namespace RO64
