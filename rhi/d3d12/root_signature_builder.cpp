/*
 * Builds a root signature description from a pipeline layout and records which root parameter
 * serves what. Parameters follow a fixed order: push constants, then for each set its view table
 * and its sampler table, then root descriptors. One push constant range, one set with both tables
 * and one root descriptor thus get the indices 0, 1, 2 and 3. The description points into the
 * builder's arrays, so it holds until the next build; after a false return the members are half
 * filled and are not to be used.
 */
#include "rhi/d3d12/root_signature_builder.h"

#include <cstdio>

#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_sampler.h"
#include "rhi/d3d12/descriptor_set_layout.h"

namespace rhi {

// Keeps the pointer, not the ranges, so they must not move afterwards.
static D3D12_ROOT_PARAMETER tableParameter(const D3D12_DESCRIPTOR_RANGE* ranges, size_t count) {
    D3D12_ROOT_PARAMETER parameter = {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = UINT(count);
    parameter.DescriptorTable.pDescriptorRanges = ranges;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

bool RootSignatureBuilder::build(const RenderPipelineLayoutDesc& desc) {
    rootParameters.clear();
    viewRanges.clear();
    samplerRanges.clear();
    samplers.clear();
    result = RootSignatureBindings();

    // Table parameters point into the range arrays: size them for the whole layout first.
    size_t rangeTotal = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        rangeTotal += desc.descriptorSetDescs[s].descriptorRangesCount;
    }
    // Each array gets room for every range, because the split between views and samplers is not
    // known yet; growth later would leave earlier tables pointing at freed memory.
    viewRanges.reserve(rangeTotal);
    samplerRanges.reserve(rangeTotal);

    for (uint32_t k = 0; k < desc.pushConstantRangesCount; k++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[k];
        D3D12_ROOT_PARAMETER parameter = {};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
        parameter.Constants.ShaderRegister = range.binding;
        parameter.Constants.RegisterSpace = range.set;
        parameter.Constants.Num32BitValues = pushConstantValueCount(range.size);
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        rootParameters.push_back(parameter);
        // Push constants come first, so entry k here is also root parameter k.
        result.pushConstantRanges.push_back(range);
    }

    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& setDesc = desc.descriptorSetDescs[s];
        // The same layout class tells where the set's descriptors sit in their heaps, so the table
        // offsets below agree with its slots.
        const DescriptorSetLayout layout(setDesc);
        const size_t firstView = viewRanges.size();
        const size_t firstSampler = samplerRanges.size();
        for (uint32_t r = 0; r < setDesc.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = setDesc.descriptorRanges[r];
            const DescriptorLayoutRange& placed = layout.ranges()[r];
            if (placed.kind == DescriptorHeapKind::STATIC_SAMPLER) {
                for (uint32_t j = 0; j < range.count; j++) {
                    const auto* sampler = static_cast<const D3D12Sampler*>(range.immutableSampler[j]);
                    if (sampler == nullptr) {
                        std::fprintf(
                            stderr,
                            "createPipelineLayout refused: immutable sampler %u of range %u in set %u is null.\n", j, r,
                            s);
                        return false;
                    }
                    // Each sampler takes its own register: binding 3 with a count of 2 fills
                    // registers 3 and 4, in the register space that has the set's number.
                    samplers.push_back(toD3D12StaticSamplerDesc(sampler->samplerDesc, sampler->borderColor,
                                                                sampler->shaderVisibility, range.binding + j, s));
                }
                continue;
            }
            D3D12_DESCRIPTOR_RANGE native = {};
            native.RangeType = toD3D12RangeType(range.type);
            // UINT_MAX declares the range unbounded to the shader; the number the set really holds
            // is placed.count, which sizes its run in the heap.
            native.NumDescriptors = placed.boundless ? UINT_MAX : range.count;
            native.BaseShaderRegister = range.binding;
            native.RegisterSpace = s;
            // Counted within one heap kind: a range of 2 views, then a sampler, then more views
            // give view offsets 0 and 2 and sampler offset 0.
            native.OffsetInDescriptorsFromTableStart = placed.heapOffset;
            (placed.kind == DescriptorHeapKind::SAMPLER ? samplerRanges : viewRanges).push_back(native);
        }
        // An entry is recorded for each set even when it has no views; the index is then the one
        // the next parameter added will get, so check that the set has views before using it. The
        // sampler index works the same way.
        result.viewTableIndices.push_back(uint32_t(rootParameters.size()));
        if (viewRanges.size() > firstView) {
            rootParameters.push_back(tableParameter(viewRanges.data() + firstView, viewRanges.size() - firstView));
        }
        result.samplerTableIndices.push_back(uint32_t(rootParameters.size()));
        if (samplerRanges.size() > firstSampler) {
            rootParameters.push_back(
                tableParameter(samplerRanges.data() + firstSampler, samplerRanges.size() - firstSampler));
        }
    }

    for (uint32_t d = 0; d < desc.rootDescriptorDescsCount; d++) {
        const RenderRootDescriptorDesc& rootDescriptor = desc.rootDescriptorDescs[d];
        D3D12_ROOT_PARAMETER parameter = {};
        switch (rootDescriptor.type) {
        case RenderRootDescriptorType::CONSTANT_BUFFER: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV; break;
        case RenderRootDescriptorType::SHADER_RESOURCE: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV; break;
        case RenderRootDescriptorType::UNORDERED_ACCESS: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV; break;
        default:
            std::fprintf(stderr, "createPipelineLayout refused: root descriptor %u has kind %u.\n", d,
                         unsigned(rootDescriptor.type));
            return false;
        }
        parameter.Descriptor.ShaderRegister = rootDescriptor.shaderRegister;
        parameter.Descriptor.RegisterSpace = rootDescriptor.registerSpace;
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        // The size before the push is the index the parameter is about to get.
        result.rootDescriptors.push_back({uint32_t(rootParameters.size()), rootDescriptor.type});
        rootParameters.push_back(parameter);
    }
    result.parameterCount = uint32_t(rootParameters.size());

    rootDesc = {};
    rootDesc.NumParameters = UINT(rootParameters.size());
    // Addresses are taken here, once no array grows any more.
    rootDesc.pParameters = rootParameters.data();
    rootDesc.NumStaticSamplers = UINT(samplers.size());
    rootDesc.pStaticSamplers = samplers.data();
    rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    if (desc.isLocal) {
        rootDesc.Flags |= D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE;
    }
    if (desc.allowInputLayout) {
        rootDesc.Flags |= D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    }
    return true;
}

} // namespace rhi
