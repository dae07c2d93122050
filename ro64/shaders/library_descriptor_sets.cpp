// The ranges of the shader library's own descriptor sets.
#include "ro64/shaders/library_descriptor_sets.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

namespace {
using Type = rhi::RenderDescriptorRangeType;
} // namespace

// Bindings run from 1 to 3 in the order added. The output is a read-write texture, not a render
// target, and the sampler belongs to the description itself, so it has to be passed in even when
// no device is given.
TextureSamplingDescriptorSet::TextureSamplingDescriptorSet(const rhi::RenderSampler* sampler,
                                                           rhi::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    gSampler = addImmutableSampler(3, sampler);
    finishDescriptorSet(*this, device);
}

HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(rhi::RenderDevice* device) {
    begin();
    // The histogram is read-only at binding 1 here, whereas HistogramClearDescriptorSet and
    // LuminanceHistogramDescriptorSet bind it read-write, at 0 and 2.
    luminanceHistogram = addRange(singleRange(Type::BYTE_ADDRESS_BUFFER, 1));
    luminanceOutput = addReadWriteTexture(2);
    finishDescriptorSet(*this, device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(rhi::RenderDevice* device) {
    begin();
    // Binding 0, while the other histogram sets start at 1.
    luminanceHistogram = addRange(singleRange(Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 0));
    finishDescriptorSet(*this, device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(rhi::RenderDevice* device) {
    begin();
    // The output is at binding 1 here but at 2 in HistogramAverageDescriptorSet; take the index
    // from the set in use, not from the other one.
    luminanceOutput = addReadWriteTexture(1);
    finishDescriptorSet(*this, device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(rhi::RenderDevice* device) {
    begin();
    hdrTexture = addTexture(1);
    luminanceHistogram = addRange(singleRange(Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 2));
    finishDescriptorSet(*this, device);
}

RaytracingFlowDescriptorSet::RaytracingFlowDescriptorSet(const rhi::RenderSampler* sampler,
                                                         rhi::RenderDevice* device) {
    begin();
    // The constant buffer takes binding 0, which leaves 1 to 3 for the images and 4 for the
    // sampler.
    rtParams = addRange(singleRange(Type::CONSTANT_BUFFER, 0));
    gInput = addTexture(1);
    gFlow = addTexture(2);
    gLumaAvg = addTexture(3);
    gSampler = addImmutableSampler(4, sampler);
    finishDescriptorSet(*this, device);
}

// Bindings 1 to 4 are formatted inputs, 5 to 7 structured matrix buffers and 8 to 10 writable
// outputs. The inputs go position, velocity, normal, but the outputs go position, normal,
// velocity: velocity is read at 2 and written at 10, normals are read at 3 and written at 9.
WorkloadDrawDataDescriptorSet::WorkloadDrawDataDescriptorSet(rhi::RenderDevice* device) {
    begin();
    srcPos = addRange(singleRange(Type::FORMATTED_BUFFER, 1));
    srcVel = addRange(singleRange(Type::FORMATTED_BUFFER, 2));
    srcNorm = addRange(singleRange(Type::FORMATTED_BUFFER, 3));
    srcIndices = addRange(singleRange(Type::FORMATTED_BUFFER, 4));
    worldMats = addRange(singleRange(Type::STRUCTURED_BUFFER, 5));
    invTWorldMats = addRange(singleRange(Type::STRUCTURED_BUFFER, 6));
    prevWorldMats = addRange(singleRange(Type::STRUCTURED_BUFFER, 7));
    dstPos = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 8));
    dstNorm = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 9));
    dstVel = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 10));
    finishDescriptorSet(*this, device);
}

RaytracingComposeDescriptorSet::RaytracingComposeDescriptorSet(const rhi::RenderSampler* sampler,
                                                               rhi::RenderDevice* device) {
    begin();
    // The sampler comes first, at binding 0, unlike the other sets here, which put it after their
    // textures.
    gSampler = addImmutableSampler(0, sampler);
    // Holds binding 1, so the images that follow sit at 2 to 7.
    texture = addTexture(1);
    gDiffuse = addTexture(2);
    gDirectLight = addTexture(3);
    gIndirectLight = addTexture(4);
    gReflection = addTexture(5);
    gRefraction = addTexture(6);
    gTransparent = addTexture(7);
    finishDescriptorSet(*this, device);
}

} // namespace RO64
