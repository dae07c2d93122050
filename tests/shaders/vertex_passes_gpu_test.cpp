// On lavapipe: the vertex passes that finish the RSP's vertex work. rspProcess gives the screen
// positions that the display-list thread computes on the CPU, lights, fogs and generates texture
// coordinates; rspModify writes the game's own screen positions over them; rspVertexTestZ passes
// a test group's triangles only when its vertex is in front of the depth drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ro64/common/math/matrix_builders.h"
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/shader_records.h"
#include "ro64/shaders/vertex_pass_constants.h"
#include "tests/shaders/guest_framebuffer_fixture.h"

namespace RO64 {
namespace {

constexpr uint32_t Storage = rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::UNORDERED_ACCESS;

// The tests' data takes one path: input() uploads a vector, the bind helpers attach it to a
// descriptor set as a formatted or structured buffer, and readOut() brings a result back to the
// CPU. Both bind helpers take their element size from T, so T has to match what the shader reads.
class VertexPasses : public test::GuestFramebuffers {
protected:
    // A buffer the passes read, as structured or formatted buffer.
    rhi::RenderBuffer* input(const void* data, size_t size) {
        // The buffer gets at least 16 bytes while the data keeps its own size: six one-byte light
        // counts are 6 bytes of data in a 16-byte buffer.
        return makeBuffer(rhi::RenderBufferDesc::UploadBuffer(std::max<size_t>(size, 16),
                                                              rhi::RenderBufferFlag::STORAGE |
                                                                  rhi::RenderBufferFlag::FORMATTED),
                          data, size);
    }
    template <typename T>
    rhi::RenderBuffer* input(const std::vector<T>& values) {
        return input(values.data(), values.size() * sizeof(T));
    }
    rhi::RenderBufferFormattedView* view(rhi::RenderBuffer* buffer, rhi::RenderFormat format) {
        return keep(buffer->createBufferFormattedView(format));
    }
    // Binds a formatted input in one call.
    template <typename T>
    void bindFormatted(rhi::RenderDescriptorSet* set, uint32_t index, const std::vector<T>& values,
                       rhi::RenderFormat format) {
        rhi::RenderBuffer* buffer = input(values);
        // The bound range is the size of the values, not of the padded buffer, so the six light
        // counts bind 6 bytes and the padding stays out of the view.
        set->setBuffer(index, buffer, values.size() * sizeof(T), nullptr, view(buffer, format));
    }
    template <typename T>
    void bindStructured(rhi::RenderDescriptorSet* set, uint32_t index, rhi::RenderBuffer* buffer, size_t count) {
        // The stride is the CPU struct's size, so RSPLight, RSPFog and the others must have the
        // same layout here as in the shader, or each element after the first would be read from
        // the wrong place.
        const rhi::RenderBufferStructuredView structured = {uint32_t(sizeof(T)), 0};
        set->setBuffer(index, buffer, count * sizeof(T), &structured);
    }
    // Bytes of a buffer that passes wrote, copied out after a barrier.
    template <typename T>
    std::vector<T> readOut(rhi::RenderBuffer* buffer, size_t count) {
        const size_t size = count * sizeof(T);
        rhi::RenderBuffer* readback = makeBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        run([&](rhi::RenderCommandList* list) {
            const rhi::RenderBufferBarrier toCopy = {buffer, rhi::RenderBufferAccess::READ};
            // Without this barrier the copy could run before the compute writes are visible to it.
            // It also leaves the buffer in read access, so a later pass that writes it needs a
            // barrier back.
            list->barriers(rhi::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            list->copyBufferRegion(readback, buffer, size);
        });
        return valuesOf<T>(bytesOf(readback, size));
    }
};

// Builds a matrix for row vectors: rows 0 to 2 are the rotation about y times 1.5, and row 3 keeps
// the translation. The scale is the same on each axis, so it makes transformed normals 1.5 times
// longer without turning them.
float4x4 worldMatrix(float angle, float3 translation) {
    const float3x3 rotation = matrixRotationY(angle);
    float4x4 m = matrixTranslation(translation);
    for (int r = 0; r < 3; r++) {
        m[r] = float4(rotation[r].x * 1.5f, rotation[r].y * 1.5f, rotation[r].z * 1.5f, 0.0f);
    }
    return m;
}

// A camera 300 units back and a perspective, for row vectors.
float4x4 viewProjection(float fovY, float aspect) {
    // This is the cotangent of half the vertical field of view: an angle of 1.0 gives 1 /
    // tan(0.5), about 1.83. A smaller angle gives a larger factor and so a larger picture.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    const float n = 10.0f;
    const float farPlane = 1000.0f;
    // The third column maps depth to -1 at the near plane and 1 at the far plane, and w becomes
    // -z. At z = -10 clip z is -10 and w is 10, which gives -1; at z = -1000 both are 1000, which
    // gives 1.
    const float4x4 projection(float4(f / aspect, 0.0f, 0.0f, 0.0f), float4(0.0f, f, 0.0f, 0.0f),
                              float4(0.0f, 0.0f, (n + farPlane) / (n - farPlane), -1.0f),
                              float4(0.0f, 0.0f, 2.0f * n * farPlane / (n - farPlane), 0.0f));
    // The view step comes first because vectors multiply from the left. It moves the world 300
    // units along -z, so a point at the origin ends with w = 300, between the two planes.
    return mul(matrixTranslation(float3(0.0f, 0.0f, -300.0f)), projection);
}

TEST_F(VertexPasses, ProcessGivesTheCpuScreenPositionsAndLightsFogsAndGeneratesTexcoords) {
    setUpLibrary();
    constexpr uint32_t Count = 6;
    const std::vector<float4x4> worlds = {worldMatrix(0.5f, {10.0f, -20.0f, 5.0f}),
                                          worldMatrix(-1.2f, {-30.0f, 8.0f, 40.0f})};
    const std::vector<float4x4> viewProjs = {viewProjection(1.0f, 4.0f / 3.0f), viewProjection(0.7f, 16.0f / 9.0f)};
    // The second viewport has different scale and translation values, so a pass that swapped them,
    // or took the wrong viewport for a vertex, would miss the expected positions.
    const std::vector<RSPViewport> viewports = {{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}},
                                                {{320.0f, 240.0f, 0.499f}, {330.0f, 250.0f, 0.5f}}};
    // The two factors work out as mul 256 and offset 0, so the fog value is simply 256 times z / w
    // before it is clamped to 0 to 255.
    const std::vector<RSPFog> fogs = {{128000.0f / 500.0f, (500.0f - 500.0f) * 256.0f / 500.0f}};
    // This light sets none of kc, kl and kq, unlike the point light further down, and its expected
    // colour has no distance term.
    RSPLight directional;
    directional.posDir = {30.0f, 80.0f, -50.0f};
    directional.col = {0.8f, 0.6f, 0.4f};
    RSPLight ambient;
    ambient.col = {0.1f, 0.15f, 0.2f};
    RSPLight point;
    point.posDir = {60.0f, 20.0f, 90.0f};
    point.col = {0.9f, 0.9f, 0.5f};
    point.kc = 8;
    point.kl = 3;
    point.kq = 2;
    // Each group is one light followed by the ambient light. The index gives the group's first
    // entry and the count includes the ambient one: vertex 1 takes entries 0 and 1, vertex 2 takes
    // entries 2 and 3.
    const std::vector<RSPLight> lights = {directional, ambient, point, ambient};
    const std::vector<RSPLookAt> lookAts = {{{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}}};

    // Vertex 0 plain, 1 lit by the directional light, 2 by the point light, 3 fogged, 4 and
    // 5 with spherical and linear texture generation.
    const std::vector<float> positions = {-40, 30, 10, 25, -15, 60, 0, 50, -35, 70, 10, -20, -10, -60, 15, 45, 45, 45};
    // Vertices 1 and 4 have zero velocity, so the half-way run covers resting vertices as well as
    // moving ones.
    const std::vector<float> velocities = {4, -2, 6, 0, 0, 0, -8, 10, 2, 1, 1, 1, 0, 0, 0, -3, 5, 7};
    // For vertices 4 and 5 these are scales for texture generation and not coordinates: divided by
    // 64, vertex 4 gets 31 and 15.5, and vertex 5 gets 63 and 31.
    const std::vector<float> texcoords = {1.5f, 2.5f, 10, 20, 3, 4, 5, 6, 1984, 992, 4032, 1984};
    const std::vector<float> texcoordVelocities = {0.5f, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Four bytes per vertex: a colour with alpha, or a normal followed by alpha. Colour bytes
    // above 127 have to be written as negative numbers here, so vertex 3's blue of -106 is 150 in
    // the unsigned view.
    const std::vector<int8_t> colorBytes = {10, 20, 30, 40, 90, -40, 60, 77, -50, 100, 30, 88,
                                            50, 100, -106, 99, 70, 0, 70, 11, -20, 90, 60, 22};
    // The same index also picks the viewport, so the two lists must stay in step: vertex 1 uses
    // the second view-projection together with the second viewport.
    const std::vector<uint16_t> viewProjIndices = {0, 1, 0, 1, 0, 1};
    const std::vector<uint16_t> worldIndices = {0, 0, 1, 1, 0, 1};
    // The index counts from one: 0 leaves the vertex without fog, and vertex 3's 1 selects
    // fogs[0], the single entry.
    const std::vector<uint16_t> fogIndices = {0, 0, 0, 1, 0, 0};
    const std::vector<uint16_t> lightIndices = {0, 0, 2, 0, 0, 0};
    const std::vector<uint8_t> lightCounts = {0, 2, 2, 0, 0, 0};
    // 0 keeps the vertex's own coordinates, 1 asks for spherical and 3 for linear generation. Both
    // are checked against lookAts[0].
    const std::vector<uint16_t> lookAtIndices = {0, 0, 0, 0, 1, 3};

    FramebufferRendererBufferDescriptorSet* set = makeSet<FramebufferRendererBufferDescriptorSet>();
    rhi::RenderDescriptorSet* bound = set->get();
    bindFormatted(bound, set->srcPos, positions, rhi::RenderFormat::R32_FLOAT);
    bindFormatted(bound, set->srcVel, velocities, rhi::RenderFormat::R32_FLOAT);
    bindFormatted(bound, set->srcTc, texcoords, rhi::RenderFormat::R32_FLOAT);
    bindFormatted(bound, set->srcTcVel, texcoordVelocities, rhi::RenderFormat::R32_FLOAT);
    // Colours and normals share their bytes, read unsigned and signed.
    rhi::RenderBuffer* colors = input(colorBytes);
    bound->setBuffer(set->srcCol, colors, colorBytes.size(), nullptr, view(colors, rhi::RenderFormat::R8_UINT));
    bound->setBuffer(set->srcNorm, colors, colorBytes.size(), nullptr, view(colors, rhi::RenderFormat::R8_SINT));
    bindFormatted(bound, set->srcViewProjIndices, viewProjIndices, rhi::RenderFormat::R16_UINT);
    bindFormatted(bound, set->srcWorldIndices, worldIndices, rhi::RenderFormat::R16_UINT);
    bindFormatted(bound, set->srcFogIndices, fogIndices, rhi::RenderFormat::R16_UINT);
    bindFormatted(bound, set->srcLightIndices, lightIndices, rhi::RenderFormat::R16_UINT);
    bindFormatted(bound, set->srcLightCounts, lightCounts, rhi::RenderFormat::R8_UINT);
    bindFormatted(bound, set->srcLookAtIndices, lookAtIndices, rhi::RenderFormat::R16_UINT);
    bindStructured<RSPViewport>(bound, set->rspViewportVector, input(viewports), viewports.size());
    bindStructured<RSPFog>(bound, set->rspFogVector, input(fogs), fogs.size());
    bindStructured<RSPLight>(bound, set->rspLightVector, input(lights), lights.size());
    bindStructured<RSPLookAt>(bound, set->rspLookAtVector, input(lookAts), lookAts.size());
    bindStructured<float4x4>(bound, set->viewProjTransforms, input(viewProjs), viewProjs.size());
    bindStructured<float4x4>(bound, set->worldTransforms, input(worlds), worlds.size());
    rhi::RenderBuffer* outPositions = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(Count * 16, Storage));
    rhi::RenderBuffer* outTexcoords = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(Count * 8, Storage));
    rhi::RenderBuffer* outColors = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(Count * 16, Storage));
    bindStructured<float4>(bound, set->dstPos, outPositions, Count);
    bindStructured<float2>(bound, set->dstTc, outTexcoords, Count);
    bindStructured<float4>(bound, set->dstCol, outColors, Count);

    // Each call runs the pass over the same inputs and overwrites the three outputs, so a result
    // must be read out before the next call.
    const auto process = [&](const RSPProcessCB& constants) {
        run([&](rhi::RenderCommandList* list) {
            // The readbacks of the first run leave positions and texture coordinates in read
            // access, so the second run has to make them writable again.
            const rhi::RenderBufferBarrier toWrite[] = {{outPositions, rhi::RenderBufferAccess::WRITE},
                                                        {outTexcoords, rhi::RenderBufferAccess::WRITE},
                                                        {outColors, rhi::RenderBufferAccess::WRITE}};
            list->barriers(rhi::RenderBarrierStage::COMPUTE, toWrite, 3, nullptr, 0);
            list->setPipeline(library->rspProcess.get());
            list->setComputePipelineLayout(library->rspProcessLayout.get());
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->setComputeDescriptorSet(bound, 0);
            // Vertices go in groups of 64, rounded up: 6 vertices give (6 + 63) / 64 = 1 group,
            // and 65 would give 2. Without the rounding, 6 vertices would dispatch nothing.
            list->dispatch((constants.vertexCount + 63) / 64, 1, 1);
        });
    };
    // Weight 1 gives the position as stored, and lower weights step back along the velocity. At
    // 0.5, vertex 0 has x = -40 - 4 × 0.5 = -42.
    const auto vertexAt = [&](uint32_t k, float weight) {
        const float3 p(positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]);
        const float3 v(velocities[3 * k], velocities[3 * k + 1], velocities[3 * k + 2]);
        return p - v * (1.0f - weight);
    };
    // The display-list thread's screen position: clip = p × (world × view-projection).
    const auto cpuScreen = [&](uint32_t k, float weight) {
        const float4x4 mvp = mul(worlds[worldIndices[k]], viewProjs[viewProjIndices[k]]);
        const float4 clip = mul(float4(vertexAt(k, weight), 1.0f), mvp);
        const RSPViewport& vp = viewports[viewProjIndices[k]];
        // Screen y grows downwards, hence the division by -w: in the first viewport y / w = 1
        // lands on 120 - 120 = 0, the top edge, and -1 lands on 240.
        return float3(clip.x / clip.w * vp.scale.x + vp.translate.x, clip.y / -clip.w * vp.scale.y + vp.translate.y,
                      clip.z / clip.w * vp.scale.z + vp.translate.z);
    };
    const auto expectScreens = [&](float weight) {
        const std::vector<float4> screens = readOut<float4>(outPositions, Count);
        for (uint32_t k = 0; k < Count; k++) {
            const float3 expected = cpuScreen(k, weight);
            EXPECT_NEAR(screens[k].x, expected.x, 1e-4f) << k;
            EXPECT_NEAR(screens[k].y, expected.y, 1e-4f) << k;
            EXPECT_NEAR(screens[k].z, expected.z, 1e-4f) << k;
        }
    };

    // Half-way to the current workload: positions and texture coordinates move back by half
    // their velocities.
    process({0, Count, 0.0f, 0.5f});
    expectScreens(0.5f);
    EXPECT_NEAR(readOut<float2>(outTexcoords, Count)[0].x, 1.5f - 0.25f, 1e-5f);

    // At weight 1 the velocities drop out, so the colour, fog and texture checks that follow can
    // work from the stored positions and coordinates.
    process({0, Count, 0.0f, 1.0f});
    expectScreens(1.0f);
    const std::vector<float4> colours = readOut<float4>(outColors, Count);
    const std::vector<float2> texcoordsOut = readOut<float2>(outTexcoords, Count);
    // The cast to unsigned undoes the signed storage before scaling to 0 to 1: vertex 3's -106
    // becomes 150, and 150 / 255 is about 0.588.
    const auto bytes = [&](uint32_t k) {
        return float4(uint8_t(colorBytes[4 * k]), uint8_t(colorBytes[4 * k + 1]), uint8_t(colorBytes[4 * k + 2]),
                      uint8_t(colorBytes[4 * k + 3])) /
               255.0f;
    };
    // Only the 3 × 3 part of the world matrix applies, since a direction must not be translated.
    // Normalising afterwards removes both the length of the raw bytes and the matrix scale of 1.5.
    const auto normal = [&](uint32_t k) {
        const float3 raw(colorBytes[4 * k], colorBytes[4 * k + 1], colorBytes[4 * k + 2]);
        return normalize(mul(raw, toFloat3x3(worlds[worldIndices[k]])));
    };
    const auto expectColour = [&](uint32_t k, float4 expected) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(colours[k][c], expected[c], 1e-5f) << k << " channel " << c;
        }
    };
    const auto saturate = [](float3 c) {
        return float3(std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f));
    };
    expectColour(0, bytes(0));
    {
        // The lower bound of 0 keeps a light behind the surface from taking colour away from the
        // ambient part. Alpha is not lit: it stays the fourth byte, 77 for vertex 1.
        const float facing = std::max(dot(normal(1), normalize(directional.posDir)), 0.0f);
        expectColour(1, float4(saturate(ambient.col + directional.col * facing), bytes(1).w));
    }
    {
        // The distance to a point light is measured in world space, so the vertex goes through its
        // world matrix alone. Entry 1 is the one that worldIndices gives vertex 2.
        const float3 worldPosition = mul(float4(vertexAt(2, 1.0f), 1.0f), worlds[1]).xyz();
        const float3 toLight = point.posDir - worldPosition;
        const float d = length(toLight);
        const float facing = std::max(dot(normal(2), toLight / d), 0.0f);
        // The constants 8, 3 and 2 are the point light's kc, kl and kq, and distance counts in
        // units of 64. A distance of 64 gives 8 / (8 + 3 + 2), about 0.62, and a distance of 0
        // gives 1.
        const float falloff = std::min(8.0f / (8.0f + 3.0f * (d / 64.0f) + 2.0f * (d / 64.0f) * (d / 64.0f)), 1.0f);
        ASSERT_LT(falloff, 1.0f);  // the distance counts
        expectColour(2, float4(saturate(ambient.col + point.col * facing * falloff), bytes(2).w));
    }
    {
        // Fog takes the alpha: the depth (z / w, -1 to 1) through the fog factors, over 255.
        const float4 clip = mul(float4(vertexAt(3, 1.0f), 1.0f), mul(worlds[1], viewProjs[1]));
        // With a factor of 256 and no offset, a depth of 0.5 gives 128 / 255, about 0.5. The
        // assertions that follow require a value strictly between the limits, since a clamped one
        // would also match many wrong depths.
        const float fog = std::clamp(clip.z / clip.w * fogs[0].mul + fogs[0].offset, 0.0f, 255.0f) / 255.0f;
        ASSERT_GT(fog, 0.0f);
        ASSERT_LT(fog, 1.0f);
        expectColour(3, float4(bytes(3).xyz(), fog));
    }
    // Texture generation: the normal against the look-at directions, times the scales / 64.
    const float3 x = normalize(lookAts[0].x);
    const float3 y = normalize(lookAts[0].y);
    // The cosine of -1 to 1 is moved to 0 to 1, so a normal at right angles to a look-at direction
    // gives 0.5. For vertex 4's x that would be 0.5 × 31 = 15.5.
    const float2 spherical(dot(normal(4), x) * 0.5f + 0.5f, dot(normal(4), y) * 0.5f + 0.5f);
    EXPECT_NEAR(texcoordsOut[4].x, spherical.x * 1984.0f / 64.0f, 1e-3f);
    EXPECT_NEAR(texcoordsOut[4].y, spherical.y * 992.0f / 64.0f, 1e-3f);
    const float pi = 3.14159265f;
    // Linear generation uses the angle where spherical uses its cosine: an angle of 0 gives 1, a
    // right angle 0.5 and half a turn 0.
    const float2 linear(1.0f - std::acos(dot(normal(5), x)) / pi, 1.0f - std::acos(dot(normal(5), y)) / pi);
    EXPECT_NEAR(texcoordsOut[5].x, linear.x * 4032.0f / 64.0f, 1e-2f);
    EXPECT_NEAR(texcoordsOut[5].y, linear.y * 1984.0f / 64.0f, 1e-2f);
    // Vertex 1 is lit but has look-at index 0 and no velocity, so its coordinates must pass
    // through unchanged.
    EXPECT_FLOAT_EQ(texcoordsOut[1].x, 10.0f);
}

// The pass edits known positions in place, so a field without an entry must come out as it went
// in: the w values stay 4, 8 and 12, and vertex 0 keeps its x and y.
TEST_F(VertexPasses, ModifyWritesTheGamesScreenPositionsAndTheLastEntryOfAFieldCounts) {
    setUpLibrary();
    const std::vector<float4> before = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    rhi::RenderBuffer* screens = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(sizeof(float4) * 3, Storage));
    rhi::RenderBuffer* staging = input(before);
    // {vertex × 2 + field, value}: screen x and y as two s10.2 halves, z as s15.16.
    const std::vector<uint32_t> entries = {1 * 2 + 0, 0xFFF80028,  // (-2, 10)
                                           2 * 2 + 1, 0xFFFE8000,  // -1.5
                                           1 * 2 + 0, 0x00140004,  // (5, 1): overwrites the first
                                           0 * 2 + 1, 0x00048000};  // 4.5
    FramebufferRendererCommonDescriptorSet* set = makeSet<FramebufferRendererCommonDescriptorSet>();
    bindFormatted(set->get(), set->srcModifyPos, entries, rhi::RenderFormat::R32_UINT);
    bindStructured<float4>(set->get(), set->screenPos, screens, 3);
    run([&](rhi::RenderCommandList* list) {
        // The copy has to be recorded before the barrier, which makes the starting positions
        // visible to the pass that patches them.
        list->copyBufferRegion(screens, staging, sizeof(float4) * 3);
        const rhi::RenderBufferBarrier toWrite = {screens, rhi::RenderBufferAccess::WRITE};
        list->barriers(rhi::RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        list->setPipeline(library->rspModify.get());
        list->setComputePipelineLayout(library->rspModifyLayout.get());
        // Each entry takes two words, so the eight words give a count of 4.
        const RSPModifyCB constants = {uint32_t(entries.size() / 2)};
        list->setComputePushConstants(0, &constants, 0, sizeof(constants));
        list->setComputeDescriptorSet(set->get(), 0);
        list->dispatch(1, 1, 1);
    });
    const std::vector<float4> after = readOut<float4>(screens, 3);
    EXPECT_EQ(after[0], float4(1, 2, 4.5f, 4));
    // The later entry for the same field wins, giving (5, 1) and not (-2, 10), although both are
    // handled in one dispatch.
    EXPECT_EQ(after[1], float4(5, 1, 7, 8));
    EXPECT_EQ(after[2], float4(9, 10, -1.5f, 12));
}

TEST_F(VertexPasses, AVertexTestPassesTheGroupOnlyInFrontOfTheDrawnDepth) {
    constexpr uint32_t Width = 16;
    constexpr uint32_t Height = 8;
    setUpLibrary();
    // Near depth (0x0000, 0.0) on the left half, far (0xFFFC, 1.0) on the right.
    for (uint32_t i = 0; i < Width * Height; i++) {
        putPixel(2, i, i % Width < Width / 2 ? 0x0000 : 0xFFFC);
    }
    auto depthImage = framebuffer(2, test::DepthFormat, Width, Height);
    auto depth = target(RenderTarget::DepthUsage, Width, Height);
    run([&](rhi::RenderCommandList*) { drawFromRAM(*depth, *depthImage); });

    // Screen positions in N64 pixels; the target is at scale 2, so x 6 is pixel 12.
    const std::vector<float4> screens = {{2.0f, 1.0f, 0.5f, 1.0f}, {6.0f, 1.0f, 0.5f, 1.0f}, {9.0f, 1.0f, 0.5f, 1.0f}};
    // The three 7s stand for the begin triangle. A 7 in the output would show that a group was
    // copied from the wrong start.
    const std::vector<uint32_t> faces = {7, 7, 7, 1, 2, 3, 4, 5, 6};
    rhi::RenderBuffer* testIndices = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(18 * 4, Storage));
    FramebufferRendererUploadDescriptorSet* set = makeSet<FramebufferRendererUploadDescriptorSet>();
    bindStructured<float4>(set->get(), set->screenPos, input(screens), screens.size());
    bindStructured<uint32_t>(set->get(), set->srcFaceIndices, input(faces), faces.size());
    bindStructured<uint32_t>(set->get(), set->dstFaceIndices, testIndices, 18);
    FramebufferRendererDrawDescriptorSet* background = makeSet<FramebufferRendererDrawDescriptorSet>();
    background->get()->setTexture(background->gBackgroundDepth, depth->texture.get(),
                                  rhi::RenderTextureLayout::DEPTH_READ, depth->textureView.get());

    // Vertex 0 lies behind the near half, vertex 1 in front of the far half, vertex 2 off the
    // target: one group of six indices each (the begin triangle's three skipped), side by side.
    const std::vector<uint32_t> initial(18, 0xEEEEEEEE);
    rhi::RenderBuffer* staging = input(initial);
    run([&](rhi::RenderCommandList* list) {
        list->copyBufferRegion(testIndices, staging, 18 * 4);
        const rhi::RenderBufferBarrier toWrite = {testIndices, rhi::RenderBufferAccess::WRITE};
        const rhi::RenderTextureBarrier toRead = {depth->texture.get(), rhi::RenderTextureLayout::DEPTH_READ};
        // One call covers both resources: the index buffer becomes writable after the copy, and
        // the depth target drawn earlier becomes readable by the compute pass.
        list->barriers(rhi::RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
        list->setPipeline(library->rspVertexTestZ.get());
        list->setComputePipelineLayout(library->rspVertexTestZLayout.get());
        list->setComputeDescriptorSet(set->get(), 0);
        list->setComputeDescriptorSet(background->get(), 1);
        for (uint32_t vertex = 0; vertex < 3; vertex++) {
            // The values are the target's scale, the vertex to test, the first source index (3,
            // past the 7s), the first output index and the index count. Vertex 1 therefore writes
            // outputs 6 to 11.
            const RSPVertexTestZCB constants = {{2.0f, 2.0f}, vertex, 3, vertex * 6, 6};
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->dispatch(1, 1, 1);
            // The dispatches share one output buffer, so each one's writes are separated from the
            // next.
            list->barriers(rhi::RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        }
    });
    const std::vector<uint32_t> written = readOut<uint32_t>(testIndices, 18);
    // Hidden groups become degenerate triangles.
    const std::vector<uint32_t> expected = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace RO64
