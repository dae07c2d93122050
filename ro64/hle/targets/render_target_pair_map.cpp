/*
 * Caches framebuffers for a pair of targets under the hash of the pair's key. `insert` builds them
 * from the textures the targets hold at that moment and leaves a filled entry alone, so after a
 * target's rebuild `erase` has to run before the next `insert` can build over the new textures.
 */
#include "ro64/hle/targets/render_target_pair_map.h"

#include "ro64/hle/targets/attachment_framebuffer.h"
#include "ro64/hle/targets/render_target.h"

namespace RO64 {

namespace {

// Null for an absent target and also for one without a `setup` yet, so a target needs its textures
// before it is inserted.
const rhi::RenderTexture* textureOf(const RenderTarget* target) {
    return target != nullptr ? target->texture.get() : nullptr;
}

} // namespace

RenderTargetPair& RenderTargetPairMap::insert(const RenderTargetPairKey& key, RenderTarget* colorTarget,
                                              RenderTarget* depthTarget) {
    RenderTargetPair& entry = entries[key.hash()];
    // A key seen for the first time gets a default entry with both targets null, which goes on to
    // be filled.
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
    const rhi::RenderTexture* color = textureOf(colorTarget);
    const rhi::RenderTexture* depth = textureOf(depthTarget);
    if (colorTarget != nullptr || depthTarget != nullptr) {
        entry.framebuffer = createAttachmentFramebuffer(device, color, depth);
    }
    if (depthTarget != nullptr) {
        entry.depthReadOnlyFramebuffer = createAttachmentFramebuffer(device, color, depth, true);
    }
    return entry;
}

void RenderTargetPairMap::erase(const RenderTarget* target) {
    if (target == nullptr) {
        return;
    }
    // Only the pointers are compared; the target itself is not read.
    std::erase_if(entries, [target](const auto& item) {
        return item.second.colorTarget == target || item.second.depthTarget == target;
    });
}

} // namespace RO64
