// Raster pipelines and the switches of a description.
#include "ro64/shaders/raster_pipeline.h"

#include "ro64/common/gpu/render_target_formats.h"

namespace RO64 {

namespace {

// Turns the packed mode words of a shader description into a few switches, and those switches into
// a graphics pipeline. rasterSwitchesFor decodes omH, omL and the flags, with the blender's fields
// read by the helpers below. Its result either shrinks to a variant number or goes, inside a
// RasterPipelineSetup, to createRasterPipeline, which derives the cull, depth and blend state from
// it. Since both paths start from the same switches, a new rule for a mode bit belongs in
// rasterSwitchesFor.
constexpr uint32_t CycleTwo = 1;
constexpr uint32_t CycleCopy = 2;
constexpr uint32_t CycleFill = 3;
constexpr uint32_t BlendInputFramebuffer = 1;
constexpr uint32_t BlendWeightZero = 3;

// `position` is the field's lowest bit, and `count` must stay below 32 for the shift to be
// defined. For example, bits(0x00200000, 20, 2) shifts bit 21 down to bit 1 and gives 2, which is
// CycleCopy.
uint32_t bits(uint32_t word, uint32_t position, uint32_t count) {
    return (word >> position) & ((1u << count) - 1u);
}

// Whether a blender cycle weighs the framebuffer: P or M is the framebuffer colour with a weight
// that is not zero. `shift` is 0 for the first cycle's fields and 2 for the second's.
bool cycleReadsFramebuffer(uint32_t omL, uint32_t shift) {
    // With shift 0 the fields P, A, M and B start at bits 30, 26, 22 and 18; with shift 2 they
    // start at 28, 24, 20 and 16. A weighs P and B weighs M.
    const uint32_t p = bits(omL, 30 - shift, 2);
    const uint32_t a = bits(omL, 26 - shift, 2);
    const uint32_t m = bits(omL, 22 - shift, 2);
    const uint32_t b = bits(omL, 18 - shift, 2);
    return (p == BlendInputFramebuffer && a != BlendWeightZero) || (m == BlendInputFramebuffer && b != BlendWeightZero);
}

bool blends(const ShaderDescription& description) {
    const uint32_t cycle = bits(description.omH, 20, 2);
    // These modes leave before omL is looked at, so stale blender bits there cannot switch
    // blending on.
    if (cycle == CycleCopy || cycle == CycleFill) {
        return false;
    }
    const uint32_t omL = description.omL;
    const bool forceBlend = (omL & (1u << 14)) != 0;
    if (cycle == CycleTwo) {
        // The second cycle's P passes through without force blend and is weighed with it.
        const bool second = forceBlend ? cycleReadsFramebuffer(omL, 2) : bits(omL, 28, 2) == BlendInputFramebuffer;
        // In two-cycle mode the first cycle is judged by its weights whether or not force blend is
        // set; only the second cycle's test depends on it.
        return second || cycleReadsFramebuffer(omL, 0);
    }
    // With one cycle and no force blend only P counts: omL 0x40000000 has 1 in bits 30 and 31, so
    // it blends whatever A holds.
    return forceBlend ? cycleReadsFramebuffer(omL, 0) : bits(omL, 30, 2) == BlendInputFramebuffer;
}

} // namespace

RasterSwitches rasterSwitchesFor(const ShaderDescription& description) {
    const bool copy = bits(description.omH, 20, 2) == CycleCopy;
    const uint32_t coverageDestination = bits(description.omL, 8, 2);
    RasterSwitches switches;
    switches.blend = blends(description);
    switches.culling = !copy && (description.flags & RenderFlag::CullFront) != 0;
    switches.noDepthClip = (description.flags & RenderFlag::NoDepthClip) != 0;
    // Decal depth draws over what is there: the framebuffer renderer gives it read-only depth.
    switches.depthTest = !copy && (description.omL & (1u << 4)) != 0 && bits(description.omL, 10, 2) != 3;
    // Unlike the test, the write does not depend on the depth mode in bits 10 and 11, so a draw
    // may write depth without testing it.
    switches.depthWrite = !copy && (description.omL & (1u << 5)) != 0;
    switches.coverageAlpha = coverageDestination == 1 || coverageDestination == 3;
    switches.highColorFormat = (description.flags & RenderFlag::HighColorFormat) != 0;
    return switches;
}

// Blending, culling, depth clip and colour format do not enter the number. Test and write without
// coverage give 1 + 2 = 3; all three switches give 7.
uint32_t ubershaderVariantFor(const ShaderDescription& description) {
    const RasterSwitches switches = rasterSwitchesFor(description);
    return ubershaderVariant(switches.depthTest, switches.depthWrite, switches.coverageAlpha);
}

// The second number is the stride in bytes: 16 for four floats, 8 for two. It must change together
// with the element formats in setRasterVertexInput.
const std::array<rhi::RenderInputSlot, 3> RasterInputSlots = {{
    {0, 16, rhi::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, rhi::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, rhi::RenderInputSlotClassification::PER_VERTEX_DATA},
}};

void setRasterVertexInput(rhi::RenderGraphicsPipelineDesc& desc) {
    // The description receives only pointers, so the elements are static; a plain local array
    // would be gone before the pipeline is created.
    static const rhi::RenderInputElement elements[] = {
        {"POSITION", 0, 0, rhi::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
        {"TEXCOORD", 0, 1, rhi::RenderFormat::R32G32_FLOAT, 1, 0},
        {"COLOR", 0, 2, rhi::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
    };
    desc.inputSlots = RasterInputSlots.data();
    desc.inputSlotsCount = 3;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
}

std::unique_ptr<rhi::RenderPipeline> createRasterPipeline(const RasterPipelineSetup& setup) {
    const RasterSwitches& switches = setup.switches;
    rhi::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = setup.pipelineLayout;
    desc.vertexShader = setup.vertexShader;
    desc.pixelShader = setup.pixelShader;
    desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
    setRasterVertexInput(desc);
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = renderTargetColorFormat(switches.highColorFormat);
    desc.depthTargetFormat = renderTargetDepthFormat();
    desc.cullMode = switches.culling ? rhi::RenderCullMode::FRONT : rhi::RenderCullMode::NONE;
    desc.depthClipEnabled = !switches.noDepthClip;
    // Depth writes need the depth stage enabled, so a draw that writes without testing turns it on
    // and passes every pixel with ALWAYS.
    desc.depthEnabled = switches.depthTest || switches.depthWrite;
    desc.depthFunction =
        switches.depthTest ? rhi::RenderComparisonFunction::LESS : rhi::RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = switches.depthWrite;

    rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // The starting state replaces the target's colour and alpha; the two switches below then
    // change separate factors, so they can be combined freely.
    blend.blendEnabled = false;
    blend.srcBlend = rhi::RenderBlend::ONE;
    blend.dstBlend = rhi::RenderBlend::ZERO;
    blend.blendOp = rhi::RenderBlendOperation::ADD;
    blend.srcBlendAlpha = rhi::RenderBlend::ONE;
    blend.dstBlendAlpha = rhi::RenderBlend::ZERO;
    blend.blendOpAlpha = rhi::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = rhi::RenderColorWriteEnable::ALL;
    if (switches.blend) {
        blend.blendEnabled = true;
        // The weight is the alpha of the pixel shader's second output: at 0.25 the result is a
        // quarter of the new colour and three quarters of the target's. The alpha factors stay at
        // ONE and ZERO, so alpha is still replaced.
        blend.srcBlend = rhi::RenderBlend::SRC1_ALPHA;
        blend.dstBlend = rhi::RenderBlend::INV_SRC1_ALPHA;
    }
    if (switches.coverageAlpha) {
        // Adding up alpha needs blending enabled even when colour does not blend; the colour
        // factors are then still ONE and ZERO, so colour is replaced. Alpha 0.25 over 0.5 leaves
        // 0.75.
        blend.blendEnabled = true;
        blend.dstBlendAlpha = rhi::RenderBlend::ONE;
    }
    desc.multisampling = setup.multisampling;
    desc.specConstants = setup.specConstants.empty() ? nullptr : setup.specConstants.data();
    desc.specConstantsCount = uint32_t(setup.specConstants.size());
    return setup.device->createGraphicsPipeline(desc);
}

} // namespace RO64
