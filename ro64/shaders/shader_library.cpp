// The shader library's samplers and its teardown.
#include "ro64/shaders/shader_library.h"

#include <limits>

namespace RO64 {

namespace {

using Address = rhi::RenderTextureAddressMode;

// (U, V) by SamplerAddressing.
constexpr Address SamplerAddressModes[SamplerAddressing::Count][2] = {
    {Address::WRAP, Address::WRAP},     {Address::WRAP, Address::MIRROR},     {Address::WRAP, Address::CLAMP},
    {Address::MIRROR, Address::WRAP},   {Address::MIRROR, Address::MIRROR},   {Address::MIRROR, Address::CLAMP},
    {Address::CLAMP, Address::WRAP},    {Address::CLAMP, Address::MIRROR},    {Address::CLAMP, Address::CLAMP},
    {Address::BORDER, Address::BORDER},
};

// The table borrows the samplers, so it must not outlive them or be kept across a call that
// remakes them. A slot whose sampler was not made gives a null entry, which the set-up code looks
// for.
SamplerTable tableOf(const std::array<std::unique_ptr<rhi::RenderSampler>, SamplerAddressing::Count>& samplers) {
    SamplerTable table;
    for (uint32_t i = 0; i < SamplerAddressing::Count; i++) {
        table[i] = samplers[i].get();
    }
    return table;
}

} // namespace

// The members are declared so that the pipelines go first, then the layouts, then the samplers.
ShaderLibrary::~ShaderLibrary() = default;

SamplerTable ShaderLibrary::linearSamplerTable() const { return tableOf(linearSamplers); }

SamplerTable ShaderLibrary::nearestSamplerTable() const { return tableOf(nearestSamplers); }

// Slot i takes row i of SamplerAddressModes, so the rows must stay in the order of
// SamplerAddressing. A sampler that cannot be created leaves its slot null, and the loop goes on;
// the caller checks the finished set.
void ShaderLibrary::createSamplerSet(rhi::RenderDevice* device, rhi::RenderFilter filter, SamplerSet& samplers) {
    for (uint32_t i = 0; i < SamplerAddressing::Count; i++) {
        rhi::RenderSamplerDesc desc;
        desc.minFilter = filter;
        desc.magFilter = filter;
        desc.mipmapMode = rhi::RenderMipmapMode::LINEAR;
        desc.addressU = SamplerAddressModes[i][0];
        desc.addressV = SamplerAddressModes[i][1];
        desc.addressW = Address::CLAMP;
        // Leans towards the sharper mip, as the console's filtering looks.
        desc.mipLODBias = -0.25f;
        desc.maxAnisotropy = 16;
        // Only the linear set filters anisotropically; for the nearest set the limit of 16 above
        // has no effect.
        desc.anisotropyEnabled = filter == rhi::RenderFilter::LINEAR;
        desc.comparisonEnabled = false;
        desc.comparisonFunc = rhi::RenderComparisonFunction::NEVER;
        // Matters only to the BorderBorder row: a read outside the image gives opaque black there.
        desc.borderColor = rhi::RenderBorderColor::OPAQUE_BLACK;
        desc.minLOD = 0.0f;
        // Sets no upper limit here, so the texture's own mip count is what bounds the level.
        desc.maxLOD = std::numeric_limits<float>::max();
        desc.shaderVisibility = rhi::RenderShaderVisibility::ALL;
        samplers[i] = device->createSampler(desc);
    }
}

} // namespace RO64
