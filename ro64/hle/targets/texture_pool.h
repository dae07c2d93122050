// Framebuffer-sized textures that RAM images are uploaded into before they are drawn into
// render targets, kept for reuse between frames.
//
// Each entry is a colour or depth image with a second R8 "changed" image beside it, and two
// descriptor sets over them: one that samples them (the image twice, then the changed image)
// and one that writes them. Entries are handed out by size and type and given back by
// `release` or `releaseAll`; their textures stay for the next request of that size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/gpu/three_texture_descriptor_sets.h"

namespace RO64 {

struct PooledTexture {
    static constexpr uint32_t ColorType = 0;
    static constexpr uint32_t DepthType = 1;

    uint64_t id = 0;
    uint32_t type = ColorType;
    uint32_t width = 0;   // a multiple of 32
    uint32_t height = 0;  // a multiple of 32
    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTexture> changedTexture;
    // Declared after the textures so that they are released first.
    std::unique_ptr<ThreeTextureDescriptorSet> sampledSet;
    std::unique_ptr<ThreeReadWriteTextureDescriptorSet> readWriteSet;
    bool inUse = false;
    uint64_t lastUsedRound = 0;  // the pool's round in which `get` last handed it out
};

class TexturePool {
public:
    TexturePool() = default;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    // A free entry of the type whose size is width and height raised to multiples of 32,
    // marked in use; a new entry when none is free. Null for a width or height of 0, for a
    // type other than colour and depth, and when the device could not make the textures.
    PooledTexture* get(rhi::RenderDevice* device, uint32_t type, uint32_t width, uint32_t height, bool highColor);
    // The entry with that id, or null.
    PooledTexture* find(uint64_t id);
    void release(uint64_t id);
    void releaseAll();
    // Ends a round (the owner's frame): entries not in use and not handed out in the last
    // `rounds` rounds, this one included, are destroyed, so that sizes no longer asked for
    // do not stay.
    void destroyIdle(uint64_t rounds);
    size_t size() const { return entries.size(); }

private:
    uint64_t nextId = 1;
    uint64_t round = 0;
    std::map<uint64_t, PooledTexture> entries;
};

} // namespace RO64
