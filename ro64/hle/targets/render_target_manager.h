// Owns every render target of a renderer context and finds the one for an N64 framebuffer
// by its key; the frame pipeline may redirect a key to another target for a while.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "rhi/render_interface.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_key.h"

namespace RO64 {

class RenderTargetManager {
public:
    RenderTargetManager() = default;
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // The override set for the key (unless ignored), else the key's own target, made empty
    // on a miss with the current multisampling and colour format; never null. Keys whose
    // hashes are equal share one target. An owned target returned counts as used this frame.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    // The target that `get` returns for the key until `removeOverride`; not owned.
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    // For targets made from now on; existing ones keep theirs until `destroyAll`.
    void setMultisampling(const rhi::RenderMultisampling& value) { multisampling = value; }
    void setUsesHDR(bool value) { usesHDR = value; }
    const rhi::RenderMultisampling& getMultisampling() const { return multisampling; }
    bool getUsesHDR() const { return usesHDR; }
    // Destroys every owned target; overrides stay.
    void destroyAll() { targets.clear(); }
    size_t targetCount() const { return targets.size(); }
    // Ends a frame: the owned targets not returned by `get` in the last `frames` frames, this
    // one included, are destroyed, each handed to `forget` first so that whoever points at it
    // lets go. Overrides stay.
    void destroyIdle(uint64_t frames, const std::function<void(RenderTarget*)>& forget);

private:
    struct Owned {
        std::unique_ptr<RenderTarget> target;
        uint64_t lastUsedFrame = 0;
    };

    std::unordered_map<uint64_t, Owned> targets;
    uint64_t frame = 0;
    std::unordered_map<uint64_t, RenderTarget*> overrides;
    rhi::RenderMultisampling multisampling;
    bool usesHDR = false;
};

} // namespace RO64
