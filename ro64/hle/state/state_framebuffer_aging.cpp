// Framebuffers that the game stopped using: at the end of each full sync the records of
// addresses neither drawn nor read for a while go, and with them the render targets and the
// pooled textures that no frame asked for in that time.
#include "ro64/hle/state/state.h"
#include "ro64/hle/targets/render_target_pair_map.h"

namespace RO64 {

void State::forgetIdleFramebuffers() {
    framebufferManager.eraseIdle(FramebufferIdleFrames);
    renderTargetManager.destroyIdle(FramebufferIdleFrames, [this](RenderTarget* target) {
        if (renderTargetPairMap != nullptr) {
            renderTargetPairMap->erase(target);
        }
        frameSetUpTargets.erase(target);
        std::erase_if(frameTargetPairs, [&](const auto& pair) { return pair.first == target || pair.second == target; });
    });
    texturePool.destroyIdle(FramebufferIdleFrames);
}

} // namespace RO64
