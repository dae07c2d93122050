#pragma once

// The descriptor sets of the raster layout, which the ubershader, every specialized raster shader
// and the framebuffer renderer share: set 0 the draw data and samplers, sets 1 and 2 the texture
// arrays (textures and TMEM images), set 3 the framebuffer's parameters.
//
// Built without a device a set is only a description for layouts; with one it is also created,
// and `get()` is null when the device could not make it.

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"
#include "ro64/shaders/sampler_table.h"

namespace RO64 {

class RasterDescriptorSet : public DescriptorSetBuilder {
public:
    // The ray-tracing flag is the device's capability: without it binding 26 is left out.
    RasterDescriptorSet(const SamplerTable& linearSamplers, const SamplerTable& nearestSamplers, bool raytracing,
                        rhi::RenderDevice* device = nullptr);

    uint32_t frParams = 0;
    uint32_t instanceRDPParams = 0;
    uint32_t rdpTiles = 0;
    uint32_t gpuTiles = 0;
    uint32_t instanceRenderIndices = 0;
    uint32_t dynamicRenderParams = 0;
    // Bindings 7 to 15 and 16 to 24, by SamplerAddressing (the border samplers are not bound).
    uint32_t linearSamplers[SamplerAddressing::BorderBorder] = {};
    uint32_t nearestSamplers[SamplerAddressing::BorderBorder] = {};
    uint32_t rtParams = 0;
    uint32_t accelerationStructure = 0;  // 0 without ray tracing
    uint32_t raytracingByteAddressBuffers[9] = {};  // bindings 27 to 35
    uint32_t raytracingStructuredBuffers[5] = {};   // 36 to 40
    uint32_t raytracingFormattedBuffers[4] = {};    // 41 to 44, read-write
    // Read-write images, bindings 45 to 66.
    uint32_t gShadingPosition = 0;
    uint32_t gShadingNormal = 0;
    uint32_t gShadingSpecular = 0;
    uint32_t gDiffuse = 0;
    uint32_t gInstanceId = 0;
    uint32_t gDirectLightAccum = 0;
    uint32_t gIndirectLightAccum = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;
    uint32_t gFlow = 0;
    uint32_t gReactiveMask = 0;
    uint32_t gLockMask = 0;
    uint32_t gDepth = 0;
    uint32_t gFilteredDirectLight = 0;
    uint32_t gFilteredIndirectLight = 0;
    uint32_t unnamedImages[6] = {};  // bindings 45, 59, 61, 62, 63, 64
    uint32_t texture = 0;            // binding 67
};

// Up to 8,192 textures at binding 0; the last range is boundless, allocated for boundlessSize.
class TextureArrayDescriptorSet : public DescriptorSetBuilder {
public:
    static constexpr uint32_t MaxTextures = 8192;

    explicit TextureArrayDescriptorSet(uint32_t boundlessSize, rhi::RenderDevice* device = nullptr);

    uint32_t textures = 0;
    uint32_t boundlessSize = 0;  // kept for the set's users
    uint32_t count = 0;          // for the set's users; starts at 0
};

class FramebufferRendererDrawDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferRendererDrawDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t fbParams = 0;
    uint32_t texture = 0;  // binding 1
    uint32_t gBackgroundDepth = 0;
};

} // namespace RO64
