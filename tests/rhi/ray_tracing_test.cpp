/*
 * Traces rays through small triangle scenes on a device and compares each pixel with a picture
 * worked out on the CPU. The fixture's SetUp builds one pipeline and its shader binding table. A
 * test then describes meshes and instances, trace() builds the acceleration structures, runs the
 * rays and reads the image back, and expectPicture() does the comparison. The hit colours tie the
 * two sides together: they are specialised into the hit programs and returned by the pictures, so
 * a wrong colour shows that a wrong binding-table record was used. The callable test goes its own
 * way, with a second pipeline, table and command recording.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "called_colors_rcall.h"
#include "called_colors_rgen.h"
#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_pipeline.h"
#include "traced_triangles_rahit.h"
#include "traced_triangles_rchit.h"
#include "traced_triangles_rgen.h"
#include "traced_triangles_rmiss.h"

using namespace rhi;
using rhi_test::RenderTest;

namespace {

// The ray-generation program sends one ray along +z through the centre of each pixel of a
// 16 x 16 image spanning (-1, -1)..(1, 1); the centres lie at odd multiples of 1/16, and the
// triangles below keep every edge clear of them.
constexpr uint32_t imageSize = 16;

// A right triangle in the z = 0 plane: corner (x, y), legs of length `size` along +x and +y.
struct Corner {
    float x;
    float y;
    float size;

    // Writes nine floats, so out needs room for them. The corner {-0.4, -0.4, 0.7} gives (-0.4,
    // -0.4, 0), (0.3, -0.4, 0) and (-0.4, 0.3, 0).
    void vertices(float* out) const {
        const float positions[] = {x, y, 0.0f, x + size, y, 0.0f, x, y + size, 0.0f};
        std::copy(std::begin(positions), std::end(positions), out);
    }
    // Inside means right of the corner, above it, and below the slanted edge, where the two
    // distances from the corner add up to size. For {-0.4, -0.4, 0.7} the centre (-0.0625,
    // -0.0625) gives 0.3375 + 0.3375 = 0.675 and is covered; the next one to the right gives 0.8
    // and is not. The comparisons are strict, which is harmless only while no centre lies on an
    // edge.
    bool covers(float px, float py) const { return px > x && py > y && (px - x) + (py - y) < size; }
};

// A pixel's colour from its centre.
using Picture = std::function<uint32_t(float x, float y)>;

// The pipeline, descriptor set and binding table made in SetUp serve every trace() call of a test.
// The set is rewritten by each call, which works because trace() waits for the GPU before it
// returns.
class RayTracingTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be looked up here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        if (!device->getCapabilities().raytracing) {
            // Skipping also returns from SetUp, so no pipeline is created on such a device and the
            // test body does not run.
            GTEST_SKIP() << "the device lacks acceleration structures or ray-tracing pipelines";
        }
        makePipeline();
    }

    // Holds what the GPU itself writes, the acceleration structures and their scratch memory. Data
    // coming from the CPU goes through makeUpload instead.
    RenderBuffer* makeBuffer(uint64_t size, uint32_t flags) {
        return keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(size, flags)));
    }

    // The buffer must have at least size bytes; trace() takes both from the same build info.
    RenderAccelerationStructure* makeStructure(RenderAccelerationStructureType type, RenderBuffer* buffer,
                                               uint64_t size) {
        RenderAccelerationStructureDesc desc;
        desc.type = type;
        desc.buffer = RenderBufferReference(buffer);
        desc.size = size;
        return keep(device->createAccelerationStructure(desc));
    }

    // The pipeline: four libraries of one module each, the closest-hit module giving two
    // symbols specialised with the two hit colours. Hit groups 0 and 1 run closest hit 0 and 1;
    // hit group 2 runs closest hit 0 behind an any-hit program that rejects every intersection
    // (known by its entry point, having no export name). The miss program takes its colour from
    // a push constant. The binding table holds the hit groups in that order, so a hit's record
    // index (instance offset plus geometry index) picks its colour.
    void makePipeline() {
        // The structure at 0 and the image at 1 are the places trace() fills in the set; the two
        // must change together.
        const RenderDescriptorRange ranges[] = {
            {RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr},
            {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1, nullptr},
        };
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        // Four bytes hold one packed colour, visible to the miss stage alone.
        const RenderPushConstantRange pushRange = {0, 0, 0, 4, RenderShaderStageFlag::MISS};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &pushRange;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        layout = keep(device->createPipelineLayout(layoutDesc));
        set = keep(device->createDescriptorSet(setDesc));

        RenderShader* rayGenShader = keep(device->createShader(
            traced_triangles_rgen, sizeof(traced_triangles_rgen), "main", RenderShaderFormat::SPIRV));
        RenderShader* missShader = keep(device->createShader(
            traced_triangles_rmiss, sizeof(traced_triangles_rmiss), "main", RenderShaderFormat::SPIRV));
        RenderShader* hitShader = keep(device->createShader(
            traced_triangles_rchit, sizeof(traced_triangles_rchit), "main", RenderShaderFormat::SPIRV));
        // This module's entry point is not called main, and the import name of its symbol below
        // has to match it.
        RenderShader* anyHitShader = keep(device->createShader(
            traced_triangles_rahit, sizeof(traced_triangles_rahit), "IgnoreHit", RenderShaderFormat::SPIRV));
        // Both entries set constant 0. Each one belongs to a different symbol of the same module,
        // which is how one closest-hit program comes to write two colours.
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
        const char* hitNames[] = {"ClosestHitFirst", "ClosestHitSecond"};
        for (int i = 0; i < 2; i++) {
            hitSymbols[i].importName = "main";
            hitSymbols[i].type = RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT;
            hitSymbols[i].exportName = hitNames[i];
            // The symbol keeps a pointer into hitColorConstants, so that array, like the other
            // arrays here, has to live until the pipeline is created.
            hitSymbols[i].specConstants = &hitColorConstants[i];
            hitSymbols[i].specConstantsCount = 1;
        }
        RenderRaytracingPipelineLibrarySymbol ignoreSymbol;
        ignoreSymbol.importName = "IgnoreHit";
        ignoreSymbol.type = RenderRaytracingPipelineLibrarySymbolType::ANY_HIT;
        const RenderRaytracingPipelineLibrary libraries[] = {
            {rayGenShader, &rayGenSymbol, 1},
            {missShader, &missSymbol, 1},
            {hitShader, hitSymbols, 2},
            {anyHitShader, &ignoreSymbol, 1},
        };
        // Hit groups refer to programs by name: the export name where there is one, otherwise the
        // entry point. Using hitNames for both sides keeps the names equal.
        const RenderRaytracingPipelineHitGroup hitGroups[] = {
            {"HitFirst", hitNames[0], nullptr, nullptr},
            {"HitSecond", hitNames[1], nullptr, nullptr},
            {"HitFirstUnlessIgnored", hitNames[0], "IgnoreHit", nullptr},
        };
        RenderRaytracingPipelineDesc pipelineDesc;
        pipelineDesc.libraries = libraries;
        // The counts are written by hand and have to follow the arrays above.
        pipelineDesc.librariesCount = 4;
        pipelineDesc.hitGroups = hitGroups;
        pipelineDesc.hitGroupsCount = 3;
        pipelineDesc.pipelineLayout = layout;
        pipelineDesc.maxPayloadSize = 4;
        // Eight bytes are the two floats of barycentric coordinates that the built-in triangle
        // intersection reports.
        pipelineDesc.maxAttributeSize = 8;
        // One level is enough as long as only the ray-generation program traces rays.
        pipelineDesc.maxRecursionDepth = 1;
        pipeline = keep(device->createRaytracingPipeline(pipelineDesc, nullptr));
        // Fatal, because the program lookups and the table below need a working pipeline.
        ASSERT_NE(static_cast<VulkanPipeline*>(pipeline)->vk, VkPipeline(VK_NULL_HANDLE));

        const RenderPipelineProgram rayGenPrograms[] = {pipeline->getProgram("RayGen")};
        const RenderPipelineProgram missPrograms[] = {pipeline->getProgram("Miss")};
        // Entry i becomes record i of the hit region. An instance offset of 2 with a single mesh
        // therefore reaches HitFirstUnlessIgnored.
        const RenderPipelineProgram hitPrograms[] = {pipeline->getProgram("HitFirst"),
                                                     pipeline->getProgram("HitSecond"),
                                                     pipeline->getProgram("HitFirstUnlessIgnored")};
        RenderShaderBindingGroups groups;
        groups.rayGen = {rayGenPrograms, 1};
        groups.miss = {missPrograms, 1};
        groups.hitGroup = {hitPrograms, 3};
        // Fills both parts that tracing needs: the bytes to upload and, in table.groups, where
        // each region lies within them.
        device->setShaderBindingTableInfo(table, groups, pipeline, nullptr, 0);
        ASSERT_FALSE(table.tableBufferData.empty());
        tableBuffer = makeUpload(table.tableBufferData.data(), table.tableBufferData.size(),
                                 RenderBufferFlag::SHADER_BINDING_TABLE);
    }

    // Builds a bottom level over the meshes and a top level over the instances (each pointed
    // at that bottom level), traces the image in the same command list and reads it back.
    // Without a table reference the binding table made by the fixture is used.
    std::vector<uint32_t> trace(const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                RenderBufferReference tableReference = {},
                                const RenderShaderBindingGroupsInfo* groups = nullptr) {
        // The table and the groups fall back separately, so a caller that moves the table without
        // passing groups gets the fixture's regions, applied to its own buffer.
        if (tableReference.ref == nullptr) {
            tableReference = RenderBufferReference(tableBuffer);
        }
        if (groups == nullptr) {
            groups = &table.groups;
        }
        RenderBottomLevelASBuildInfo bottomInfo;
        // The build info comes first because it supplies the sizes of the structure and scratch
        // buffers.
        device->setBottomLevelASBuildInfo(bottomInfo, meshes, meshCount, false, true);
        RenderBuffer* bottomBuffer =
            makeBuffer(bottomInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE);
        RenderBuffer* bottomScratch =
            makeBuffer(bottomInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
        RenderAccelerationStructure* bottom = makeStructure(RenderAccelerationStructureType::BOTTOM_LEVEL,
                                                            bottomBuffer, bottomInfo.accelerationStructureSize);

        // Overwrites whatever the caller put there. It has to happen before the top-level build
        // info is made, since that call produces the instance bytes uploaded below.
        for (uint32_t i = 0; i < instanceCount; i++) {
            instances[i].bottomLevelAS = RenderBufferReference(bottomBuffer);
        }
        RenderTopLevelASBuildInfo topInfo;
        device->setTopLevelASBuildInfo(topInfo, instances, instanceCount, false, true);
        RenderBuffer* instanceBuffer =
            makeUpload(topInfo.instancesBufferData.data(), topInfo.instancesBufferData.size(),
                       RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
        RenderBuffer* topBuffer =
            makeBuffer(topInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE);
        RenderBuffer* topScratch = makeBuffer(topInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
        RenderAccelerationStructure* top =
            makeStructure(RenderAccelerationStructureType::TOP_LEVEL, topBuffer, topInfo.accelerationStructureSize);

        RenderTexture* image =
            makeTarget(imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM, 1, RenderTextureFlag::STORAGE);
        // Points the set at this call's structure and image. An earlier call's work has finished
        // by now, so nothing on the GPU still reads the old descriptors.
        set->setAccelerationStructure(0, top);
        set->setTexture(1, image, RenderTextureLayout::GENERAL);

        list->begin();
        list->buildBottomLevelAS(bottom, RenderBufferReference(bottomScratch), bottomInfo);
        // The top-level build reads the bottom level, so the writes of the first build must be
        // finished and visible before the second starts.
        const RenderBufferBarrier bottomBuilt = {bottomBuffer, RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COMPUTE, &bottomBuilt, 1, nullptr, 0);
        list->buildTopLevelAS(top, RenderBufferReference(topScratch), RenderBufferReference(instanceBuffer), topInfo);
        const RenderBufferBarrier topBuilt = {topBuffer, RenderBufferAccess::READ};
        const RenderTextureBarrier toStorage = {image, RenderTextureLayout::GENERAL};
        // Likewise the top level must be complete before rays walk it, and the image has to be in
        // the general layout before the ray-generation program writes to it.
        list->barriers(RenderBarrierStage::COMPUTE, &topBuilt, 1, &toStorage, 1);
        list->setRaytracingPipelineLayout(layout);
        list->setPipeline(pipeline);
        list->setRaytracingDescriptorSet(set, 0);
        list->setRaytracingPushConstants(0, &missColor);
        list->traceRays(imageSize, imageSize, 1, tableReference, *groups);
        // The copy goes into the same list and so has to be recorded before end(). The buffer
        // holds the pixels only after submitAndWait().
        RenderBuffer* readback = recordReadback(image, imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM);
        list->end();
        submitAndWait();
        return readPixels(readback, imageSize, imageSize);
    }

    // Compares every pixel with the picture; returns how many pixels had each hit colour.
    std::array<int, 2> expectPicture(const std::vector<uint32_t>& pixels, const Picture& picture) {
        // Counted from the expected picture, not from the traced pixels. Callers check the counts
        // to make sure that their triangles cover pixel centres at all; otherwise an image of
        // nothing but misses could match.
        std::array<int, 2> hits = {0, 0};
        for (uint32_t row = 0; row < imageSize; row++) {
            for (uint32_t column = 0; column < imageSize; column++) {
                // Maps a pixel index to its centre: column 0 gives 0.5 / 16 * 2 - 1 = -0.9375 and
                // column 15 gives 0.9375. Rows work the same way without a flip, so row 0 is at
                // the lowest y.
                const float x = (float(column) + 0.5f) / imageSize * 2.0f - 1.0f;
                const float y = (float(row) + 0.5f) / imageSize * 2.0f - 1.0f;
                const uint32_t expected = picture(x, y);
                for (int i = 0; i < 2; i++) {
                    hits[i] += expected == hitColors[i] ? 1 : 0;
                }
                EXPECT_EQ(pixels[row * imageSize + column], expected) << "row " << row << " column " << column;
            }
        }
        return hits;
    }

    // The three colours have to differ, or a hit through the wrong record could not be told from
    // the right one.
    const uint32_t hitColors[2] = {rgba(255, 0, 0), rgba(0, 0, 255)};
    const uint32_t missColor = rgba(0, 255, 0);
    RenderPipelineLayout* layout = nullptr;
    RenderDescriptorSet* set = nullptr;
    RenderPipeline* pipeline = nullptr;
    // Kept after the upload because trace() needs its groups, and one test copies its bytes into a
    // shifted table.
    RenderShaderBindingTableInfo table;
    RenderBuffer* tableBuffer = nullptr;
};

} // namespace

// Programs are numbered ray generation, miss, then the hit groups, and the binding table the
// device lays out has one record per program.
TEST_F(RayTracingTest, PipelineProgramsAndBindingTable) {
    EXPECT_EQ(pipeline->getProgram("RayGen").programIndex, 0u);
    EXPECT_EQ(pipeline->getProgram("Miss").programIndex, 1u);
    EXPECT_EQ(pipeline->getProgram("HitFirst").programIndex, 2u);
    EXPECT_EQ(pipeline->getProgram("HitSecond").programIndex, 3u);
    EXPECT_EQ(pipeline->getProgram("HitFirstUnlessIgnored").programIndex, 4u);
    const RenderShaderBindingGroupsInfo& groups = table.groups;
    // The regions lie back to back from the start of the table: each begins where the one before
    // ends, and the hit region is three strides long for its three groups. No callable programs
    // were given, so that region is empty.
    EXPECT_EQ(groups.rayGen.offset, 0u);
    EXPECT_EQ(groups.miss.offset, groups.rayGen.size);
    EXPECT_EQ(groups.hitGroup.offset, groups.miss.offset + groups.miss.size);
    EXPECT_EQ(groups.hitGroup.size, 3u * groups.hitGroup.stride);
    EXPECT_EQ(groups.callable.size, 0u);
    EXPECT_EQ(table.tableBufferData.size() % 256, 0u);
}

// The fixture's one triangle as a mesh, in a buffer of its own.
RenderBottomLevelASMesh triangleMesh(RenderBuffer* vertices) {
    // Without an index buffer, the three vertices in order form the triangle. The stride of 12 is
    // three floats of four bytes, as Corner::vertices() writes them. Callers may still change the
    // result, as the opacity test does with isOpaque.
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = RenderBufferReference(vertices);
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.vertexCount = 3;
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    return mesh;
}

// Two instances of one triangle, shifted left and right, whose hit-group offsets 0 and 1 send
// their hits to different hit groups.
TEST_F(RayTracingTest, InstancesPickTheirHitGroups) {
    const Corner triangle = {-0.4f, -0.4f, 0.7f};
    float positions[9];
    triangle.vertices(positions);
    const RenderBottomLevelASMesh mesh =
        triangleMesh(makeUpload(positions, sizeof(positions), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT));

    // The triangle spans x from -0.4 to 0.3, so the shifts put it at -0.9 to -0.2 and 0.1 to 0.8.
    // Both copies stay inside the image and never overlap, so no pixel has two possible colours.
    const float shiftX[2] = {-0.5f, 0.5f};
    RenderTopLevelASInstance instances[2];
    for (int i = 0; i < 2; i++) {
        instances[i].instanceID = uint32_t(i);
        instances[i].instanceMask = 0xFF;
        // With one mesh the geometry index is 0, so this offset alone is the record index.
        instances[i].instanceContributionToHitGroupIndex = uint32_t(i);
        instances[i].transform[0][0] = instances[i].transform[1][1] = instances[i].transform[2][2] = 1.0f;
        // The fourth column of the transform is the translation; the diagonal of ones leaves size
        // and orientation unchanged.
        instances[i].transform[0][3] = shiftX[i];
    }
    const std::vector<uint32_t> pixels = trace(&mesh, 1, instances, 2);
    const std::array<int, 2> hits = expectPicture(pixels, [&](float x, float y) {
        for (int i = 0; i < 2; i++) {
            // The pixel is moved back by the shift instead of moving the triangle, so one Corner
            // serves both instances.
            if (triangle.covers(x - shiftX[i], y)) {
                return hitColors[i];
            }
        }
        return missColor;
    });
    EXPECT_GT(hits[0], 0);
    EXPECT_GT(hits[1], 0);
}

// A bottom level of two meshes: a 16-bit indexed mesh of two triangles, and a mesh without
// indices read from further into the same vertex buffer. Every triangle of both must be
// found, and the second mesh's hits go to the second hit group (geometry index 1).
TEST_F(RayTracingTest, BottomLevelOfSeveralMeshes) {
    // The triangles lie apart: the first two below y = -0.125 with separate x ranges, the third
    // above y = 0.1. Each covered pixel thus belongs to exactly one triangle and one mesh.
    const Corner triangles[3] = {{-0.9f, -0.9f, 0.525f}, {0.1f, -0.9f, 0.775f}, {-0.65f, 0.1f, 0.775f}};
    float positions[3 * 9];
    // The indexed mesh's vertices are stored second triangle first.
    triangles[1].vertices(positions);
    triangles[0].vertices(positions + 9);
    triangles[2].vertices(positions + 18);
    // Vertices 3 to 5 are triangles[0], stored second, and 2, 0, 1 are triangles[1], starting from
    // its last vertex.
    const uint16_t indices[] = {3, 4, 5, 2, 0, 1};
    RenderBuffer* vertices = makeUpload(positions, sizeof(positions), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBuffer* indexBuffer = makeUpload(indices, sizeof(indices), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = RenderBufferReference(indexBuffer);
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].indexCount = 6;
    meshes[0].vertexBuffer = RenderBufferReference(vertices);
    // Only the first six vertices belong to the indexed mesh; the last three are left to the mesh
    // without indices.
    meshes[0].vertexCount = 6;
    // 18 floats are 72 bytes, or six vertices of 12 bytes, which is where triangles[2] was
    // written.
    meshes[1].vertexBuffer = RenderBufferReference(vertices, 18 * sizeof(float));
    meshes[1].vertexCount = 3;
    for (RenderBottomLevelASMesh& mesh : meshes) {
        mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
        mesh.vertexStride = 12;
        mesh.isOpaque = true;
    }

    RenderTopLevelASInstance instance;
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    const std::vector<uint32_t> pixels = trace(meshes, 2, &instance, 1);
    const std::array<int, 2> hits = expectPicture(pixels, [&](float x, float y) {
        // Both triangles of the indexed mesh share geometry index 0 and therefore one colour,
        // whichever of the two is hit.
        if (triangles[0].covers(x, y) || triangles[1].covers(x, y)) {
            return hitColors[0];
        }
        return triangles[2].covers(x, y) ? hitColors[1] : missColor;
    });
    EXPECT_GT(hits[0], 0);
    EXPECT_GT(hits[1], 0);
}

// A mesh in the hit group whose any-hit program rejects every intersection: opaque, the
// any-hit program is skipped and the triangle shows; not opaque, the rays pass through it.
TEST_F(RayTracingTest, OpaqueMeshesSkipTheAnyHitProgram) {
    const Corner triangle = {-0.4f, -0.4f, 0.7f};
    float positions[9];
    triangle.vertices(positions);
    RenderBuffer* vertices = makeUpload(positions, sizeof(positions), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    // Both passes share the vertex buffer, but each trace() call builds its structures anew, so
    // the flag of one pass cannot carry over to the other.
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "not opaque");
        RenderBottomLevelASMesh mesh = triangleMesh(vertices);
        mesh.isOpaque = opaque;
        RenderTopLevelASInstance instance;
        instance.instanceMask = 0xFF;
        // Record 2 is the group with the any-hit program. Its closest hit is the first one, so a
        // visible triangle has hitColors[0].
        instance.instanceContributionToHitGroupIndex = 2;
        instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
        const std::vector<uint32_t> pixels = trace(&mesh, 1, &instance, 1);
        const std::array<int, 2> hits = expectPicture(pixels, [&](float x, float y) {
            return opaque && triangle.covers(x, y) ? hitColors[0] : missColor;
        });
        // The opaque pass must cover at least one pixel, and the other pass must expect none.
        EXPECT_EQ(hits[0] > 0, opaque);
    }
}

// The table placed 256 bytes into its buffer, and the hit-group region starting at its second
// record: the one instance, of hit-group offset 0, shows the second hit group's colour.
TEST_F(RayTracingTest, TableOffsetAndStartIndexMoveTheRegions) {
    const Corner triangle = {-0.4f, -0.4f, 0.7f};
    float positions[9];
    triangle.vertices(positions);
    const RenderBottomLevelASMesh mesh =
        triangleMesh(makeUpload(positions, sizeof(positions), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT));
    RenderTopLevelASInstance instance;
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;

    constexpr uint64_t tableOffset = 256;
    // The 256 bytes in front are zero, so a trace that ignored the reference's offset would not
    // find the programs there. The shift also has to keep the regions at the alignment the device
    // demands of binding tables.
    std::vector<uint8_t> bytes(tableOffset + table.tableBufferData.size(), 0);
    std::copy(table.tableBufferData.begin(), table.tableBufferData.end(), bytes.begin() + tableOffset);
    RenderBuffer* shiftedTable = makeUpload(bytes.data(), bytes.size(), RenderBufferFlag::SHADER_BINDING_TABLE);
    // A copy, so that the fixture's own regions stay as they were laid out.
    RenderShaderBindingGroupsInfo groups = table.groups;
    groups.hitGroup.startIndex = 1;
    // The region shrinks along with the moved start. Three strides counted from record 1 would end
    // one record past the last hit group.
    groups.hitGroup.size = groups.hitGroup.stride;

    const std::vector<uint32_t> pixels =
        trace(&mesh, 1, &instance, 1, RenderBufferReference(shiftedTable, tableOffset), &groups);
    // The instance and the mesh both add 0 to the index, so the second colour can only come from
    // the moved start; the first colour would mean that startIndex had no effect.
    const std::array<int, 2> hits = expectPicture(
        pixels, [&](float x, float y) { return triangle.covers(x, y) ? hitColors[1] : missColor; });
    EXPECT_GT(hits[1], 0);
}

// A pipeline of one ray-generation and two callable programs, and a table without miss or hit
// records: callable programs get groups of their own, and the callable region reaches them.
TEST_F(RayTracingTest, CallableProgramsThroughTheCallableRegion) {
    // The set holds just the output image. No acceleration structure is bound, so this pipeline
    // writes its pixels without tracing into a scene.
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* callLayout = keep(device->createPipelineLayout(layoutDesc));
    RenderDescriptorSet* callSet = keep(device->createDescriptorSet(setDesc));

    RenderShader* rayGenShader = keep(device->createShader(called_colors_rgen, sizeof(called_colors_rgen), "main",
                                                           RenderShaderFormat::SPIRV));
    RenderShader* callableShader = keep(device->createShader(called_colors_rcall, sizeof(called_colors_rcall), "main",
                                                             RenderShaderFormat::SPIRV));
    RenderRaytracingPipelineLibrarySymbol rayGenSymbol;
    rayGenSymbol.importName = "main";
    rayGenSymbol.type = RenderRaytracingPipelineLibrarySymbolType::RAYGEN;
    rayGenSymbol.exportName = "RayGen";
    // As in the fixture, one module and one constant give two programs that differ only in colour.
    const RenderSpecConstant colorConstants[] = {{0, hitColors[0]}, {0, hitColors[1]}};
    RenderRaytracingPipelineLibrarySymbol callableSymbols[2];
    const char* callableNames[] = {"CallEven", "CallOdd"};
    for (int i = 0; i < 2; i++) {
        callableSymbols[i].importName = "main";
        callableSymbols[i].type = RenderRaytracingPipelineLibrarySymbolType::CALLABLE;
        callableSymbols[i].exportName = callableNames[i];
        callableSymbols[i].specConstants = &colorConstants[i];
        callableSymbols[i].specConstantsCount = 1;
    }
    const RenderRaytracingPipelineLibrary libraries[] = {
        {rayGenShader, &rayGenSymbol, 1},
        {callableShader, callableSymbols, 2},
    };
    // No hit groups are described; the callable programs come into the pipeline through their
    // library symbols alone.
    RenderRaytracingPipelineDesc pipelineDesc;
    pipelineDesc.libraries = libraries;
    pipelineDesc.librariesCount = 2;
    pipelineDesc.pipelineLayout = callLayout;
    pipelineDesc.maxPayloadSize = 4;
    pipelineDesc.maxRecursionDepth = 1;
    RenderPipeline* callPipeline = keep(device->createRaytracingPipeline(pipelineDesc, nullptr));
    ASSERT_NE(static_cast<VulkanPipeline*>(callPipeline)->vk, VkPipeline(VK_NULL_HANDLE));
    // Ray generation takes number 0, and with neither miss programs nor hit groups in between, the
    // callable programs follow directly.
    EXPECT_EQ(callPipeline->getProgram("CallEven").programIndex, 1u);
    EXPECT_EQ(callPipeline->getProgram("CallOdd").programIndex, 2u);

    const RenderPipelineProgram rayGenPrograms[] = {callPipeline->getProgram("RayGen")};
    const RenderPipelineProgram callablePrograms[] = {callPipeline->getProgram("CallEven"),
                                                      callPipeline->getProgram("CallOdd")};
    // The miss and hit groups are left unset, which must give regions of size 0.
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGenPrograms, 1};
    groups.callable = {callablePrograms, 2};
    RenderShaderBindingTableInfo callTable;
    device->setShaderBindingTableInfo(callTable, groups, callPipeline, nullptr, 0);
    EXPECT_EQ(callTable.groups.miss.size, 0u);
    EXPECT_EQ(callTable.groups.hitGroup.size, 0u);
    // The two empty regions take up no room, so the callable records start right after the
    // ray-generation region.
    EXPECT_EQ(callTable.groups.callable.offset, callTable.groups.rayGen.size);
    ASSERT_EQ(callTable.groups.callable.size, 2u * callTable.groups.callable.stride);
    RenderBuffer* callTableBuffer = makeUpload(callTable.tableBufferData.data(), callTable.tableBufferData.size(),
                                               RenderBufferFlag::SHADER_BINDING_TABLE);

    RenderTexture* image =
        makeTarget(imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM, 1, RenderTextureFlag::STORAGE);
    // The image is at 0 in this set, not at 1 as in the fixture's.
    callSet->setTexture(0, image, RenderTextureLayout::GENERAL);
    list->begin();
    const RenderTextureBarrier toStorage = {image, RenderTextureLayout::GENERAL};
    // No structure was built, so only the image's change of layout needs a barrier.
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toStorage, 1);
    list->setRaytracingPipelineLayout(callLayout);
    list->setPipeline(callPipeline);
    list->setRaytracingDescriptorSet(callSet, 0);
    list->traceRays(imageSize, imageSize, 1, RenderBufferReference(callTableBuffer), callTable.groups);
    RenderBuffer* readback = recordReadback(image, imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    const std::vector<uint32_t> pixels = readPixels(readback, imageSize, imageSize);
    for (uint32_t row = 0; row < imageSize; row++) {
        for (uint32_t column = 0; column < imageSize; column++) {
            // Even columns show CallEven's colour and odd ones CallOdd's: column 5 gives 5 % 2 = 1
            // and so hitColors[1]. Both callable records have to be reached for the stripes to
            // come out.
            EXPECT_EQ(pixels[row * imageSize + column], hitColors[column % 2]) << "row " << row << " column " << column;
        }
    }
}
