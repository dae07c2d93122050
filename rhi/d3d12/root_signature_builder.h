#pragma once

// Turns a pipeline-layout description into a root signature description with a fixed
// parameter order: one constants parameter per push-constant range (range k is parameter k),
// then per set a view table and a sampler table (each only when the set has such descriptors),
// then the root descriptors. Keeps the parameter indices that command lists bind by.

#include <cstdint>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct RootDescriptorEntry {
    uint32_t parameterIndex = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

// What a command list needs of a layout to bind by index.
struct RootSignatureBindings {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    // Recorded for every set even when no table follows: the list binds a table only when the
    // set has descriptors of that kind.
    std::vector<uint32_t> viewTableIndices;
    std::vector<uint32_t> samplerTableIndices;
    std::vector<RootDescriptorEntry> rootDescriptors;
    uint32_t parameterCount = 0;
};

// 32-bit values of a push-constant range of byteSize bytes.
inline uint32_t pushConstantValueCount(uint32_t byteSize) { return (byteSize + 3) / 4; }

class RootSignatureBuilder {
public:
    // False, with one "createPipelineLayout refused" line, for a description that names a
    // null immutable sampler or a root descriptor of unknown kind.
    bool build(const RenderPipelineLayoutDesc& desc);

    const D3D12_ROOT_SIGNATURE_DESC& description() const { return rootDesc; }
    const RootSignatureBindings& bindings() const { return result; }
    const std::vector<D3D12_ROOT_PARAMETER>& parameters() const { return rootParameters; }
    const std::vector<D3D12_STATIC_SAMPLER_DESC>& staticSamplers() const { return samplers; }

private:
    std::vector<D3D12_ROOT_PARAMETER> rootParameters;
    std::vector<D3D12_DESCRIPTOR_RANGE> viewRanges;
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
    std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
    D3D12_ROOT_SIGNATURE_DESC rootDesc = {};
    RootSignatureBindings result;
};

} // namespace rhi
