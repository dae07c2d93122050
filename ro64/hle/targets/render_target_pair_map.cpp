#include "ro64/hle/targets/render_target_pair_map.h"

#include "ro64/hle/targets/render_target.h"

namespace RO64 {

namespace {

std::unique_ptr<rhi::RenderFramebuffer> createPairFramebuffer(rhi::RenderDevice* device, const RenderTarget* color,
                                                              const RenderTarget* depth, bool depthReadOnly) {
    const rhi::RenderTexture* colors[] = {color != nullptr ? color->texture.get() : nullptr};
    rhi::RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = colors[0] != nullptr ? 1 : 0;
    desc.depthAttachment = depth != nullptr ? depth->texture.get() : nullptr;
    desc.depthAttachmentReadOnly = depthReadOnly;
    return device->createFramebuffer(desc);
}

} // namespace

RenderTargetPair& RenderTargetPairMap::insert(const RenderTargetPairKey& key, RenderTarget* colorTarget,
                                              RenderTarget* depthTarget) {
    RenderTargetPair& entry = entries[key.hash()];
    if (entry.colorTarget != nullptr || entry.depthTarget != nullptr) {
        return entry;
    }
    entry.key = key;
    entry.colorTarget = colorTarget;
    entry.depthTarget = depthTarget;
    entry.colorTextureRevision = colorTarget != nullptr ? colorTarget->textureRevision : 0;
    entry.depthTextureRevision = depthTarget != nullptr ? depthTarget->textureRevision : 0;
    entry.depthReadOnlyFramebuffer.reset();
    entry.framebuffer.reset();
    if (colorTarget != nullptr || depthTarget != nullptr) {
        entry.framebuffer = createPairFramebuffer(device, colorTarget, depthTarget, false);
    }
    if (depthTarget != nullptr) {
        entry.depthReadOnlyFramebuffer = createPairFramebuffer(device, colorTarget, depthTarget, true);
    }
    return entry;
}

void RenderTargetPairMap::erase(const RenderTarget* target) {
    if (target == nullptr) {
        return;
    }
    std::erase_if(entries, [target](const auto& item) {
        return item.second.colorTarget == target || item.second.depthTarget == target;
    });
}

} // namespace RO64
