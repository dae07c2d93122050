/*
 * Keeps one owned target per key hash, made on the first request, and lets an override answer
 * before the owned targets are looked at. An overridden request neither makes nor stamps the key's
 * own target, which can therefore go idle meanwhile.
 */
#include "ro64/hle/targets/render_target_manager.h"

namespace RO64 {

RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    const uint64_t hash = key.hash();
    if (!ignoreOverrides) {
        auto found = overrides.find(hash);
        if (found != overrides.end()) {
            return found->second;
        }
    }
    Owned& owned = targets[hash];
    if (owned.target == nullptr) {
        owned.target = std::make_unique<RenderTarget>(key.address, key.type, multisampling, usesHDR);
    }
    owned.lastUsedFrame = frame;
    return owned.target.get();
}

void RenderTargetManager::destroyIdle(uint64_t frames, const std::function<void(RenderTarget*)>& forget) {
    std::erase_if(targets, [&](auto& entry) {
        // With `frames` 1, a target returned this frame differs by 0 and stays; one last returned
        // a frame ago differs by 1 and goes.
        if (frame - entry.second.lastUsedFrame < frames) {
            return false;
        }
        forget(entry.second.target.get());
        return true;
    });
    frame++;
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides.erase(key.hash()); }

} // namespace RO64
