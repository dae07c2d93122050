// The descriptor set of one TMEM-decode batch: the TMEM copies and the RGBA32 textures of up to
// TextureDecodeBatchSize tiles, and the structured buffer of the batch's records.
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// Without a device only the description is built (the pipeline layout is made from it); with
// one the set is created too, and `get()` is null when the device could not make it. Tile i
// of the batch is at tmemIndex + i and rgba32Index + i.
class TextureDecodeDescriptorSet : public DescriptorSetBuilder {
public:
    explicit TextureDecodeDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t tmemIndex = 0;
    uint32_t rgba32Index = 0;
    uint32_t recordsIndex = 0;
};

} // namespace RO64
