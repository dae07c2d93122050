/*
 * Turns compute, graphics and ray tracing descriptions into Vulkan pipeline objects. A
 * VulkanDevice factory at the end builds the matching class, whose constructor translates the
 * description into create-info structures and stores the handle in vk. A constructor that fails
 * leaves vk null, and the factory turns that into a null result. The create-info structures only
 * point at vectors and locals, so these must stay alive and unmoved until the vkCreate call
 * returns. The graphics class also owns the render pass it was built against, and the ray tracing
 * class records which shader group each program name stands for.
 */
#include "rhi/vulkan/vulkan_pipeline.h"

#include <vector>

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"
#include "rhi/vulkan/vulkan_pipeline_layout.h"
#include "rhi/vulkan/vulkan_shader.h"

namespace rhi {

namespace {

// A specialization record for n constants: constant ids from the list, 4 bytes each.
struct Specialization {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    // Points into the two vectors above, so the object has to outlive the vkCreate call that
    // receives get().
    VkSpecializationInfo info = {};

    Specialization(const RenderSpecConstant* constants, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            // With two constants of ids 7 and 9, id 7 reads the data at byte 0 and id 9 at byte 4,
            // and dataSize below becomes 8.
            entries.push_back({constants[i].index, 4 * i, 4});
            data.push_back(constants[i].value);
        }
        // The pointers are taken after the loop because push_back may move a vector's storage,
        // which would leave an earlier data() pointer dangling.
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * sizeof(uint32_t);
        info.pData = data.data();
    }
    // With no constants the stage receives a null pointer, which Vulkan reads as no
    // specialization, so callers need not treat a zero count separately.
    const VkSpecializationInfo* get() const { return entries.empty() ? nullptr : &info; }
};

// The shader must be non-null and really be a VulkanShader, since the cast is unchecked and its
// module is read at once. Entry name and specialization are kept as pointers, so both must live
// until the pipeline has been created.
VkPipelineShaderStageCreateInfo stageInfo(VkShaderStageFlagBits stage, const RenderShader* shader, const char* entry,
                                          const VkSpecializationInfo* specialization) {
    VkPipelineShaderStageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage;
    info.module = static_cast<const VulkanShader*>(shader)->vk;
    info.pName = entry;
    info.pSpecializationInfo = specialization;
    return info;
}

VkPipelineLayout layoutHandle(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

// A topology outside the switch becomes VulkanInvalidEnum instead of silently turning into some
// other valid topology; the other enum mappings here follow the same rule.
VkPrimitiveTopology toVkTopology(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case RenderPrimitiveTopology::LINE_LIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case RenderPrimitiveTopology::LINE_STRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_LIST: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case RenderPrimitiveTopology::TRIANGLE_STRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_FAN: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    default: return VkPrimitiveTopology(VulkanInvalidEnum);
    }
}

VkCullModeFlags toVkCullMode(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE: return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT: return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK: return VK_CULL_MODE_BACK_BIT;
    default: return VulkanInvalidEnum;
    }
}

// Relies on the stencil operations being numbered 1 to 8 in Vulkan's own order, which starts at 0:
// value 1 becomes 0 (VK_STENCIL_OP_KEEP) and 8 becomes 7 (VK_STENCIL_OP_DECREMENT_AND_WRAP). Zero
// and values above 8 are unmapped. Reordering either range would change results without a compile
// error.
VkStencilOp toVkStencilOp(RenderStencilOp op) {
    const uint32_t value = uint32_t(op);
    return value >= 1 && value <= 8 ? VkStencilOp(value - 1) : VkStencilOp(VulkanInvalidEnum);
}

// Serves both the colour and the alpha factors of a target. The SRC1 values refer to a second
// colour output of the fragment shader and need the device's dual source blending feature.
VkBlendFactor toVkBlendFactor(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO: return VK_BLEND_FACTOR_ZERO;
    case RenderBlend::ONE: return VK_BLEND_FACTOR_ONE;
    case RenderBlend::SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case RenderBlend::INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case RenderBlend::SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case RenderBlend::BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case RenderBlend::INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case RenderBlend::SRC1_COLOR: return VK_BLEND_FACTOR_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default: return VkBlendFactor(VulkanInvalidEnum);
    }
}

// Uses the same shift by one as toVkStencilOp: 1 becomes VK_BLEND_OP_ADD (0) and 5 becomes
// VK_BLEND_OP_MAX (4), so the order of RenderBlendOperation has to follow Vulkan's.
VkBlendOp toVkBlendOp(RenderBlendOperation op) {
    const uint32_t value = uint32_t(op);
    return value >= 1 && value <= 5 ? VkBlendOp(value - 1) : VkBlendOp(VulkanInvalidEnum);
}

VkLogicOp toVkLogicOp(RenderLogicOperation op) {
    switch (op) {
    case RenderLogicOperation::CLEAR: return VK_LOGIC_OP_CLEAR;
    case RenderLogicOperation::SET: return VK_LOGIC_OP_SET;
    case RenderLogicOperation::COPY: return VK_LOGIC_OP_COPY;
    case RenderLogicOperation::COPY_INVERTED: return VK_LOGIC_OP_COPY_INVERTED;
    case RenderLogicOperation::NOOP: return VK_LOGIC_OP_NO_OP;
    case RenderLogicOperation::INVERT: return VK_LOGIC_OP_INVERT;
    case RenderLogicOperation::AND: return VK_LOGIC_OP_AND;
    case RenderLogicOperation::NAND: return VK_LOGIC_OP_NAND;
    case RenderLogicOperation::OR: return VK_LOGIC_OP_OR;
    case RenderLogicOperation::NOR: return VK_LOGIC_OP_NOR;
    case RenderLogicOperation::XOR: return VK_LOGIC_OP_XOR;
    case RenderLogicOperation::EQUIV: return VK_LOGIC_OP_EQUIVALENT;
    case RenderLogicOperation::AND_REVERSE: return VK_LOGIC_OP_AND_REVERSE;
    case RenderLogicOperation::AND_INVERTED: return VK_LOGIC_OP_AND_INVERTED;
    case RenderLogicOperation::OR_REVERSE: return VK_LOGIC_OP_OR_REVERSE;
    case RenderLogicOperation::OR_INVERTED: return VK_LOGIC_OP_OR_INVERTED;
    default: return VkLogicOp(VulkanInvalidEnum);
    }
}

// Operations and comparison come from the face, while masks and reference come from the pipeline
// description, so front and back always share them. None of these is in the dynamic state list,
// which fixes them at creation.
VkStencilOpState toVkStencilState(const RenderStencilFaceDesc& face, const RenderGraphicsPipelineDesc& desc) {
    VkStencilOpState state = {};
    state.passOp = toVkStencilOp(face.passOp);
    state.failOp = toVkStencilOp(face.failOp);
    state.depthFailOp = toVkStencilOp(face.depthFailOp);
    state.compareOp = toVkCompareOp(face.compareFunction);
    state.compareMask = desc.stencilReadMask;
    state.writeMask = desc.stencilWriteMask;
    state.reference = desc.stencilReference;
    return state;
}

} // namespace

// The device is kept as a plain pointer and used again on destruction, so it must outlive the
// pipeline.
VulkanPipeline::VulkanPipeline(VulkanDevice* owner, RenderPipelineType pipelineType)
    : device(owner), type(pipelineType) {}

// Also runs for objects whose constructor gave up early, hence the null test.
VulkanPipeline::~VulkanPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

void VulkanPipeline::setName(const std::string&) const {}

// Answers 0 for any name; only the ray tracing class below keeps a name table of its own.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const {
    return RenderPipelineProgram{0};
}

// Refuses a missing shader or layout before anything is dereferenced. The early return leaves vk
// untouched, so vk has to start out null for createComputePipeline to see the failure.
VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* owner, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::COMPUTE) {
    if (desc.computeShader == nullptr || desc.pipelineLayout == nullptr) {
        printRefused("createComputePipeline", desc.computeShader == nullptr ? "no compute shader" : "no pipeline layout");
        return;
    }
    // Kept as a named local so that the pointer from get() is still valid when
    // vkCreateComputePipelines reads it.
    const Specialization specialization(desc.specConstants, desc.specConstantsCount);
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    VkComputePipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = stageInfo(VK_SHADER_STAGE_COMPUTE_BIT, shader, shader->entryPointName.c_str(), specialization.get());
    info.layout = layoutHandle(desc.pipelineLayout);
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateComputePipelines", result);
        // Resets the handle so that the destructor and the factory can rely on null meaning that
        // there is no pipeline.
        vk = VK_NULL_HANDLE;
    }
}

// Works in three stages: it fills the fixed-function state structures, builds a render pass that
// matches the target formats, then creates the pipeline against that pass. Only the vertex shader
// and the layout are mandatory; a pipeline without a pixel shader is accepted, as depth-only
// drawing needs.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* owner, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::GRAPHICS) {
    if (desc.vertexShader == nullptr || desc.pipelineLayout == nullptr) {
        printRefused("createGraphicsPipeline", desc.vertexShader == nullptr ? "no vertex shader" : "no pipeline layout");
        return;
    }
    const Specialization specialization(desc.specConstants, desc.specConstantsCount);

    // The scratch vectors are bound by reference and filled without being cleared here, so they
    // are expected to arrive empty. Each one used in this constructor has its own type and number
    // and stays in use until vkCreateGraphicsPipelines has read it.
    std::vector<VkPipelineShaderStageCreateInfo>& stages = scratchVector<VkPipelineShaderStageCreateInfo, 30>();
    const std::pair<VkShaderStageFlagBits, const RenderShader*> shaders[] = {
        {VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader},
        {VK_SHADER_STAGE_GEOMETRY_BIT, desc.geometryShader},
        {VK_SHADER_STAGE_FRAGMENT_BIT, desc.pixelShader},
    };
    // Absent stages are skipped, so stageCount is between 1 and 3. The stages present share one
    // specialization record; Vulkan ignores an entry whose constant id a given shader does not
    // declare.
    for (const auto& [stage, shader] : shaders) {
        if (shader != nullptr) {
            stages.push_back(stageInfo(stage, shader, static_cast<const VulkanShader*>(shader)->entryPointName.c_str(),
                                       specialization.get()));
        }
    }

    std::vector<VkVertexInputBindingDescription>& bindings = scratchVector<VkVertexInputBindingDescription, 31>();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        VkVertexInputRate rate = VkVertexInputRate(VulkanInvalidEnum);
        if (slot.classification == RenderInputSlotClassification::PER_VERTEX_DATA) rate = VK_VERTEX_INPUT_RATE_VERTEX;
        if (slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
            rate = VK_VERTEX_INPUT_RATE_INSTANCE;
        }
        // The binding number is the slot's own index, not its position in the array. A slot with
        // index 3 stored first becomes binding 3, and the elements below reach it through
        // slotIndex 3.
        bindings.push_back({slot.index, slot.stride, rate});
    }
    std::vector<VkVertexInputAttributeDescription>& attributes =
        scratchVector<VkVertexInputAttributeDescription, 32>();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back({element.location, element.slotIndex, toVkFormat(element.format),
                              element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = toVkTopology(desc.primitiveTopology);
    // Only strips get primitive restart, where the highest index value ends one strip and begins
    // the next. For lists that value would be an ordinary index.
    inputAssembly.primitiveRestartEnable = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                           desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;

    // One viewport and scissor per colour target, so three targets give 3. With no colour target,
    // a depth target still needs one viewport to draw through, which gives 1.
    uint32_t viewportCount = desc.renderTargetCount;
    if (viewportCount == 0) {
        viewportCount = desc.depthTargetFormat != RenderFormat::UNKNOWN ? 1 : 0;
    }
    VkPipelineViewportStateCreateInfo viewportState = {};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = viewportCount;
    viewportState.scissorCount = viewportCount;

    VkPipelineRasterizationStateCreateInfo rasterization = {};
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // Vulkan expresses this the other way round: enabling depth clamp turns off clipping against
    // the near and far planes, so the flag is inverted.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toVkCullMode(desc.cullMode);
    rasterization.frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                   : VK_FRONT_FACE_CLOCKWISE;
    // The width must be set because it is not dynamic here; a value other than 1.0 would need the
    // wideLines feature.
    rasterization.lineWidth = 1.0f;
    // With dynamic bias the three factors stay zero, because the values recorded in the command
    // buffer replace them. Otherwise bias is switched on as soon as one static value is nonzero.
    if (desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasEnable = VK_TRUE;
    } else if (desc.depthBias != 0 || desc.depthBiasClamp != 0.0f || desc.slopeScaledDepthBias != 0.0f) {
        rasterization.depthBiasEnable = VK_TRUE;
        rasterization.depthBiasConstantFactor = float(desc.depthBias);
        rasterization.depthBiasClamp = desc.depthBiasClamp;
        rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    VkPipelineMultisampleStateCreateInfo multisample = {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // The cast works because Vulkan's sample count bits equal the counts themselves: 4 samples is
    // VK_SAMPLE_COUNT_4_BIT, which is 4. The count therefore has to be a power of two, and 0 is
    // not a valid value.
    multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    std::vector<VkSampleLocationEXT>& locations = scratchVector<VkSampleLocationEXT, 33>();
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations = {};
    sampleLocations.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT;
    // Custom locations are dropped without a message when the device lacks the capability, and the
    // standard sample pattern applies.
    if (desc.multisampling.sampleLocationsEnabled && device->capabilities.sampleLocations) {
        const float low = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float high = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        for (uint32_t i = 0; i < desc.multisampling.sampleCount && i < 16; i++) {
            const RenderSampleLocation& location = desc.multisampling.sampleLocations[i];
            // Maps -8 to the low end of the device's coordinate range and 7 to the high end, in 15
            // equal steps. With a range of 0 to 0.9375, a coordinate of 0 gives 8 * 0.9375 / 15 +
            // 0 = 0.5, the pixel centre.
            locations.push_back({(float(location.x) + 8.0f) * (high - low) / 15.0f + low,
                                 (float(location.y) + 8.0f) * (high - low) / 15.0f + low});
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = multisample.rasterizationSamples;
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = uint32_t(locations.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = locations.data();
        multisample.pNext = &sampleLocations;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVkCompareOp(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    depthStencil.front = toVkStencilState(desc.stencilFrontFace, desc);
    depthStencil.back = toVkStencilState(desc.stencilBackFace, desc);

    std::vector<VkPipelineColorBlendAttachmentState>& blendStates =
        scratchVector<VkPipelineColorBlendAttachmentState, 34>();
    // The same cap limits the blend states here and the colour formats further down. Both counts
    // must agree, since Vulkan requires the blend attachment count to equal the subpass's colour
    // attachment count; 10 requested targets give 8 in both places.
    const uint32_t targetCount = desc.renderTargetCount < 8 ? desc.renderTargetCount : 8;
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state = {};
        state.blendEnable = blend.blendEnabled;
        // Factors and operations of a target without blending are not used; they stay at
        // valid neutral values then.
        state.srcColorBlendFactor = blend.blendEnabled ? toVkBlendFactor(blend.srcBlend) : VK_BLEND_FACTOR_ONE;
        state.dstColorBlendFactor = blend.blendEnabled ? toVkBlendFactor(blend.dstBlend) : VK_BLEND_FACTOR_ZERO;
        state.colorBlendOp = blend.blendEnabled ? toVkBlendOp(blend.blendOp) : VK_BLEND_OP_ADD;
        state.srcAlphaBlendFactor = blend.blendEnabled ? toVkBlendFactor(blend.srcBlendAlpha) : VK_BLEND_FACTOR_ONE;
        state.dstAlphaBlendFactor = blend.blendEnabled ? toVkBlendFactor(blend.dstBlendAlpha) : VK_BLEND_FACTOR_ZERO;
        state.alphaBlendOp = blend.blendEnabled ? toVkBlendOp(blend.blendOpAlpha) : VK_BLEND_OP_ADD;
        // Copied bit for bit, so the mask must use Vulkan's layout: red 1, green 2, blue 4, alpha
        // 8.
        state.colorWriteMask = blend.renderTargetWriteMask;
        blendStates.push_back(state);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = desc.logicOpEnabled ? toVkLogicOp(desc.logicOp) : VK_LOGIC_OP_NO_OP;
    colorBlend.attachmentCount = uint32_t(blendStates.size());
    colorBlend.pAttachments = blendStates.data();

    // Viewport and scissor are dynamic, which is why viewportState carries only counts and no
    // rectangles. Command buffers must set them before drawing, and the depth bias too when it is
    // listed.
    std::vector<VkDynamicState>& dynamicStates = scratchVector<VkDynamicState, 35>();
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamicState = {};
    dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicState.dynamicStateCount = uint32_t(dynamicStates.size());
    dynamicState.pDynamicStates = dynamicStates.data();

    std::vector<VkFormat>& colorFormats = scratchVector<VkFormat, 36>();
    for (uint32_t i = 0; i < targetCount; i++) {
        colorFormats.push_back(toVkFormat(desc.renderTargetFormat[i]));
    }
    // The pass is built from the pipeline's own formats and sample count. A render pass used to
    // draw with this pipeline must be compatible with it, so these have to match there as well.
    renderPass = createRenderPass(device, colorFormats.data(), uint32_t(colorFormats.size()),
                                  toVkFormat(desc.depthTargetFormat),
                                  VkSampleCountFlagBits(desc.multisampling.sampleCount));
    // createRenderPass has already printed the error, and vk is still null, so the factory reports
    // the failure.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = uint32_t(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamicState;
    info.layout = layoutHandle(desc.pipelineLayout);
    info.renderPass = renderPass;
    info.subpass = 0;
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateGraphicsPipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

// Destroys the pipeline itself and clears vk, because the base destructor runs next and would
// otherwise destroy the same handle a second time. The render pass is released even if pipeline
// creation failed after it had been made.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

// Builds a pass with one subpass: colour attachments first, then depth if the format is defined.
// Initial and final layouts are the same, so the pass performs no layout change and images must
// already be in the attachment layouts when it begins. Returns a null handle after printing an
// error; the caller owns the result and has to store it.
VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                      uint32_t colorFormatsCount, VkFormat depthFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    std::vector<VkAttachmentDescription>& attachments = scratchVector<VkAttachmentDescription, 40>();
    std::vector<VkAttachmentReference>& colorReferences = scratchVector<VkAttachmentReference, 40>();
    for (uint32_t i = 0; i < colorFormatsCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorFormats[i];
        attachment.samples = sampleCount;
        // Load and store keep what is already in the image, so nothing is cleared by starting this
        // pass.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The index is read before the push, so it names the attachment about to be added. With
        // two colour formats the references are 0 and 1, and depth becomes attachment 2.
        colorReferences.push_back({uint32_t(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(attachment);
    }
    // Declared outside the block because the subpass keeps a pointer to it until
    // vkCreateRenderPass runs.
    VkAttachmentReference depthReference = {};
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    subpass.pDepthStencilAttachment = depthFormat != VK_FORMAT_UNDEFINED ? &depthReference : nullptr;
    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = uint32_t(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device->vk, &info, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Symbols become shader stages first, and hit groups then combine those stages by name, so the
// symbol loop has to finish before the hit group loop. Both loops append to one group list, and a
// program's number is its position there.
VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* owner, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(owner, RenderPipelineType::RAYTRACING) {
    if (desc.pipelineLayout == nullptr) {
        printRefused("createRaytracingPipeline", "no pipeline layout");
        return;
    }
    // Checks the libraries up front, because stageInfo reads the module through the shader pointer
    // without a test.
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        if (desc.libraries[l].shader == nullptr) {
            printRefused("createRaytracingPipeline", "library %u has no shader", l);
            return;
        }
    }
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // Held by pointer because stages store the address of the info inside each record; a vector of
    // plain objects would move them as it grows.
    std::vector<std::unique_ptr<Specialization>> specializations;
    std::unordered_map<std::string, uint32_t> stageByName;
    // A group for a single stage that is not part of a hit group; the hit slots must be marked
    // unused explicitly, since 0 would mean stage 0.
    auto generalGroup = [](uint32_t stage) {
        VkRayTracingShaderGroupCreateInfoKHR group = {};
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = stage;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            VkShaderStageFlagBits stage = VkShaderStageFlagBits(VulkanInvalidEnum);
            switch (symbol.type) {
            case RenderRaytracingPipelineLibrarySymbolType::RAYGEN: stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR; break;
            case RenderRaytracingPipelineLibrarySymbolType::MISS: stage = VK_SHADER_STAGE_MISS_BIT_KHR; break;
            case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
                stage = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
                break;
            case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT: stage = VK_SHADER_STAGE_ANY_HIT_BIT_KHR; break;
            case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
                stage = VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
                break;
            case RenderRaytracingPipelineLibrarySymbolType::CALLABLE: stage = VK_SHADER_STAGE_CALLABLE_BIT_KHR; break;
            default: break;
            }
            specializations.push_back(std::make_unique<Specialization>(symbol.specConstants, symbol.specConstantsCount));
            const uint32_t stageIndex = uint32_t(stages.size());
            stages.push_back(stageInfo(stage, library.shader, symbol.importName, specializations.back()->get()));
            // The shader module is entered by the import name, while lookups use the export name
            // if there is one. A repeated name replaces the earlier map entry.
            const std::string name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            stageByName[name] = stageIndex;
            // Callable programs get a group as well, so that binding tables can name them.
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::CALLABLE) {
                // The number is taken before the group is added. For raygen, closest hit and miss
                // symbols in that order, the stages are 0, 1 and 2, but raygen is group 0 and miss
                // is group 1; a hit group added later is group 2 and refers to stage 1.
                nameProgramMap[name] = RenderPipelineProgram{uint32_t(groups.size())};
                groups.push_back(generalGroup(stageIndex));
            }
        }
    }
    // A null name and a name that matches no symbol both give the unused marker, so a misspelt
    // shader name in a hit group raises no message here.
    auto stageOf = [&](const char* name) {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto it = stageByName.find(name);
        return it != stageByName.end() ? it->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group = {};
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        nameProgramMap[hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : ""] =
            RenderPipelineProgram{uint32_t(groups.size())};
        groups.push_back(group);
    }
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    VkRayTracingPipelineCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    info.stageCount = uint32_t(stages.size());
    info.pStages = stages.data();
    info.groupCount = uint32_t(groups.size());
    info.pGroups = groups.data();
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = layout != nullptr ? layout->vk : VK_NULL_HANDLE;
    // Set before creation is attempted, so both counts describe the request even if the call below
    // fails.
    groupCount = uint32_t(groups.size());
    descriptorSetCount = layout != nullptr ? uint32_t(layout->descriptorSetLayouts.size()) : 0;
    // Without the ray tracing capability the extension function is not called at all; the
    // substituted error code sends this case through the same failure path as a driver error.
    const VkResult result =
        device->capabilities.raytracing
            ? vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info, nullptr, &vk)
            : VK_ERROR_FEATURE_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
    }
}

// An unknown name gives program 0, which is also the number of the first group, so the result
// alone does not tell whether the name exists.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    return it != nameProgramMap.end() ? it->second : RenderPipelineProgram{0};
}

// On failure the half-built object is destroyed on return and the caller gets null; on success
// ownership moves to the caller.
std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanComputePipeline>(this, desc);
    return pipeline->vk != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

// Destroying a failed object also frees the render pass, if that step had succeeded.
std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>(this, desc);
    return pipeline->vk != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

// The second pipeline argument is ignored, so each call builds the whole pipeline from its
// description.
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    auto pipeline = std::make_unique<VulkanRaytracingPipeline>(this, desc);
    return pipeline->vk != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

} // namespace rhi
