// Descriptor sets of the passes that move framebuffers between guest memory and the GPU:
// RAM uploads with their change counter, readbacks, and tile reinterpretations.
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"
#include "ro64/common/gpu/three_texture_descriptor_sets.h"

namespace RO64 {

// Each is built from an optional device, as the texture sets are: without one only the
// description exists.

// The changed-pixel counter alone (binding 0), for clearing it.
class FramebufferUploadDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferUploadDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t counterIndex = 0;
};

// The new RAM image (binding 1), the image it is compared with (binding 2) and the counter
// (binding 3).
class FramebufferUploadSourceDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferUploadSourceDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t newInputIndex = 0;
    uint32_t currentInputIndex = 0;
    uint32_t counterIndex = 0;
};

// The guest-format pixel buffer a readback writes (binding 1).
class FramebufferReadbackDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferReadbackDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t outputIndex = 0;
};

// The render target a readback reads (binding 0).
class FramebufferReadbackTargetDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferReadbackTargetDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t inputIndex = 0;
};

// The source tile copy (binding 1), the palette (binding 2) and the destination copy
// (binding 3, written).
class FramebufferReinterpretDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferReinterpretDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t inputColorIndex = 0;
    uint32_t inputPaletteIndex = 0;
    uint32_t outputIndex = 0;
};

// The passes that turn RAM images into pooled textures and draw those into render targets bind
// the pooled textures' own sets: the uploads write the image, the same image again (its depth
// slot) and the change mask; the draws read them (colour, depth and change mask at bindings 1
// to 3).
using FramebufferChangesDescriptorSet = ThreeReadWriteTextureDescriptorSet;
using FramebufferChangesDrawDescriptorSet = ThreeTextureDescriptorSet;

} // namespace RO64
