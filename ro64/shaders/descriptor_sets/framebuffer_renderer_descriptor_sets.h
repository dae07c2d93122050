// Descriptor sets of the vertex passes that the framebuffer renderer records before it draws:
// the process pass, the position-modify pass, the smooth-normal pass and the vertex depth test.
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// Each is built from an optional device: without one only the description exists (layouts are
// made from it); with one the set is created too, and `get()` is null when the device could not
// make it.

// The process pass: the workload's vertex data (formatted buffers), its records and transforms
// (structured buffers) and the three outputs.
class FramebufferRendererBufferDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferRendererBufferDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcTc = 0;
    uint32_t srcTcVel = 0;
    uint32_t srcCol = 0;
    uint32_t srcNorm = 0;
    uint32_t srcViewProjIndices = 0;
    uint32_t srcWorldIndices = 0;
    uint32_t srcFogIndices = 0;
    uint32_t srcLightIndices = 0;
    uint32_t srcLightCounts = 0;
    uint32_t srcLookAtIndices = 0;
    uint32_t rspViewportVector = 0;
    uint32_t rspFogVector = 0;
    uint32_t rspLightVector = 0;
    uint32_t rspLookAtVector = 0;
    uint32_t viewProjTransforms = 0;
    uint32_t worldTransforms = 0;
    uint32_t dstPos = 0;
    uint32_t dstTc = 0;
    uint32_t dstCol = 0;
};

// The position-modify pass: the modify list and the screen positions it writes.
class FramebufferRendererCommonDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferRendererCommonDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t srcModifyPos = 0;
    uint32_t screenPos = 0;
};

// The smooth-normal pass.
class FramebufferRendererAuxDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferRendererAuxDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t srcWorldPos = 0;
    uint32_t srcCol = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstWorldNorm = 0;
};

// The vertex depth test: the screen positions, the face indices it copies from and the
// vertex-test index buffer it writes.
class FramebufferRendererUploadDescriptorSet : public DescriptorSetBuilder {
public:
    explicit FramebufferRendererUploadDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t screenPos = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstFaceIndices = 0;
};

} // namespace RO64
