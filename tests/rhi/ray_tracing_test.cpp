#include <gtest/gtest.h>

#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_pipeline.h"
#include "traced_triangles_rchit.h"
#include "traced_triangles_rgen.h"
#include "traced_triangles_rmiss.h"

using namespace rhi;
using rhi_test::RenderTest;

namespace {

constexpr uint32_t imageSize = 16;

// One triangle in object space, its hypotenuse on x + y = -0.1. The rays go through pixel
// centres at odd multiples of 1/16, so no centre lies on an edge of either instance below.
constexpr float triangle[] = {-0.4f, -0.4f, 0.0f, 0.3f, -0.4f, 0.0f, -0.4f, 0.3f, 0.0f};
constexpr float instanceShiftX[] = {-0.5f, 0.5f};

bool insideInstance(float x, float y, int instance) {
    const float localX = x - instanceShiftX[instance];
    return localX > -0.4f && y > -0.4f && localX + y < -0.1f;
}

class RayTracingTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        if (!HasFatalFailure() && !device->getCapabilities().raytracing) {
            GTEST_SKIP() << "the device lacks acceleration structures or ray-tracing pipelines";
        }
    }

    RenderBuffer* makeBuffer(uint64_t size, uint32_t flags) {
        return keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(size, flags)));
    }

    RenderAccelerationStructure* makeStructure(RenderAccelerationStructureType type, RenderBuffer* buffer,
                                               uint64_t size) {
        RenderAccelerationStructureDesc desc;
        desc.type = type;
        desc.buffer = RenderBufferReference(buffer);
        desc.size = size;
        return keep(device->createAccelerationStructure(desc));
    }
};

} // namespace

// Two instances of one bottom level, each sent by its hit-group offset to a different hit
// group of the binding table; the hit groups share one closest-hit program specialised with
// two colours, and the miss program takes its colour from a push constant. Every pixel must
// show the colour of the instance its ray hits, or the miss colour.
TEST_F(RayTracingTest, TracedImageShowsHitAndMissColors) {
    // Bottom level over the one triangle.
    RenderBuffer* vertices =
        makeUpload(triangle, sizeof(triangle), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = RenderBufferReference(vertices);
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.vertexCount = 3;
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    RenderBottomLevelASBuildInfo bottomInfo;
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    RenderBuffer* bottomBuffer = makeBuffer(bottomInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE);
    RenderBuffer* bottomScratch = makeBuffer(bottomInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    RenderAccelerationStructure* bottom = makeStructure(RenderAccelerationStructureType::BOTTOM_LEVEL, bottomBuffer,
                                                        bottomInfo.accelerationStructureSize);

    // Top level: the triangle shifted left (hit group 0) and right (hit group 1).
    RenderTopLevelASInstance instances[2];
    for (int i = 0; i < 2; i++) {
        instances[i].bottomLevelAS = RenderBufferReference(bottomBuffer);
        instances[i].instanceID = uint32_t(i);
        instances[i].instanceMask = 0xFF;
        instances[i].instanceContributionToHitGroupIndex = uint32_t(i);
        instances[i].transform[0][0] = instances[i].transform[1][1] = instances[i].transform[2][2] = 1.0f;
        instances[i].transform[0][3] = instanceShiftX[i];
    }
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, instances, 2, false, true);
    RenderBuffer* instanceBuffer = makeUpload(topInfo.instancesBufferData.data(), topInfo.instancesBufferData.size(),
                                              RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBuffer* topBuffer = makeBuffer(topInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE);
    RenderBuffer* topScratch = makeBuffer(topInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    RenderAccelerationStructure* top =
        makeStructure(RenderAccelerationStructureType::TOP_LEVEL, topBuffer, topInfo.accelerationStructureSize);

    // Layout: the scene and the storage image in set 0, the miss colour as a push constant.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    const RenderPushConstantRange pushRange = {0, 0, 0, 4, RenderShaderStageFlag::MISS};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));

    // Pipeline: three libraries of one module each; the closest-hit module gives two symbols.
    const uint32_t hitColors[] = {rgba(255, 0, 0), rgba(0, 0, 255)};
    const uint32_t missColor = rgba(0, 255, 0);
    RenderShader* rayGenShader = keep(device->createShader(traced_triangles_rgen, sizeof(traced_triangles_rgen), "main",
                                                           RenderShaderFormat::SPIRV));
    RenderShader* missShader = keep(device->createShader(traced_triangles_rmiss, sizeof(traced_triangles_rmiss),
                                                         "main", RenderShaderFormat::SPIRV));
    RenderShader* hitShader = keep(device->createShader(traced_triangles_rchit, sizeof(traced_triangles_rchit), "main",
                                                        RenderShaderFormat::SPIRV));
    const RenderSpecConstant hitColorConstants[] = {{0, hitColors[0]}, {0, hitColors[1]}};
    RenderRaytracingPipelineLibrarySymbol rayGenSymbol;
    rayGenSymbol.importName = "main";
    rayGenSymbol.type = RenderRaytracingPipelineLibrarySymbolType::RAYGEN;
    rayGenSymbol.exportName = "RayGen";
    RenderRaytracingPipelineLibrarySymbol missSymbol;
    missSymbol.importName = "main";
    missSymbol.type = RenderRaytracingPipelineLibrarySymbolType::MISS;
    missSymbol.exportName = "Miss";
    RenderRaytracingPipelineLibrarySymbol hitSymbols[2];
    const char* hitNames[] = {"ClosestHitLeft", "ClosestHitRight"};
    for (int i = 0; i < 2; i++) {
        hitSymbols[i].importName = "main";
        hitSymbols[i].type = RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT;
        hitSymbols[i].exportName = hitNames[i];
        hitSymbols[i].specConstants = &hitColorConstants[i];
        hitSymbols[i].specConstantsCount = 1;
    }
    const RenderRaytracingPipelineLibrary libraries[] = {
        {rayGenShader, &rayGenSymbol, 1},
        {missShader, &missSymbol, 1},
        {hitShader, hitSymbols, 2},
    };
    const RenderRaytracingPipelineHitGroup hitGroups[] = {
        {"HitLeft", hitNames[0], nullptr, nullptr},
        {"HitRight", hitNames[1], nullptr, nullptr},
    };
    RenderRaytracingPipelineDesc pipelineDesc;
    pipelineDesc.libraries = libraries;
    pipelineDesc.librariesCount = 3;
    pipelineDesc.hitGroups = hitGroups;
    pipelineDesc.hitGroupsCount = 2;
    pipelineDesc.pipelineLayout = layout;
    pipelineDesc.maxPayloadSize = 4;
    pipelineDesc.maxAttributeSize = 8;
    pipelineDesc.maxRecursionDepth = 1;
    RenderPipeline* pipeline = keep(device->createRaytracingPipeline(pipelineDesc, nullptr));
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline)->vk, VkPipeline(VK_NULL_HANDLE));
    EXPECT_EQ(pipeline->getProgram("RayGen").programIndex, 0u);
    EXPECT_EQ(pipeline->getProgram("Miss").programIndex, 1u);
    EXPECT_EQ(pipeline->getProgram("HitLeft").programIndex, 2u);
    EXPECT_EQ(pipeline->getProgram("HitRight").programIndex, 3u);

    // Binding table: the hit groups in the order the instances' offsets select them.
    const RenderPipelineProgram rayGenPrograms[] = {pipeline->getProgram("RayGen")};
    const RenderPipelineProgram missPrograms[] = {pipeline->getProgram("Miss")};
    const RenderPipelineProgram hitPrograms[] = {pipeline->getProgram("HitLeft"), pipeline->getProgram("HitRight")};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGenPrograms, 1};
    groups.miss = {missPrograms, 1};
    groups.hitGroup = {hitPrograms, 2};
    RenderShaderBindingTableInfo table;
    device->setShaderBindingTableInfo(table, groups, pipeline, nullptr, 0);
    ASSERT_FALSE(table.tableBufferData.empty());
    EXPECT_EQ(table.groups.hitGroup.size, 2u * table.groups.hitGroup.stride);
    EXPECT_EQ(table.groups.callable.size, 0u);
    RenderBuffer* tableBuffer = makeUpload(table.tableBufferData.data(), table.tableBufferData.size(),
                                           RenderBufferFlag::SHADER_BINDING_TABLE);

    RenderTexture* image = makeTarget(imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM, 1, RenderTextureFlag::STORAGE);
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    set->setAccelerationStructure(0, top);
    set->setTexture(1, image, RenderTextureLayout::GENERAL);

    list->begin();
    list->buildBottomLevelAS(bottom, RenderBufferReference(bottomScratch), bottomInfo);
    const RenderBufferBarrier bottomBuilt = {bottomBuffer, RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COMPUTE, &bottomBuilt, 1, nullptr, 0);
    list->buildTopLevelAS(top, RenderBufferReference(topScratch), RenderBufferReference(instanceBuffer), topInfo);
    const RenderBufferBarrier topBuilt = {topBuffer, RenderBufferAccess::READ};
    const RenderTextureBarrier toStorage = {image, RenderTextureLayout::GENERAL};
    list->barriers(RenderBarrierStage::COMPUTE, &topBuilt, 1, &toStorage, 1);
    list->setRaytracingPipelineLayout(layout);
    list->setPipeline(pipeline);
    list->setRaytracingDescriptorSet(set, 0);
    list->setRaytracingPushConstants(0, &missColor);
    list->traceRays(imageSize, imageSize, 1, RenderBufferReference(tableBuffer), table.groups);
    RenderBuffer* readback = recordReadback(image, imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    const std::vector<uint32_t> pixels = readPixels(readback, imageSize, imageSize);
    int hits[2] = {0, 0};
    for (uint32_t row = 0; row < imageSize; row++) {
        for (uint32_t column = 0; column < imageSize; column++) {
            const float x = (float(column) + 0.5f) / imageSize * 2.0f - 1.0f;
            const float y = (float(row) + 0.5f) / imageSize * 2.0f - 1.0f;
            uint32_t expected = missColor;
            for (int i = 0; i < 2; i++) {
                if (insideInstance(x, y, i)) {
                    expected = hitColors[i];
                    hits[i]++;
                }
            }
            EXPECT_EQ(pixels[row * imageSize + column], expected) << "row " << row << " column " << column;
        }
    }
    // The picture has pixels of all three colours.
    EXPECT_GT(hits[0], 0);
    EXPECT_GT(hits[1], 0);
}
