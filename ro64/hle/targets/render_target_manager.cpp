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
    std::unique_ptr<RenderTarget>& target = targets[hash];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, key.type, multisampling, usesHDR);
    }
    return target.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides.erase(key.hash()); }

} // namespace RO64
