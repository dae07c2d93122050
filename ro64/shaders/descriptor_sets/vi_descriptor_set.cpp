/*
 * Puts the input image at binding 1 and an immutable sampler at binding 2, so the sampler is
 * needed at construction.
 */
#include "ro64/shaders/descriptor_sets/vi_descriptor_set.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

VIDescriptorSet::VIDescriptorSet(const rhi::RenderSampler* sampler, rhi::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gSampler = addImmutableSampler(2, sampler);
    finishDescriptorSet(*this, device);
}

} // namespace RO64
