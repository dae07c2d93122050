/*
 * Hands out storage textures by type and rounded size, reusing a free entry before making a new
 * one. `get` marks an entry in use and stamps it with the current round, `release` and
 * `releaseAll` only clear the mark, and `destroyIdle`, run once per round, drops free entries by
 * the age of that stamp and then starts the next round. An entry's address and id hold until it is
 * destroyed there.
 */
#include "ro64/hle/targets/texture_pool.h"

#include "ro64/hle/targets/render_target.h"

namespace RO64 {

namespace {

// Subtracting 1 first keeps exact multiples as they are: 32 stays 32, while 33 becomes 64.
uint32_t roundUpTo32(uint32_t value) { return ((value - 1) & ~31u) + 32; }

std::unique_ptr<rhi::RenderTexture> makeStorageTexture(rhi::RenderDevice* device, uint32_t width, uint32_t height,
                                                       rhi::RenderFormat format) {
    const rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
        width, height, 1, format, rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS);
    return device->createTexture(desc);
}

} // namespace

PooledTexture* TexturePool::get(rhi::RenderDevice* device, uint32_t type, uint32_t width, uint32_t height,
                                bool highColor) {
    // A size of 0 would round to a texture of size 0, which no device can make.
    if (width == 0 || height == 0 || (type != PooledTexture::ColorType && type != PooledTexture::DepthType)) {
        return nullptr;
    }
    width = roundUpTo32(width);
    height = roundUpTo32(height);
    // The map is walked in id order, so the oldest matching entry is reused first.
    for (auto& [id, entry] : entries) {
        if (!entry.inUse && entry.type == type && entry.width == width && entry.height == height) {
            entry.inUse = true;
            entry.lastUsedRound = round;
            return &entry;
        }
    }

    const rhi::RenderFormat format =
        type == PooledTexture::ColorType ? RenderTarget::colorBufferFormat(highColor) : rhi::RenderFormat::R32_FLOAT;
    auto texture = makeStorageTexture(device, width, height, format);
    auto changedTexture = makeStorageTexture(device, width, height, rhi::RenderFormat::R8_UINT);
    auto sampledSet = std::make_unique<ThreeTextureDescriptorSet>(device);
    auto readWriteSet = std::make_unique<ThreeReadWriteTextureDescriptorSet>(device);
    // Checked before anything enters the map, so a failure leaves no half-made entry and the local
    // pointers free whatever was made.
    if (texture == nullptr || changedTexture == nullptr || sampledSet->get() == nullptr ||
        readWriteSet->get() == nullptr) {
        return nullptr;
    }
    // The image at the first two slots (colour and depth readers), the changed image at the third.
    const auto bind = [&](rhi::RenderDescriptorSet* set, rhi::RenderTextureLayout layout, uint32_t first,
                          uint32_t second, uint32_t third) {
        set->setTexture(first, texture.get(), layout);
        set->setTexture(second, texture.get(), layout);
        set->setTexture(third, changedTexture.get(), layout);
    };
    bind(sampledSet->get(), rhi::RenderTextureLayout::SHADER_READ, sampledSet->firstIndex, sampledSet->secondIndex,
         sampledSet->thirdIndex);
    bind(readWriteSet->get(), rhi::RenderTextureLayout::GENERAL, readWriteSet->firstIndex,
         readWriteSet->secondIndex, readWriteSet->thirdIndex);

    // Ids count up and are not reused, so the id of a destroyed entry finds nothing rather than a
    // newer texture.
    const uint64_t id = nextId++;
    PooledTexture& entry = entries[id];
    entry.id = id;
    entry.type = type;
    entry.width = width;
    entry.height = height;
    // Moving the pointers leaves the texture objects where they are, so the sets bound above still
    // refer to them.
    entry.texture = std::move(texture);
    entry.changedTexture = std::move(changedTexture);
    entry.sampledSet = std::move(sampledSet);
    entry.readWriteSet = std::move(readWriteSet);
    entry.inUse = true;
    entry.lastUsedRound = round;
    return &entry;
}

PooledTexture* TexturePool::find(uint64_t id) {
    auto it = entries.find(id);
    return it != entries.end() ? &it->second : nullptr;
}

void TexturePool::release(uint64_t id) {
    if (PooledTexture* entry = find(id)) {
        entry->inUse = false;
    }
}

void TexturePool::destroyIdle(uint64_t rounds) {
    std::erase_if(entries, [&](const auto& item) {
        const PooledTexture& entry = item.second;
        // An entry in use stays however old its stamp is. With `rounds` 2, a free entry last
        // handed out in round 5 survives the ends of rounds 5 and 6 and goes at the end of round
        // 7.
        return !entry.inUse && round - entry.lastUsedRound >= rounds;
    });
    round++;
}

void TexturePool::releaseAll() {
    for (auto& [id, entry] : entries) {
        entry.inUse = false;
    }
}

} // namespace RO64
