/*
 * Plain data records with which callers describe pipelines, layouts and ray-tracing work to a
 * device. A description record is filled by the caller and handed to the matching create
 * operation, while the build-info and table-info records are filled by the device's set...Info
 * operations and then used when recording builds and ray dispatches. Arrays are passed as a
 * pointer and a count that the record does not own, so the caller keeps them alive while the
 * record is in use. Most enumerations reserve 0 for UNKNOWN, so zero-initialised fields read as
 * not chosen.
 */
#pragma once

// Shader-stage, pipeline-layout, pipeline, acceleration-structure and binding-table records.

#include <cstdint>
#include <vector>

#include "rhi/render_records.h"

namespace rhi {

// Declared here rather than included, since rhi/render_interface.h includes this header; the
// records hold only pointers to these types.
struct RenderShader;
struct RenderPipelineLayout;

namespace RenderShaderStageFlag {
// Unscoped, so the bits combine without casts: VERTEX | PIXEL is 0x1 | 0x4 = 0x5.
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    INTERSECTION = 0x100,
    CALLABLE = 0x200,
};
}
using RenderShaderStageFlags = uint32_t;

struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

enum class RenderRootDescriptorType : uint32_t {
    UNKNOWN = 0, CONSTANT_BUFFER = 1, SHADER_RESOURCE = 2, UNORDERED_ACCESS = 3
};

// Describes a buffer bound directly by reference through setGraphicsRootDescriptor, without a
// descriptor set.
struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    // The thread-group size the compute shader declares, for backends that are told it
    // apart from the shader; Vulkan and Direct3D 12 read it from the shader itself.
    uint32_t threadGroupSizeX = 1;
    uint32_t threadGroupSizeY = 1;
    uint32_t threadGroupSizeZ = 1;
};

enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0, POINT_LIST = 1, LINE_LIST = 2, LINE_STRIP = 3, TRIANGLE_LIST = 4, TRIANGLE_STRIP = 5,
    TRIANGLE_FAN = 6
};

enum class RenderCullMode : uint32_t { UNKNOWN = 0, NONE = 1, FRONT = 2, BACK = 3 };

enum class RenderFrontFace : uint32_t { UNKNOWN = 0, CLOCKWISE = 1, COUNTER_CLOCKWISE = 2 };

// The SATURATE forms clamp and the plain ones wrap: on an 8-bit stencil value of 255,
// INCREMENT_SATURATE keeps 255 and INCREMENT gives 0.
enum class RenderStencilOp : uint32_t {
    UNKNOWN = 0, KEEP = 1, ZERO = 2, REPLACE = 3, INCREMENT_SATURATE = 4, DECREMENT_SATURATE = 5, INVERT = 6,
    INCREMENT = 7, DECREMENT = 8
};

// DefaultStencilFace fills these fields by position, so their order must change together with that
// function.
struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp failOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp depthFailOp = RenderStencilOp::UNKNOWN;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::UNKNOWN;
};

enum class RenderBlend : uint32_t {
    UNKNOWN = 0, ZERO = 1, ONE = 2, SRC_COLOR = 3, INV_SRC_COLOR = 4, SRC_ALPHA = 5, INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7, INV_DEST_ALPHA = 8, DEST_COLOR = 9, INV_DEST_COLOR = 10, SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12, INV_BLEND_FACTOR = 13, SRC1_COLOR = 14, INV_SRC1_COLOR = 15, SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17
};

// SUBTRACT is source minus destination and REV_SUBTRACT the opposite. MIN and MAX compare the
// unweighted values and ignore the blend factors.
enum class RenderBlendOperation : uint32_t { UNKNOWN = 0, ADD = 1, SUBTRACT = 2, REV_SUBTRACT = 3, MIN = 4, MAX = 5 };

namespace RenderColorWriteEnable {
enum : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
}

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::UNKNOWN;
    RenderBlend dstBlend = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOp = RenderBlendOperation::UNKNOWN;
    RenderBlend srcBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlend dstBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::UNKNOWN;
    // A mask of 0 writes no channel, so a RenderBlendDesc built by hand needs this set even when
    // blending is off; DefaultBlend starts from ALL.
    uint8_t renderTargetWriteMask = 0;
};

enum class RenderLogicOperation : uint32_t {
    UNKNOWN = 0, CLEAR = 1, SET = 2, COPY = 3, COPY_INVERTED = 4, NOOP = 5, INVERT = 6, AND = 7, NAND = 8, OR = 9,
    NOR = 10, XOR = 11, EQUIV = 12, AND_REVERSE = 13, AND_INVERTED = 14, OR_REVERSE = 15, OR_INVERTED = 16
};

enum class RenderInputSlotClassification : uint32_t { UNKNOWN = 0, PER_VERTEX_DATA = 1, PER_INSTANCE_DATA = 2 };

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::UNKNOWN;
};

// Direct3D matches an element to a shader input by semantic name and index, Vulkan by location, so
// a description meant for both fills in both. Offsets are in bytes from the start of the vertex:
// after an R32G32B32_FLOAT at 0, a tightly packed next element is at 12.
struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    // NEVER rejects every pixel, so turning depthEnabled on also requires choosing a function
    // here.
    RenderComparisonFunction depthFunction = RenderComparisonFunction::NEVER;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;
    // KEEP and ALWAYS make an unchanged face harmless: with the stencil test on, it rejects
    // nothing and leaves the stencil values as they were.
    RenderStencilFaceDesc stencilFrontFace = DefaultStencilFace();
    RenderStencilFaceDesc stencilBackFace = DefaultStencilFace();
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    RenderFormat renderTargetFormat[8] = {};
    // All eight entries are spelled out because any left off the list would take RenderBlendDesc's
    // own defaults, whose write mask of 0 discards that target's colour.
    RenderBlendDesc renderTargetBlend[8] = {DefaultBlend(), DefaultBlend(), DefaultBlend(), DefaultBlend(),
                                            DefaultBlend(), DefaultBlend(), DefaultBlend(), DefaultBlend()};
    // At most 8, the length of the two arrays above.
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    // NOOP keeps the target's existing value, so enabling logicOpEnabled calls for another
    // operation if the draw is to show.
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;

    static constexpr RenderStencilFaceDesc DefaultStencilFace() {
        return {RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderComparisonFunction::ALWAYS};
    }
    // Only the write mask differs from a plain RenderBlendDesc. Factors and operations stay
    // UNKNOWN, so a caller that sets blendEnabled has to fill in those six fields too.
    static constexpr RenderBlendDesc DefaultBlend() {
        RenderBlendDesc blend;
        blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
        return blend;
    }
};

enum class RenderPipelineType : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

// Obtained by name from RenderPipeline::getProgram and passed on in the shader binding groups.
struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0, RAYGEN = 1, MISS = 2, CLOSEST_HIT = 3, ANY_HIT = 4, INTERSECTION = 5, CALLABLE = 6
};

// Specialisation constants belong to the symbol, not the library, so two symbols of one shader can
// carry different values.
struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// Refers to its shaders by name. Triangle geometry uses the built-in intersection test and needs
// no intersection shader.
struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    // Counts nested traces: 1 lets the ray generation shader trace, 2 also lets a hit or miss
    // shader trace once more.
    uint32_t maxRecursionDepth = 0;
    // The pipeline may later be the base of a state update (createRaytracingPipeline's
    // previous pipeline); only matters where the device reports raytracingStateUpdate.
    bool stateUpdateEnabled = false;
};

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN = 0, TOP_LEVEL = 1, BOTTOM_LEVEL = 2 };

// The structure lives in memory the caller provides; the size needed comes from
// accelerationStructureSize in the build info.
struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    // In bytes, and may exceed the position's own size: a stride of 32 with R32G32B32_FLOAT reads
    // 12 bytes and steps over the other 20.
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

// Filled by setBottomLevelASBuildInfo. The caller then provides scratch and structure buffers of
// the two sizes reported here and passes the same record to buildBottomLevelAS.
struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;
    // ANDed with the mask of each ray; a result of 0 skips the instance, so the default hides it
    // from every ray.
    uint32_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;
    bool cullDisable = false;
    // Three rows of four, with the translation in the last column. The default is all zeros, not
    // identity, and would collapse the instance to a point; identity needs 1 at [0][0], [1][1] and
    // [2][2].
    float transform[3][4] = {};
};

// Filled by setTopLevelASBuildInfo. The caller copies instancesBufferData into the buffer it gives
// to buildTopLevelAS as instancesBuffer, next to a scratch buffer of scratchSize.
struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

// Locates one group's shader records in the table. Stride is the distance between records, so a
// size of 192 with a stride of 64 spans three.
struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

// Filled by setShaderBindingTableInfo. The bytes go into a buffer whose reference is passed to
// traceRays together with groups, so both must come from the same call.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

} // namespace rhi
