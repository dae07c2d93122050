/*
 * Checks a pipeline description and then copies it field by field into one native state
 * description, keeping the matching draw topology beside it. The three refusals run before any
 * member is written, so a refused build leaves the results of the previous one in place. The
 * finished description holds pointers: to this builder's input element array, and to the root
 * signature, shader code and semantic names supplied from outside. All of them must outlive the
 * creation of the pipeline, and the next accepted build overwrites the array.
 */
#include "rhi/d3d12/graphics_pipeline_builder.h"

#include <cstdio>

#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_shader.h"

namespace rhi {

// An absent shader gives empty bytecode, which Direct3D 12 reads as a stage not in use. The
// downcast is unchecked: the shader has to be one of this backend's D3D12Shader objects.
static D3D12_SHADER_BYTECODE bytecodeOf(const RenderShader* shader) {
    return shader != nullptr ? static_cast<const D3D12Shader*>(shader)->nativeBytecode() : D3D12_SHADER_BYTECODE{};
}

static D3D12_DEPTH_STENCILOP_DESC toStencilFace(const RenderStencilFaceDesc& face) {
    D3D12_DEPTH_STENCILOP_DESC result = {};
    result.StencilFailOp = toD3D12StencilOp(face.failOp);
    result.StencilDepthFailOp = toD3D12StencilOp(face.depthFailOp);
    result.StencilPassOp = toD3D12StencilOp(face.passOp);
    result.StencilFunc = toD3D12ComparisonFunc(face.compareFunction);
    return result;
}

// Returns false so that a check can report and leave in one statement; ten render targets print
// "render targets past eight: 10."
static bool refuse(const char* reason, uint32_t value) {
    std::fprintf(stderr, "createGraphicsPipeline refused: %s %u.\n", reason, value);
    return false;
}

bool GraphicsPipelineBuilder::build(const RenderGraphicsPipelineDesc& desc, ID3D12RootSignature* rootSignature) {
    // Held in a local until the checks are over, because stateDesc is cleared after them; the
    // rasterizer state takes it further down.
    D3D12_CULL_MODE cullMode;
    switch (desc.cullMode) {
    case RenderCullMode::NONE: cullMode = D3D12_CULL_MODE_NONE; break;
    case RenderCullMode::FRONT: cullMode = D3D12_CULL_MODE_FRONT; break;
    case RenderCullMode::BACK: cullMode = D3D12_CULL_MODE_BACK; break;
    default: return refuse("Direct3D 12 has no cull mode", uint32_t(desc.cullMode));
    }
    // Direct3D 12 draws no fans; a pipeline that cannot draw is refused when it is made
    // rather than at every draw.
    if (desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_FAN) {
        return refuse("Direct3D 12 has no topology", uint32_t(desc.primitiveTopology));
    }
    // The loop below indexes RenderTarget and RTVFormats, which have eight entries each, by this
    // count, so a larger one would write past them.
    if (desc.renderTargetCount > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT) {
        return refuse("render targets past eight:", desc.renderTargetCount);
    }

    // Zeroing drops everything from an earlier build and leaves the fields not set below, such as
    // the hull and domain shaders and stream output, switched off.
    stateDesc = {};
    stateDesc.pRootSignature = rootSignature;
    stateDesc.VS = bytecodeOf(desc.vertexShader);
    stateDesc.GS = bytecodeOf(desc.geometryShader);
    stateDesc.PS = bytecodeOf(desc.pixelShader);

    stateDesc.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    stateDesc.BlendState.IndependentBlendEnable = FALSE;
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& target = stateDesc.BlendState.RenderTarget[i];
        target.BlendEnable = blend.blendEnabled;
        target.LogicOpEnable = desc.logicOpEnabled;
        target.SrcBlend = toD3D12Blend(blend.srcBlend);
        target.DestBlend = toD3D12Blend(blend.dstBlend);
        target.BlendOp = toD3D12BlendOp(blend.blendOp);
        target.SrcBlendAlpha = toD3D12Blend(blend.srcBlendAlpha);
        target.DestBlendAlpha = toD3D12Blend(blend.dstBlendAlpha);
        target.BlendOpAlpha = toD3D12BlendOp(blend.blendOpAlpha);
        target.LogicOp = toD3D12LogicOp(desc.logicOp);
        target.RenderTargetWriteMask = blend.renderTargetWriteMask;
        stateDesc.RTVFormats[i] = DXGI_FORMAT(toDXGIFormat(desc.renderTargetFormat[i]));
    }
    stateDesc.NumRenderTargets = desc.renderTargetCount;
    stateDesc.SampleMask = 0xFFFFFFFFu;

    D3D12_RASTERIZER_DESC& rasterizer = stateDesc.RasterizerState;
    rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
    rasterizer.CullMode = cullMode;
    rasterizer.FrontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    rasterizer.DepthBias = desc.depthBias;
    rasterizer.DepthBiasClamp = desc.depthBiasClamp;
    rasterizer.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    rasterizer.DepthClipEnable = desc.depthClipEnabled;

    D3D12_DEPTH_STENCIL_DESC& depthStencil = stateDesc.DepthStencilState;
    depthStencil.DepthEnable = desc.depthEnabled;
    depthStencil.DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depthStencil.DepthFunc = toD3D12ComparisonFunc(desc.depthFunction);
    depthStencil.StencilEnable = desc.stencilEnabled;
    // Direct3D 12 stencil masks are 8 bits wide; the cast keeps the low byte, so 0x1FF would
    // become 0xFF.
    depthStencil.StencilReadMask = UINT8(desc.stencilReadMask);
    depthStencil.StencilWriteMask = UINT8(desc.stencilWriteMask);
    depthStencil.FrontFace = toStencilFace(desc.stencilFrontFace);
    depthStencil.BackFace = toStencilFace(desc.stencilBackFace);

    inputElements.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC native = {};
        native.SemanticName = element.semanticName;
        native.SemanticIndex = element.semanticIndex;
        native.Format = DXGI_FORMAT(toDXGIFormat(element.format));
        native.InputSlot = element.slotIndex;
        native.AlignedByteOffset = element.alignedByteOffset;
        native.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        // An element takes its step class from the slot it reads: with slot 1 declared per
        // instance, an element on slot 1 advances once per instance. An element whose slot is not
        // listed stays per vertex, with the step rate of 0 that Direct3D 12 requires there.
        for (uint32_t s = 0; s < desc.inputSlotsCount; s++) {
            if (desc.inputSlots[s].index == element.slotIndex &&
                desc.inputSlots[s].classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                native.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
                native.InstanceDataStepRate = 1;
            }
        }
        inputElements.push_back(native);
    }
    // The array's size and address are taken after the last push_back, since growth may move it.
    stateDesc.InputLayout.NumElements = UINT(inputElements.size());
    stateDesc.InputLayout.pInputElementDescs = inputElements.data();

    // The pipeline state knows just the class of primitive, while the draw topology also tells
    // lists from strips, so both are set together: a line strip gives type LINE and topology
    // LINESTRIP.
    switch (desc.primitiveTopology) {
    case RenderPrimitiveTopology::POINT_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
        break;
    case RenderPrimitiveTopology::LINE_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
        break;
    case RenderPrimitiveTopology::LINE_STRIP:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_LINESTRIP;
        // Index 0xFFFF ends the strip and starts a new one; the list cases keep the zeroed value,
        // which disables the cut.
        stateDesc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF;
        break;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        break;
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        stateDesc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF;
        break;
    default:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
        drawTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        break;
    }
    // An UNKNOWN format means no depth target and stays UNKNOWN; others go through the
    // depth-specific mapping instead of toDXGIFormat.
    stateDesc.DSVFormat = desc.depthTargetFormat != RenderFormat::UNKNOWN ? toDepthTargetFormat(desc.depthTargetFormat)
                                                                          : DXGI_FORMAT_UNKNOWN;
    stateDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    stateDesc.SampleDesc.Quality = 0;
    return true;
}

} // namespace rhi
