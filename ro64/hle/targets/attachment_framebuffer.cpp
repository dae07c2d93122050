/*
 * Fills one framebuffer description with at most one colour and one depth texture and hands the
 * finished object to the caller, who owns it.
 */
#include "ro64/hle/targets/attachment_framebuffer.h"

namespace RO64 {

std::unique_ptr<rhi::RenderFramebuffer> createAttachmentFramebuffer(rhi::RenderDevice* device,
                                                                    const rhi::RenderTexture* color,
                                                                    const rhi::RenderTexture* depth,
                                                                    bool depthReadOnly) {
    const rhi::RenderTexture* colors[] = {color};
    rhi::RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    // The array holds an entry even for a null colour, so the count decides.
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    desc.depthAttachmentReadOnly = depthReadOnly;
    return device->createFramebuffer(desc);
}

} // namespace RO64
