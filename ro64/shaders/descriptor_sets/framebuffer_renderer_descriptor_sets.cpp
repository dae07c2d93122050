/*
 * Describes the buffers of four vertex passes, one constructor each. Every range holds a single
 * descriptor, and the index returned for it is stored in the member of the same buffer. A null
 * device leaves just the description, from which layouts can be made.
 */
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

namespace {
using Type = rhi::RenderDescriptorRangeType;
} // namespace

FramebufferRendererBufferDescriptorSet::FramebufferRendererBufferDescriptorSet(rhi::RenderDevice* device) {
    begin();
    // Bindings 1 to 21, in this order.
    uint32_t binding = 1;
    // The order of this list is the binding order, because `binding` rises by one per entry and
    // carries on through the next two loops: these twelve take 1 to 12, the structured buffers 13
    // to 18 and the outputs 19 to 21. Inserting or moving an entry shifts every later binding away
    // from what the shader declares.
    for (uint32_t* index : {&srcPos, &srcVel, &srcTc, &srcTcVel, &srcCol, &srcNorm, &srcViewProjIndices,
                            &srcWorldIndices, &srcFogIndices, &srcLightIndices, &srcLightCounts, &srcLookAtIndices}) {
        *index = addRange(singleRange(Type::FORMATTED_BUFFER, binding++));
    }
    for (uint32_t* index : {&rspViewportVector, &rspFogVector, &rspLightVector, &rspLookAtVector,
                            &viewProjTransforms, &worldTransforms}) {
        *index = addRange(singleRange(Type::STRUCTURED_BUFFER, binding++));
    }
    for (uint32_t* index : {&dstPos, &dstTc, &dstCol}) {
        *index = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, binding++));
    }
    finishDescriptorSet(*this, device);
}

FramebufferRendererCommonDescriptorSet::FramebufferRendererCommonDescriptorSet(rhi::RenderDevice* device) {
    begin();
    srcModifyPos = addRange(singleRange(Type::FORMATTED_BUFFER, 1));
    screenPos = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 2));
    finishDescriptorSet(*this, device);
}

FramebufferRendererAuxDescriptorSet::FramebufferRendererAuxDescriptorSet(rhi::RenderDevice* device) {
    begin();
    srcWorldPos = addRange(singleRange(Type::STRUCTURED_BUFFER, 1));
    srcCol = addRange(singleRange(Type::STRUCTURED_BUFFER, 2));
    srcFaceIndices = addRange(singleRange(Type::STRUCTURED_BUFFER, 3));
    dstWorldNorm = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 4));
    finishDescriptorSet(*this, device);
}

// Screen positions are read-only here, at binding 1, whereas the position-modify set binds them
// for writing at binding 2.
FramebufferRendererUploadDescriptorSet::FramebufferRendererUploadDescriptorSet(rhi::RenderDevice* device) {
    begin();
    screenPos = addRange(singleRange(Type::STRUCTURED_BUFFER, 1));
    srcFaceIndices = addRange(singleRange(Type::STRUCTURED_BUFFER, 2));
    dstFaceIndices = addRange(singleRange(Type::READ_WRITE_STRUCTURED_BUFFER, 3));
    finishDescriptorSet(*this, device);
}

} // namespace RO64
