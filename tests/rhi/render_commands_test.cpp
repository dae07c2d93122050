/*
 * Runs small pieces of rendering, copying and synchronisation work on a Vulkan device through the
 * rhi interface and checks the bytes that come back or the state the backend tracks. The usual
 * path is to create objects, record into the fixture's shared list between begin and end, call
 * submitAndWait, and only then read the readback buffers. Objects pass through keep, which returns
 * a plain pointer that the tests use without deleting it. Some tests cast an interface pointer to
 * its Vulkan class to look at tracked layouts, stages, render passes or queues. Textures need a
 * barrier to the right layout before a clear, draw or copy uses them, so the order of recorded
 * calls matters throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colored_vertices_ps.h"
#include "colored_vertices_vs.h"
#include "numbered_elements_cs.h"
#include "injected_vulkan_call.h"
#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_command_queue.h"
#include "rhi/vulkan/vulkan_framebuffer.h"
#include "rhi/vulkan/vulkan_texture.h"

using namespace rhi;
using rhi_test::RenderTest;

namespace {

// Pixels of an R8G8B8A8 target read as little-endian 32-bit words: red is the lowest byte and
// alpha the highest. Opaque red, with bytes FF 00 00 FF in memory, is therefore 0xFF0000FF.
constexpr uint32_t Red = 0xFF0000FFu;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Blue = 0xFFFF0000u;
constexpr uint32_t Black = 0xFF000000u;

// The layout is fed to the GPU as raw bytes, so it must agree with the input elements declared in
// the tests: position at byte 0, colour at byte 12 after three floats, and a stride of
// sizeof(Vertex), 28 bytes. Adding or reordering a field means changing those offsets too.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

} // namespace

// Clears the whole target red, then two rectangles green, and samples pixels on both sides of the
// rectangle edges. The target is 16 wide and 8 high so that swapped width and height would show up
// in the size checks.
TEST_F(RenderTest, ClearReadsBackWholeAndInRectangles) {
    RenderTexture* target = makeTarget(16, 8, RenderFormat::R8G8B8A8_UNORM);
    RenderFramebuffer* framebuffer = makeFramebuffer(target);
    EXPECT_EQ(framebuffer->getWidth(), 16u);
    EXPECT_EQ(framebuffer->getHeight(), 8u);

    list->begin();
    // The clears write the target as a colour attachment, so the texture has to be in COLOR_WRITE
    // before the framebuffer is used.
    const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
    // Rectangles are given as left, top, right, bottom, with right and bottom exclusive. The first
    // covers x 0 to 3 and y 0 to 3, the second x 12 to 15 and y 4 to 7.
    const RenderRect rects[] = {{0, 0, 4, 4}, {12, 4, 16, 8}};
    list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f}, rects, 2);
    // This only records the copy into a new buffer. The buffer holds the pixels once the list has
    // been submitted and waited for, so it must be called before end and read after submitAndWait.
    RenderBuffer* readback = recordReadback(target, 16, 8, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    const std::vector<uint32_t> pixels = readPixels(readback, 16, 8);
    // Pixels are indexed as y * 16 + x. (3, 3) is the last pixel inside the first rectangle, while
    // (4, 0) and (3, 4) are the first ones outside it to the right and below. (15, 7) is the far
    // corner of the second rectangle and (11, 7) lies just left of it.
    EXPECT_EQ(pixels[0], Green);
    EXPECT_EQ(pixels[3 * 16 + 3], Green);
    EXPECT_EQ(pixels[4], Red);
    EXPECT_EQ(pixels[4 * 16 + 3], Red);
    EXPECT_EQ(pixels[7 * 16 + 15], Green);
    EXPECT_EQ(pixels[7 * 16 + 11], Red);
}

// Three triangles and an indexed strip: a near red triangle hides the far blue one drawn after
// it, a triangle wound the other way is culled, and a strip with a restart index draws two
// separate quads.
TEST_F(RenderTest, TrianglesWithCullingDepthAndIndexedStrips) {
    constexpr uint32_t size = 32;
    RenderTexture* target = makeTarget(size, size, RenderFormat::R8G8B8A8_UNORM);
    RenderTexture* depth = makeTarget(size, size, RenderFormat::D32_FLOAT, 1, RenderTextureFlag::DEPTH_TARGET);
    RenderFramebuffer* framebuffer = makeFramebuffer(target, depth);

    RenderShader* vs = keep(device->createShader(colored_vertices_vs, sizeof(colored_vertices_vs), "VSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderShader* ps = keep(device->createShader(colored_vertices_ps, sizeof(colored_vertices_ps), "PSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(RenderPipelineLayoutDesc()));
    // The stride of the slot is the full vertex size. The same slot description goes to the
    // pipeline and later to setVertexBuffers, so both agree on how far apart vertices are.
    const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 12},
    };
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    // With LESS and a depth clear to 1.0, the first triangle at a pixel always passes, and a later
    // one passes only if it is nearer. Depth writes have to be on as well, or the far blue
    // triangle drawn second would cover the red one.
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthClipEnabled = true;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetBlend[0].renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    RenderPipeline* triangles = keep(device->createGraphicsPipeline(desc));
    // The descriptor is changed only after the first pipeline was created from it, so the two
    // pipelines differ in just topology and culling. Culling is off for the strips, which keeps
    // their winding out of the result.
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.cullMode = RenderCullMode::NONE;
    RenderPipeline* strips = keep(device->createGraphicsPipeline(desc));

    // Framebuffer coordinates: x right, y down; (-1, -1) is the top left corner. Clockwise
    // on screen is front facing.
    const Vertex vertices[] = {
        // near red, upper left quarter, clockwise
        {-1.0f, -1.0f, 0.2f, 1, 0, 0, 1}, {0.0f, -1.0f, 0.2f, 1, 0, 0, 1}, {-1.0f, 0.0f, 0.2f, 1, 0, 0, 1},
        // far blue over the same place and beyond, clockwise
        {-1.0f, -1.0f, 0.5f, 0, 0, 1, 1}, {1.0f, -1.0f, 0.5f, 0, 0, 1, 1}, {-1.0f, 1.0f, 0.5f, 0, 0, 1, 1},
        // green, counter-clockwise: culled
        {0.0f, 0.0f, 0.1f, 0, 1, 0, 1}, {0.0f, 1.0f, 0.1f, 0, 1, 0, 1}, {1.0f, 0.0f, 0.1f, 0, 1, 0, 1},
        // two green quads in the lower right quarter for the strip
        {0.0f, 0.0f, 0.3f, 0, 1, 0, 1}, {0.5f, 0.0f, 0.3f, 0, 1, 0, 1},
        {0.0f, 0.5f, 0.3f, 0, 1, 0, 1}, {0.5f, 0.5f, 0.3f, 0, 1, 0, 1},
        {0.75f, 0.75f, 0.3f, 0, 1, 0, 1}, {1.0f, 0.75f, 0.3f, 0, 1, 0, 1},
        {0.75f, 1.0f, 0.3f, 0, 1, 0, 1}, {1.0f, 1.0f, 0.3f, 0, 1, 0, 1},
    };
    // The indices count from the start of the vertex buffer: vertices 0 to 8 are the three
    // triangles, 9 to 12 the first quad and 13 to 16 the second. 0xFFFF is the restart value for
    // 16-bit indices; it ends one strip and starts the next instead of naming a vertex.
    const uint16_t indices[] = {9, 10, 11, 12, 0xFFFF, 13, 14, 15, 16};
    RenderBuffer* vertexBuffer = makeUpload(vertices, sizeof(vertices), RenderBufferFlag::VERTEX);
    RenderBuffer* indexBuffer = makeUpload(indices, sizeof(indices), RenderBufferFlag::INDEX);

    list->begin();
    // Both attachments need their own layout before the pass begins, and one barrier call moves
    // the two together.
    const RenderTextureBarrier toTargets[] = {{target, RenderTextureLayout::COLOR_WRITE},
                                              {depth, RenderTextureLayout::DEPTH_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
    list->setFramebuffer(framebuffer);
    // The viewport maps -1..1 onto 0..32 pixels, so a coordinate c lands at (c + 1) * 16: 0.0 is
    // pixel 16, 0.5 is pixel 24 and 0.75 is pixel 28. The sample points at the end of the test
    // follow from this.
    const RenderViewport viewport = {0, 0, float(size), float(size), 0.0f, 1.0f};
    const RenderRect scissor = {0, 0, int32_t(size), int32_t(size)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    list->clearColor(0, {0, 0, 0, 1});
    // Depth is cleared to the farthest value and the stencil is left out, since D32_FLOAT has
    // none.
    list->clearDepth(true, false, 1.0f, 0);
    list->setGraphicsPipelineLayout(layout);
    list->setPipeline(triangles);
    const RenderVertexBufferView vertexView = {RenderBufferReference(vertexBuffer), sizeof(vertices)};
    list->setVertexBuffers(0, &vertexView, 1, &slot);
    // Nine vertices make the three triangles in buffer order, red before blue. That order matters:
    // the blue one has to arrive second for the depth test to be what hides it.
    list->drawInstanced(9, 1, 0, 0);
    list->setPipeline(strips);
    const RenderIndexBufferView indexView = {RenderBufferReference(indexBuffer), sizeof(indices),
                                             RenderFormat::R16_UINT};
    list->setIndexBuffer(&indexView);
    // The count of nine covers four indices, the restart value and four more. The vertex buffer
    // bound for the first draw is still in use here.
    list->drawIndexedInstanced(9, 1, 0, 0, 0);
    RenderBuffer* readback = recordReadback(target, size, size, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    const std::vector<uint32_t> pixels = readPixels(readback, size, size);
    auto at = [&](uint32_t x, uint32_t y) { return pixels[y * size + x]; };
    // The red triangle covers pixels where x + y is below 16 and the blue one those below 32, so
    // (2, 2) lies in both, while (20, 2) and (2, 20) lie only in the blue one.
    EXPECT_EQ(at(2, 2), Red) << "the near triangle wins the depth test";
    EXPECT_EQ(at(20, 2), Blue) << "the far triangle shows where nothing is nearer";
    EXPECT_EQ(at(2, 20), Blue);
    EXPECT_EQ(at(30, 30), Green) << "second strip quad";
    EXPECT_EQ(at(18, 18), Green) << "first strip quad";
    // The quads cover pixels 16 to 23 and 28 to 31 on both axes, which leaves (26, 26) between
    // them.
    EXPECT_EQ(at(26, 26), Black) << "the restart index leaves a gap between the strips";
    // The culled triangle would have covered x + y below 48 from pixel 16 onwards, so it would
    // have reached (17, 29). Neither quad nor the blue triangle touches that pixel, so it keeps
    // the clear colour.
    EXPECT_EQ(at(17, 29), Black) << "the counter-clockwise triangle is culled";
}

// Records a chain of copies in one list, buffer to buffer, buffer to texture, texture to texture
// and back to buffers, and compares the ends with the source data. Each stage reads what an
// earlier one wrote, so the barriers between them are part of what is tested.
TEST_F(RenderTest, CopiesBetweenBuffersAndTextures) {
    // Buffer to buffer with offsets.
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); i++) {
        // Since 7 is odd, the 256 values modulo 256 are all different. A copy that started one
        // byte off would therefore fail on its first compared byte.
        bytes[i] = uint8_t(i * 7 + 3);
    }
    RenderBuffer* source = makeUpload(bytes.data(), bytes.size());
    RenderBuffer* middle = keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(256)));
    RenderBuffer* bufferReadback = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(256)));

    // An 8x8 texture with two mips uploaded from a buffer, copied whole into another texture,
    // and a 2x2 box of it copied into a third.
    constexpr uint32_t width = 8;
    // Room for both mips in one array: 64 texels for the 8x8 level, followed by 16 for the 4x4
    // level.
    std::vector<uint32_t> texels(width * width + 16);
    for (size_t i = 0; i < texels.size(); i++) {
        // Every texel is unique because its index is added in the low bits. The index also goes
        // into the top byte, so texel 26 is 0x1A00001A and both ends of the texel carry data.
        texels[i] = uint32_t(0x01000000u * (i % 200) + i);
    }
    RenderBuffer* texelUpload = makeUpload(texels.data(), texels.size() * 4);
    const RenderTextureDesc textureDesc =
        RenderTextureDesc::Texture2D(width, width, 2, RenderFormat::R8G8B8A8_UINT);
    RenderTexture* first = keep(device->createTexture(textureDesc));
    RenderTexture* second = keep(device->createTexture(textureDesc));
    RenderTexture* third = keep(device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UINT)));

    list->begin();
    // Source bytes 10 to 59 land at bytes 100 to 149 of the middle buffer. The other bytes of that
    // buffer are never written, so only these 50 are compared later.
    list->copyBufferRegion(RenderBufferReference(middle, 100), RenderBufferReference(source, 10), 50);
    // The next copy reads what the previous one wrote. Without a barrier between them the GPU
    // could run the two in either order or overlap them.
    const RenderBufferBarrier middleBarrier = {middle, RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &middleBarrier, 1, nullptr, 0);
    list->copyBuffer(bufferReadback, middle);

    const RenderTextureBarrier toDest[] = {{first, RenderTextureLayout::COPY_DEST},
                                           {second, RenderTextureLayout::COPY_DEST},
                                           {third, RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 3);
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(first, 0),
                            RenderTextureCopyLocation::PlacedFootprint(texelUpload, RenderFormat::R8G8B8A8_UINT, width,
                                                                       width, 1, width, 0));
    // The second level starts right after the first in the upload buffer, at byte 8 * 8 * 4 = 256,
    // and has its own row width of 4 texels.
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(first, 1),
                            RenderTextureCopyLocation::PlacedFootprint(texelUpload, RenderFormat::R8G8B8A8_UINT, 4, 4,
                                                                       1, 4, width * width * 4));
    // The texture has just been written and is now read by two copies, so it changes from
    // destination to source layout. The other two stay destinations.
    const RenderTextureBarrier firstToSource = {first, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &firstToSource, 1);
    // Copies the texture whole, both mips, which is why the checks below read level 0 and level 1
    // from the second texture and not from the first.
    list->copyTexture(second, first);
    // The box is left, top, front, right, bottom, back with exclusive ends, so it takes x 2 and 3
    // and y 3 and 4. It is placed at (1, 1) in the third texture, which makes source texel (2, 3)
    // arrive at (1, 1).
    const RenderBox box = {2, 3, 0, 4, 5, 1};
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(third), RenderTextureCopyLocation::Subresource(first),
                            1, 1, 0, &box);
    RenderBuffer* secondMip1 = recordReadback(second, 4, 4, RenderFormat::R8G8B8A8_UINT, 1);
    // Level 0 is copied out by hand without a barrier of its own. The last barrier this test
    // recorded for the second texture made it a copy destination, so this copy has to stay after
    // the recordReadback call above.
    RenderBuffer* secondMip0 = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(width * width * 4)));
    list->copyTextureRegion(
        RenderTextureCopyLocation::PlacedFootprint(secondMip0, RenderFormat::R8G8B8A8_UINT, width, width, 1, width),
        RenderTextureCopyLocation::Subresource(second, 0));
    RenderBuffer* thirdBack = recordReadback(third, 4, 4, RenderFormat::R8G8B8A8_UINT);
    list->end();
    submitAndWait();

    const std::vector<uint8_t> copied = readBytes(bufferReadback, 256);
    // An assertion that stops the test is used in the loops, so one wrong offset gives one message
    // and not one for every element.
    for (size_t i = 0; i < 50; i++) {
        ASSERT_EQ(copied[100 + i], bytes[10 + i]) << i;
    }
    const std::vector<uint32_t> mip0 = readPixels(secondMip0, width, width);
    for (size_t i = 0; i < width * width; i++) {
        ASSERT_EQ(mip0[i], texels[i]) << i;
    }
    const std::vector<uint32_t> mip1 = readPixels(secondMip1, 4, 4);
    // The second level is compared with the part of the array that starts at texel 64, where its
    // upload began.
    for (size_t i = 0; i < 16; i++) {
        ASSERT_EQ(mip1[i], texels[width * width + i]) << i;
    }
    const std::vector<uint32_t> boxed = readPixels(thirdBack, 4, 4);
    // The four copied texels are source indices 26, 27, 34 and 35: 3 * 8 + 2 is 26, and the next
    // row is 8 further on. The border around them in the third texture was never written and is
    // not checked.
    EXPECT_EQ(boxed[1 * 4 + 1], texels[3 * width + 2]);
    EXPECT_EQ(boxed[1 * 4 + 2], texels[3 * width + 3]);
    EXPECT_EQ(boxed[2 * 4 + 1], texels[4 * width + 2]);
    EXPECT_EQ(boxed[2 * 4 + 2], texels[4 * width + 3]);
}

// A texture-to-buffer copy into the middle of a footprint lands at the right rows.
TEST_F(RenderTest, TextureToBufferCopyHonoursOffsetsAndBox) {
    RenderTexture* target = makeTarget(4, 4, RenderFormat::R8G8B8A8_UNORM);
    RenderFramebuffer* framebuffer = makeFramebuffer(target);
    RenderBuffer* readback = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(8 * 8 * 4)));
    // The buffer is zeroed by the CPU before submission so that pixels outside the copy have a
    // known value. Zero is neither the red nor the blue of the target, so any stray write can be
    // told apart.
    std::memset(readback->map(), 0, 8 * 8 * 4);
    readback->unmap();
    list->begin();
    const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, {0, 0, 1, 1});
    // The red corner is exactly the box copied later. If the copy ignored the box origin, it would
    // bring blue pixels along.
    const RenderRect corner = {2, 2, 4, 4};
    list->clearColor(0, {1, 0, 0, 1}, &corner, 1);
    const RenderTextureBarrier toCopy = {target, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    const RenderBox box = {2, 2, 0, 4, 4, 1};
    // The footprint describes an 8x8 image in the buffer, and the copy places the 2x2 box at (5,
    // 6) in it. It should fill x 5 and 6 in rows 6 and 7, which are indices 53, 54, 61 and 62.
    list->copyTextureRegion(
        RenderTextureCopyLocation::PlacedFootprint(readback, RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 8),
        RenderTextureCopyLocation::Subresource(target), 5, 6, 0, &box);
    list->end();
    submitAndWait();
    const std::vector<uint32_t> pixels = readPixels(readback, 8, 8);
    // These are the first and last pixels of the copied box. The two checks after them look one
    // pixel to the left of and one pixel above its first corner.
    EXPECT_EQ(pixels[6 * 8 + 5], Red);
    EXPECT_EQ(pixels[7 * 8 + 6], Red);
    EXPECT_EQ(pixels[6 * 8 + 4], 0u) << "nothing written left of the destination";
    EXPECT_EQ(pixels[5 * 8 + 5], 0u) << "nothing written above the destination";
}

// A 4x target whose diagonal half is covered by a triangle: resolving averages the samples,
// so pixels on the edge are between the two colours and the rest are pure.
TEST_F(RenderTest, MultisampledTargetResolves) {
    constexpr uint32_t size = 16;
    // The supported counts are a bit mask in which the bit with value 4 stands for four samples.
    // Without that support the target below could not be created, so the test stops here.
    ASSERT_NE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 4u, 0u);
    // Only the multisampled texture is attached to the framebuffer. The single-sample one is
    // written by an explicit resolve after the draw.
    RenderTexture* msaa = makeTarget(size, size, RenderFormat::R8G8B8A8_UNORM, 4);
    RenderTexture* resolved = makeTarget(size, size, RenderFormat::R8G8B8A8_UNORM);
    RenderFramebuffer* framebuffer = makeFramebuffer(msaa);

    RenderShader* vs = keep(device->createShader(colored_vertices_vs, sizeof(colored_vertices_vs), "VSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderShader* ps = keep(device->createShader(colored_vertices_ps, sizeof(colored_vertices_ps), "PSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(RenderPipelineLayoutDesc()));
    const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 12},
    };
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    desc.depthClipEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.cullMode = RenderCullMode::NONE;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    // The sample count of the pipeline has to match that of the attachment it draws into.
    desc.multisampling.sampleCount = 4;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetBlend[0].renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.renderTargetCount = 1;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    RenderPipeline* pipeline = keep(device->createGraphicsPipeline(desc));
    // The vertices map to pixels (0, 0), (16, 0) and (0, 16), so the long edge runs along x + y =
    // 16, from one corner of the target to the other. White over black makes the share of covered
    // samples readable as brightness.
    const Vertex triangle[] = {{-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}, {-1, 1, 0, 1, 1, 1, 1}};
    RenderBuffer* vertexBuffer = makeUpload(triangle, sizeof(triangle), RenderBufferFlag::VERTEX);

    list->begin();
    const RenderTextureBarrier toColor = {msaa, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    const RenderViewport viewport = {0, 0, float(size), float(size), 0.0f, 1.0f};
    const RenderRect scissor = {0, 0, int32_t(size), int32_t(size)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    list->clearColor(0, {0, 0, 0, 1});
    list->setGraphicsPipelineLayout(layout);
    list->setPipeline(pipeline);
    const RenderVertexBufferView vertexView = {RenderBufferReference(vertexBuffer), sizeof(triangle)};
    list->setVertexBuffers(0, &vertexView, 1, &slot);
    list->drawInstanced(3, 1, 0, 0);
    // Both textures change layout before the resolve: the drawn one becomes its source and the
    // single-sample one, unused until now, its destination. Resolving belongs to the COPY stage
    // here.
    const RenderTextureBarrier toResolve[] = {{msaa, RenderTextureLayout::RESOLVE_SOURCE},
                                              {resolved, RenderTextureLayout::RESOLVE_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
    list->resolveTexture(resolved, msaa);
    RenderBuffer* readback = recordReadback(resolved, size, size, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    // The triangle covers the samples with x + y < 16 (in pixels). At the standard 4x sample
    // positions, whose offsets add up to 0.5, 1.25, 0.75 and 1.5, a pixel at x + y = 15 has two
    // of its four samples covered and resolves to half white; above it white, below it black.
    ASSERT_TRUE(vulkanDevice->limits().standardSampleLocations);
    const std::vector<uint32_t> pixels = readPixels(readback, size, size);
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            const uint32_t pixel = pixels[y * size + x];
            // On this diagonal a sample is covered when its two offsets add up to less than 1.
            // That holds for 0.5 and 0.75 but not for 1.25 and 1.5.
            if (x + y == 15) {
                const uint32_t red = pixel & 0xFF;
                // Half of 255 is 127.5, so either neighbouring integer is accepted. The next check
                // then demands the same value in all three colour channels.
                EXPECT_TRUE(red == 127 || red == 128) << x << ", " << y << ": " << std::hex << pixel;
                EXPECT_EQ(pixel, rgba(uint8_t(red), uint8_t(red), uint8_t(red))) << x << ", " << y;
            } else {
                // At x + y = 14 the farthest sample reaches 15.5, still below 16, so the pixel is
                // fully white. At 16 the nearest one is already at 16.5, so the pixel stays black.
                EXPECT_EQ(pixel, x + y < 15 ? 0xFFFFFFFFu : Black) << x << ", " << y;
            }
        }
    }
}

// Timestamps written around some work come back in order, in nanoseconds; the queries of the
// pool that the frame did not write read 0, without a failure.
TEST_F(RenderTest, TimestampsAreReadBackInOrderAndUnwrittenOnesReadZero) {
    RenderQueryPool* pool = keep(device->createQueryPool(4));
    ASSERT_EQ(pool->getCount(), 4u);
    // Two 8 MiB buffers give the GPU some work between the timestamps. Their contents do not
    // matter, and neither buffer is read back.
    RenderBuffer* big = keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(8 << 20)));
    RenderBuffer* other = keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(8 << 20)));
    list->begin();
    // All four queries are reset, although only 0 and 2 are written. Vulkan requires a reset
    // before a query is written, and 1 and 3 are left without a result on purpose.
    list->resetQueryPool(pool, 0, 4);
    list->writeTimestamp(pool, 0);
    list->copyBuffer(other, big);
    list->writeTimestamp(pool, 2);
    list->end();
    submitAndWait();
    // Stderr is captured around queryResults alone, so any message printed because of the two
    // unwritten queries fails the test.
    testing::internal::CaptureStderr();
    pool->queryResults();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const uint64_t* results = pool->getResults();
    EXPECT_GT(results[0], 0u);
    // Equal values are allowed, because a coarse timestamp clock may not advance between the two
    // writes.
    EXPECT_GE(results[2], results[0]);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(results[3], 0u);
}

// Dispatches, resolves and query resets may not run inside a render pass: recorded while one
// is open, they end it first (the validation layer reports them otherwise).
TEST_F(RenderTest, OutsidePassCommandsEndTheOpenPass) {
    RenderTexture* target = makeTarget(8, 8, RenderFormat::R8G8B8A8_UNORM);
    RenderFramebuffer* framebuffer = makeFramebuffer(target);
    RenderQueryPool* pool = keep(device->createQueryPool(1));

    RenderShader* cs = keep(device->createShader(numbered_elements_cs, sizeof(numbered_elements_cs), "CSMain",
                                                 RenderShaderFormat::SPIRV));
    // One read-write structured buffer at binding 0. The pipeline layout and the descriptor set
    // are both made from this description, which keeps them compatible when the set is bound.
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    // The range is four bytes long, the size of the single uint32_t passed to
    // setComputePushConstants below.
    const RenderPushConstantRange pushRange = {0, 0, 0, 4, RenderShaderStageFlag::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));
    RenderComputePipelineDesc computeDesc;
    computeDesc.pipelineLayout = layout;
    computeDesc.computeShader = cs;
    RenderPipeline* compute = keep(device->createComputePipeline(computeDesc));
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    RenderBuffer* elements = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(64 * 4, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS)));
    set->setBuffer(0, elements);

    // The Vulkan list is the same object the interface calls record into, viewed through its own
    // type so that the open render pass can be checked after each command.
    VulkanCommandList* vulkan = vulkanList();
    list->begin();
    const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, {0, 0, 0, 1});
    // A pass is open after the clear. This check gives the next ones their meaning: without an
    // open pass, the reset would have nothing to end.
    EXPECT_NE(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    list->resetQueryPool(pool, 0, 1);
    EXPECT_EQ(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    // Clearing again opens a new pass on the framebuffer that is still set, so that the dispatch
    // below also starts from an open pass.
    list->clearColor(0, {0, 0, 0, 1});
    list->setComputePipelineLayout(layout);
    list->setPipeline(compute);
    list->setComputeDescriptorSet(set, 0);
    const uint32_t addend = 1;
    list->setComputePushConstants(0, &addend);
    list->dispatch(1, 1, 1);
    EXPECT_EQ(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    // Opens a pass a third time, now for commands that should leave it open. The timestamp goes to
    // the query reset earlier in this list.
    list->clearColor(0, {0, 0, 0, 1});
    list->writeTimestamp(pool, 0);
    EXPECT_NE(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE)) << "timestamps may be written inside";
    // The array has one entry, but the count passed is 0. The count decides, so no barrier is
    // recorded and the pass has no reason to end.
    const RenderTextureBarrier none[] = {{target, RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, none, 0);
    EXPECT_NE(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE)) << "an empty barrier call keeps the pass";
    list->end();
    // Ending the list closes the pass left open by the last clear and forgets the framebuffer, so
    // neither carries over into the next recording.
    EXPECT_EQ(vulkan->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    EXPECT_EQ(vulkan->targetFramebuffer, nullptr);
    submitAndWait();
}

// Two barriers on one texture: the second starts from the first one's layout and waits on its
// stages.
TEST_F(RenderTest, BarriersTrackLayoutsAndStages) {
    RenderTexture* texture = makeTarget(4, 4, RenderFormat::R8G8B8A8_UNORM);
    auto* vulkanTexture = static_cast<VulkanTexture*>(texture);
    // A new texture has no known layout, so the first barrier on it starts from UNKNOWN.
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::UNKNOWN);
    list->begin();
    const RenderTextureBarrier first = {texture, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &first, 1);
    // The tracked layout and stages change while the barrier is being recorded, before anything is
    // submitted. Each barrier thus starts from what the previous recorded one left behind.
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::COPY_DEST);
    EXPECT_EQ(vulkanTexture->barrierStages, uint32_t(RenderBarrierStage::COPY));
    const RenderTextureBarrier second = {texture, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &second, 1);
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::SHADER_READ);
    // The stages are replaced and not added up: COPY from the first barrier is gone after the
    // second.
    EXPECT_EQ(vulkanTexture->barrierStages, uint32_t(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE));
    list->end();
    submitAndWait();
}

// Command queues beyond the native queues of a family share them (and their locks); a
// submission without semaphores or fence runs the lists alone.
TEST_F(RenderTest, CommandQueuesShareNativeQueues) {
    const uint32_t family = vulkanDevice->queueFamilyIndices[0];
    const size_t nativeCount = vulkanDevice->queues[family].size();
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    // One command queue more than there are native queues, so at least two of them have to share a
    // native queue whatever the assignment.
    for (size_t i = 0; i < nativeCount + 1; i++) {
        queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    }
    auto* last = static_cast<VulkanCommandQueue*>(queues.back().get());
    // The extra queue is expected on native queue 0, which then lists at least two command queues
    // and owns a mutex for them.
    EXPECT_EQ(last->queueIndex, 0u);
    EXPECT_GE(vulkanDevice->queues[family][0].virtualQueues.size(), 2u);
    EXPECT_NE(vulkanDevice->queues[family][0].mutex, nullptr);

    auto copyList = queues.back()->createCommandList();
    RenderBuffer* a = keep(device->createBuffer(RenderBufferDesc::UploadBuffer(64)));
    RenderBuffer* b = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(64)));
    std::memset(a->map(), 0x5A, 64);
    a->unmap();
    copyList->begin();
    copyList->copyBuffer(b, a);
    copyList->end();
    const RenderCommandList* lists[] = {copyList.get()};
    queues.back()->executeCommandLists(lists, 1);
    // The submission had neither fence nor semaphore to wait on, so the native queue itself is
    // drained before the CPU reads the buffer and before the list is destroyed.
    vkQueueWaitIdle(last->queue->vk);
    EXPECT_EQ(readBytes(b, 64), std::vector<uint8_t>(64, 0x5A));
    // The list was created by the queue that is about to be destroyed, so it goes first.
    copyList.reset();
    const size_t before = vulkanDevice->queues[family][0].virtualQueues.size();
    // Destroying the command queue takes its entry out of the native queue's list, so the count
    // drops by one. The pointer last dangles from here on.
    queues.pop_back();
    EXPECT_EQ(vulkanDevice->queues[family][0].virtualQueues.size(), before - 1);
}

// A fence waited on is unsignalled again and can go with the next submission.
TEST_F(RenderTest, FenceIsReusableAfterItsWait) {
    // Empty lists are enough, since only the fence matters. The second and third rounds submit
    // with the same fence that the round before waited on.
    for (int round = 0; round < 3; round++) {
        list->begin();
        list->end();
        submitAndWait();
        // VK_NOT_READY is Vulkan's answer for an unsignalled fence. Submitting with a fence that
        // is still signalled would break Vulkan's rules.
        EXPECT_EQ(vkGetFenceStatus(vulkanDevice->vk, static_cast<VulkanCommandFence*>(fence.get())->vk),
                  VK_NOT_READY);
    }
}

// Creates framebuffers from different attachment sets and checks their size and handles without
// recording a command. The three share the same depth and colour textures.
TEST_F(RenderTest, FramebufferShapes) {
    // Depth only: the size comes from the depth texture.
    RenderTexture* depth = makeTarget(24, 12, RenderFormat::D32_FLOAT, 1, RenderTextureFlag::DEPTH_TARGET);
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depth;
    auto* depthFramebuffer = static_cast<VulkanFramebuffer*>(keep(device->createFramebuffer(depthOnly)));
    EXPECT_EQ(depthFramebuffer->getWidth(), 24u);
    EXPECT_EQ(depthFramebuffer->getHeight(), 12u);
    EXPECT_NE(depthFramebuffer->vk, VkFramebuffer(VK_NULL_HANDLE));
    // A plain depth format needs no extra view made by the framebuffer. With a depth-stencil
    // format the pointer is set, as the test of the depth and stencil aspects expects.
    EXPECT_EQ(depthFramebuffer->depthView, nullptr);

    // A read-only depth target next to a colour target.
    RenderTexture* color = makeTarget(24, 12, RenderFormat::R8G8B8A8_UNORM);
    // The descriptor takes pointers to arrays, so attachments and views are kept in locals that
    // live past the createFramebuffer calls.
    const RenderTexture* attachments[] = {color};
    RenderFramebufferDesc readOnly;
    readOnly.colorAttachments = attachments;
    readOnly.colorAttachmentsCount = 1;
    readOnly.depthAttachment = depth;
    readOnly.depthAttachmentReadOnly = true;
    auto* readOnlyFramebuffer = static_cast<VulkanFramebuffer*>(keep(device->createFramebuffer(readOnly)));
    EXPECT_NE(readOnlyFramebuffer->vk, VkFramebuffer(VK_NULL_HANDLE));
    EXPECT_TRUE(readOnlyFramebuffer->depthAttachmentReadOnly);

    // A view picks the attachment's format and mip.
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    RenderTextureView* view = keep(color->createTextureView(viewDesc));
    const RenderTextureView* views[] = {view};
    RenderFramebufferDesc withView;
    withView.colorAttachments = attachments;
    withView.colorAttachmentViews = views;
    withView.colorAttachmentsCount = 1;
    auto* viewFramebuffer = static_cast<VulkanFramebuffer*>(keep(device->createFramebuffer(withView)));
    EXPECT_NE(viewFramebuffer->vk, VkFramebuffer(VK_NULL_HANDLE));
    // No mip is chosen in the view description, and the framebuffer has the full width of the
    // texture.
    EXPECT_EQ(viewFramebuffer->getWidth(), 24u);
}

// A formatted view takes the place of the structured view in a buffer descriptor.
TEST_F(RenderTest, FormattedBufferDescriptors) {
    RenderBuffer* buffer = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE)));
    // The view reads the 256 bytes as 64 single floats. The buffer carries the FORMATTED flag for
    // this use.
    RenderBufferFormattedView* formatted = keep(buffer->createBufferFormattedView(RenderFormat::R32_FLOAT));
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 1, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 2, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    RenderDescriptorSet* set = keep(device->createDescriptorSet(desc));
    // Element 2 at a stride of 16 bytes starts at byte 32, which leaves 224 of the 256 bytes, or
    // 14 elements.
    const RenderBufferStructuredView structured = {16, 2};
    // Both kinds of view are passed for a formatted range, and here the formatted one is used. The
    // next call does the same for the writable range without a structured view.
    set->setBuffer(0, buffer, 0, &structured, formatted);
    set->setBuffer(1, buffer, 0, nullptr, formatted);
    set->setBuffer(2, buffer, 0, &structured, nullptr);  // from byte 32 to the end
    set->setBuffer(2, nullptr);                           // ignored
}

// Block-compressed copies count rows in whole blocks: a 6x6 BC1 texture takes a footprint
// whose row width and height are 6 and round them up to 8 (two blocks), both ways.
TEST_F(RenderTest, BlockCompressedCopiesRoundFootprintsToBlocks) {
    // BC1 stores a 4x4 block in 8 bytes. A 6x6 texture needs two blocks each way, so four blocks
    // or 32 bytes in total.
    uint8_t blocks[4 * 8];
    for (size_t i = 0; i < sizeof(blocks); i++) {
        // The multiplier is odd, so the 32 bytes all differ and swapped or repeated blocks are
        // noticed.
        blocks[i] = uint8_t(i * 13 + 1);
    }
    RenderBuffer* upload = makeUpload(blocks, sizeof(blocks));
    RenderTexture* texture = keep(device->createTexture(RenderTextureDesc::Texture2D(6, 6, 1, RenderFormat::BC1_UNORM)));
    RenderBuffer* readback = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(sizeof(blocks))));
    list->begin();
    const RenderTextureBarrier toDest = {texture, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    // With the row width rounded up to 8 texels, a row of blocks takes 16 bytes and the second row
    // starts at byte 16. The same footprint is used on the way back.
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture),
                            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::BC1_UNORM, 6, 6, 1, 6));
    const RenderTextureBarrier toSource = {texture, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback, RenderFormat::BC1_UNORM, 6, 6, 1, 6),
                            RenderTextureCopyLocation::Subresource(texture));
    list->end();
    submitAndWait();
    const std::vector<uint8_t> bytes = readBytes(readback, sizeof(blocks));
    // The compressed bytes are compared as they are. Nothing decodes them, so the match has to be
    // exact.
    EXPECT_EQ(bytes, std::vector<uint8_t>(blocks, blocks + sizeof(blocks)));
}

// A depth-stencil target cleared through its framebuffer holds both cleared aspects. Copies
// between it and buffers move the depth aspect alone, both ways: depth uploaded into one half
// reads back there, and the stencil (read through Vulkan itself) stays as cleared.
TEST_F(RenderTest, DepthStencilClearsAndCopiesKeepTheirAspects) {
    constexpr uint32_t width = 8, height = 4;
    RenderTexture* color = makeTarget(width, height, RenderFormat::R8G8B8A8_UNORM);
    RenderTexture* depthStencil =
        makeTarget(width, height, RenderFormat::D32_FLOAT_S8X24_UINT, 1, RenderTextureFlag::DEPTH_TARGET);
    auto* framebuffer = static_cast<VulkanFramebuffer*>(makeFramebuffer(color, depthStencil));
    ASSERT_NE(framebuffer, nullptr);
    ASSERT_NE(framebuffer->depthView, nullptr) << "the framebuffer's own view covers the stencil too";
    // Depth for the left-out half of the clear: 4 columns by 4 rows of 0.25. Depth in the buffer
    // is one tightly packed float per texel, without room for stencil.
    const std::vector<float> quarter(4 * height, 0.25f);
    RenderBuffer* upload = makeUpload(quarter.data(), quarter.size() * sizeof(float));
    RenderBuffer* depthBack = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(width * height * 4)));
    // One byte per texel, which is how Vulkan writes the stencil aspect to a buffer.
    RenderBuffer* stencilBack = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(width * height)));

    list->begin();
    const RenderTextureBarrier toTargets[] = {{color, RenderTextureLayout::COLOR_WRITE},
                                              {depthStencil, RenderTextureLayout::DEPTH_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
    list->setFramebuffer(framebuffer);
    // Both aspects are cleared in one call, depth to 0.5 and stencil to 7. The colour attachment
    // is only there to complete the framebuffer and is never read.
    list->clearDepth(true, true, 0.5f, 7);
    const RenderTextureBarrier toDest = {depthStencil, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    // The upload goes to x offset 4, so it replaces the right half of the depth and leaves the
    // left half at the cleared value.
    list->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(depthStencil),
        RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::D32_FLOAT_S8X24_UINT, 4, height, 1, 4), 4, 0);
    const RenderTextureBarrier toSource = {depthStencil, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(depthBack, RenderFormat::D32_FLOAT_S8X24_UINT,
                                                                       width, height, 1, width),
                            RenderTextureCopyLocation::Subresource(depthStencil));
    // The interface's own copy moves depth alone, so the stencil is read with a direct Vulkan
    // call. The zeroed fields mean offset 0 and tightly packed rows.
    VkBufferImageCopy stencilRegion = {};
    stencilRegion.imageSubresource = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 0, 1};
    stencilRegion.imageExtent = {width, height, 1};
    // The layout named here must be the one the image is really in. It depends on the COPY_SOURCE
    // barrier above and has to be recorded before end.
    vkCmdCopyImageToBuffer(vulkanList()->commandBuffer, static_cast<VulkanTexture*>(depthStencil)->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(stencilBack)->vk, 1,
                           &stencilRegion);
    list->end();
    submitAndWait();

    std::vector<float> depth(width * height);
    // The bytes are copied into floats instead of being read through a cast pointer. The temporary
    // vector lives until the end of this statement, long enough for memcpy.
    std::memcpy(depth.data(), readBytes(depthBack, depth.size() * 4).data(), depth.size() * 4);
    const std::vector<uint8_t> stencil = readBytes(stencilBack, width * height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // 0.5 and 0.25 are exact in binary floating point, so comparing for equality is sound.
            EXPECT_EQ(depth[y * width + x], x < 4 ? 0.5f : 0.25f) << x << ", " << y;
            EXPECT_EQ(stencil[y * width + x], 7u) << x << ", " << y;
        }
    }
}

// A framebuffer on mip 1 of a texture has that mip's size: clearing it fills the mip and
// touches neither the other mips nor the texture made after it.
TEST_F(RenderTest, MipLevelFramebufferClearLeavesItsNeighboursAlone) {
    const RenderTextureDesc desc =
        RenderTextureDesc::Texture2D(64, 64, 3, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    // Two textures from the same description, made one after the other. A clear that ran past the
    // end of the chosen mip could show up in the other levels or in the second texture.
    RenderTexture* mipped = keep(device->createTexture(desc));
    RenderTexture* neighbour = keep(device->createTexture(desc));
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // The view selects one level, number 1, which is 64 >> 1 = 32 texels on each side. The
    // framebuffer takes its size from that level and not from the texture.
    viewDesc.mipSlice = 1;
    viewDesc.mipLevels = 1;
    const RenderTextureView* views[] = {keep(mipped->createTextureView(viewDesc))};
    const RenderTexture* attachments[] = {mipped};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentViews = views;
    framebufferDesc.colorAttachmentsCount = 1;
    RenderFramebuffer* framebuffer = keep(device->createFramebuffer(framebufferDesc));
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 32u);
    EXPECT_EQ(framebuffer->getHeight(), 32u);
    // One blue image in the size of the largest level serves every level, because a smaller
    // footprint simply reads fewer texels from the start of the buffer.
    const std::vector<uint32_t> blue(64 * 64, Blue);
    RenderBuffer* upload = makeUpload(blue.data(), blue.size() * 4);

    list->begin();
    const RenderTextureBarrier toDest[] = {{mipped, RenderTextureLayout::COPY_DEST},
                                           {neighbour, RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
    // All three levels of both textures are filled first, so every pixel that the clear should not
    // touch has a known value.
    for (RenderTexture* texture : {mipped, neighbour}) {
        for (uint32_t mip = 0; mip < 3; mip++) {
            const uint32_t side = 64 >> mip;
            list->copyTextureRegion(
                RenderTextureCopyLocation::Subresource(texture, mip),
                RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, side, side, 1, side));
        }
    }
    const RenderTextureBarrier toColor = {mipped, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
    // Indexed by texture and then by mip: row 0 is the cleared texture and row 1 its neighbour.
    RenderBuffer* readbacks[2][3];
    for (int t = 0; t < 2; t++) {
        for (uint32_t mip = 0; mip < 3; mip++) {
            readbacks[t][mip] =
                recordReadback(t == 0 ? mipped : neighbour, 64 >> mip, 64 >> mip, RenderFormat::R8G8B8A8_UNORM, mip);
        }
    }
    list->end();
    submitAndWait();

    for (int t = 0; t < 2; t++) {
        for (uint32_t mip = 0; mip < 3; mip++) {
            const uint32_t side = 64 >> mip;
            // Red is expected in one case of six, level 1 of the cleared texture. The other five
            // must still be wholly blue.
            const uint32_t expected = t == 0 && mip == 1 ? Red : Blue;
            const std::vector<uint32_t> pixels = readPixels(readbacks[t][mip], side, side);
            EXPECT_EQ(size_t(std::count(pixels.begin(), pixels.end(), expected)), pixels.size())
                << (t == 0 ? "cleared texture" : "neighbour") << ", mip " << mip;
        }
    }
}

// Barriers of a list on a transfer-only family name only the stages that family has, also for
// a texture that was last drawn to.
TEST_F(RenderTest, CopyFamilyBarriersNameOnlyItsStages) {
    RenderTexture* texture = makeTarget(4, 4, RenderFormat::R8G8B8A8_UNORM);
    // The replacement function below is a lambda without captures, so it can only reach variables
    // with static storage. The two masks are static for that reason.
    static VkPipelineStageFlags source = 0, destination = 0;
    list->begin();
    const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
    // This barrier still goes through the real Vulkan call. It leaves GRAPHICS as the texture's
    // last stage, which the next barrier would normally wait on.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    const VkPipelineStageFlags transferFamily = vulkanQueueFamilyStages(VK_QUEUE_TRANSFER_BIT);
    vulkanList()->familyStages = transferFamily;  // the software device has one family of all kinds
    {
        // The replacement stands in for vkCmdPipelineBarrier within this block and notes the two
        // stage masks instead of recording a barrier. The block closes before the list is ended.
        rhi_test::InjectedVulkanCall recorded(
            vkCmdPipelineBarrier, [](VkCommandBuffer, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                     VkDependencyFlags, uint32_t, const VkMemoryBarrier*, uint32_t,
                                     const VkBufferMemoryBarrier*, uint32_t, const VkImageMemoryBarrier*) {
                source = src;
                destination = dst;
            });
        const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    }
    list->end();  // not submitted: the injected barrier recorded nothing
    // Masking the drawing stages with those of a transfer family leaves nothing, and TOP_OF_PIPE
    // stands in for the empty source mask.
    EXPECT_EQ(source, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)) << "no drawing stage of the last use";
    EXPECT_EQ(destination, VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT |
                                                VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT));
    // Confirms the premise of the source check: the two stage sets have nothing in common.
    EXPECT_EQ(transferFamily & vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, true, true), 0u);
}
