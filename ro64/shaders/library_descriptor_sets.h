#pragma once

// The descriptor sets that only the shader library's fixed pipelines use: texture sampling,
// luminance histograms, the ray-tracing flow and compose passes, and the workload's draw data.
//
// Built without a device a set is only a description for layouts; with one it is also created,
// and `get()` is null when the device could not make it.

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

class TextureSamplingDescriptorSet : public DescriptorSetBuilder {
public:
    // The sampler is the library's nearest clamp/clamp one.
    explicit TextureSamplingDescriptorSet(const rhi::RenderSampler* sampler, rhi::RenderDevice* device = nullptr);

    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;
};

class HistogramAverageDescriptorSet : public DescriptorSetBuilder {
public:
    explicit HistogramAverageDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t luminanceHistogram = 0;
    uint32_t luminanceOutput = 0;
};

class HistogramClearDescriptorSet : public DescriptorSetBuilder {
public:
    explicit HistogramClearDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t luminanceHistogram = 0;
};

class HistogramSetDescriptorSet : public DescriptorSetBuilder {
public:
    explicit HistogramSetDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t luminanceOutput = 0;
};

class LuminanceHistogramDescriptorSet : public DescriptorSetBuilder {
public:
    explicit LuminanceHistogramDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t hdrTexture = 0;
    uint32_t luminanceHistogram = 0;
};

class RaytracingFlowDescriptorSet : public DescriptorSetBuilder {
public:
    // The sampler is the library's linear clamp/clamp one.
    explicit RaytracingFlowDescriptorSet(const rhi::RenderSampler* sampler, rhi::RenderDevice* device = nullptr);

    uint32_t rtParams = 0;
    uint32_t gInput = 0;
    uint32_t gFlow = 0;
    uint32_t gLumaAvg = 0;
    uint32_t gSampler = 0;
};

class WorkloadDrawDataDescriptorSet : public DescriptorSetBuilder {
public:
    explicit WorkloadDrawDataDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcNorm = 0;
    uint32_t srcIndices = 0;
    uint32_t worldMats = 0;
    uint32_t invTWorldMats = 0;
    uint32_t prevWorldMats = 0;
    uint32_t dstPos = 0;
    uint32_t dstNorm = 0;
    uint32_t dstVel = 0;
};

class RaytracingComposeDescriptorSet : public DescriptorSetBuilder {
public:
    // The sampler is the library's linear clamp/clamp one.
    explicit RaytracingComposeDescriptorSet(const rhi::RenderSampler* sampler, rhi::RenderDevice* device = nullptr);

    uint32_t gSampler = 0;
    uint32_t texture = 0;  // binding 1, which the compose shader does not read
    uint32_t gDiffuse = 0;
    uint32_t gDirectLight = 0;
    uint32_t gIndirectLight = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;
};

} // namespace RO64
