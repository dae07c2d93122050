// The framebuffers that draw into a colour target and a depth target together, one entry per
// pair key, kept until one of their targets is rebuilt or the map is cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "rhi/render_interface.h"
#include "ro64/hle/targets/render_target_key.h"

namespace RO64 {

class RenderTarget;

struct RenderTargetPair {
    RenderTargetPairKey key;
    RenderTarget* colorTarget = nullptr;  // not owned; either target may be absent
    RenderTarget* depthTarget = nullptr;
    // The colour texture (when there is a colour target) and the writable depth texture.
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    // The same attachments with depth read-only; only with a depth target.
    std::unique_ptr<rhi::RenderFramebuffer> depthReadOnlyFramebuffer;
    uint64_t colorTextureRevision = 0;
    uint64_t depthTextureRevision = 0;
};

class RenderTargetPairMap {
public:
    explicit RenderTargetPairMap(rhi::RenderDevice* device) : device(device) {}
    RenderTargetPairMap(const RenderTargetPairMap&) = delete;
    RenderTargetPairMap& operator=(const RenderTargetPairMap&) = delete;

    // The entry of the key. A new entry (or one that had neither target) takes the two
    // targets, their texture revisions and new framebuffers; an existing entry is returned
    // as it is, whatever targets are passed.
    RenderTargetPair& insert(const RenderTargetPairKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    // Removes, with their framebuffers, the entries that use the target as colour or depth.
    void erase(const RenderTarget* target);
    void clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

private:
    rhi::RenderDevice* device;
    std::unordered_map<uint64_t, RenderTargetPair> entries;
};

} // namespace RO64
