/*
 * Runs graphics and compute work on a Vulkan device and compares the bytes read back with exact
 * expected values, then checks descriptor numbering and pipeline creation through the Vulkan
 * classes. The two drawing and dispatch tests follow one path: create resources, layout, set and
 * pipeline, record into the fixture's list, submit, wait, and only then read the readback buffer.
 * The last two tests submit nothing and inspect the created objects instead. Device, list and the
 * helpers come from the RenderTest fixture.
 */
#include <gtest/gtest.h>

#include "numbered_elements_cs.h"
#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_descriptor_set.h"
#include "rhi/vulkan/vulkan_pipeline.h"
#include "sampled_rows_ps.h"
#include "sampled_rows_vs.h"

using namespace rhi;
using rhi_test::RenderTest;

namespace {

// Pushed as one 28-byte block, so field order and sizes are part of the contract with the pixel
// shader. textureIndex counts from the start of the texture range, not of the set: 1 selects
// descriptor 3 + 1 = 4. samplerIndex picks wrap, clamp or mirror as 0, 1 or 2.
struct SampleConstants {
    float uvScale[2];
    float uvOffset[2];
    float lod;
    uint32_t textureIndex;
    uint32_t samplerIndex;
};

// In R8G8B8A8 the lowest byte is red, so on a little-endian host 0xFF0000FF is opaque red. All
// seven values differ, so a wrong column, mip or texture shows up as a wrong pixel.
constexpr uint32_t C0 = 0xFF0000FFu, C1 = 0xFF00FF00u, C2 = 0xFFFF0000u, C3 = 0xFF00FFFFu;
constexpr uint32_t Mip1 = 0xFF808080u, Mip2 = 0xFFFFFFFFu, Other = 0xFFFF00FFu;

} // namespace

// One texture with three mips and a column pattern in mip 0, and a second texture, sampled
// row by row: rows 0 to 2 go past the right edge with the wrap, clamp and mirror samplers,
// rows 3 and 4 read mips 1 and 2, row 5 reads the second texture by its descriptor index.
TEST_F(RenderTest, TextureSamplingWithAddressModesMipsAndDescriptorIndices) {
    constexpr uint32_t width = 8, rows = 6;
    RenderTexture* target = makeTarget(width, rows, RenderFormat::R8G8B8A8_UNORM);
    const RenderTexture* attachments[] = {target};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    RenderFramebuffer* framebuffer = keep(device->createFramebuffer(framebufferDesc));

    RenderTexture* texture = keep(device->createTexture(RenderTextureDesc::Texture2D(4, 4, 3, RenderFormat::R8G8B8A8_UNORM)));
    RenderTexture* second = keep(device->createTexture(RenderTextureDesc::Texture2D(1, 1, 1, RenderFormat::R8G8B8A8_UNORM)));
    std::vector<uint32_t> texels;
    for (int y = 0; y < 4; y++) {
        texels.insert(texels.end(), {C0, C1, C2, C3});
    }
    // The upload is tightly packed: 16 texels of mip 0 fill bytes 0 to 63, four of mip 1 start at
    // 64, mip 2 sits at 80 and the second texture's texel at 84, 88 bytes in total. The copies
    // below repeat these offsets, so a change here must be carried over there.
    texels.insert(texels.end(), {Mip1, Mip1, Mip1, Mip1, Mip2, Other});
    RenderBuffer* upload = makeUpload(texels.data(), texels.size() * 4);

    const RenderTextureAddressMode modes[] = {RenderTextureAddressMode::WRAP, RenderTextureAddressMode::CLAMP,
                                              RenderTextureAddressMode::MIRROR};
    RenderSampler* samplers[3];
    for (int i = 0; i < 3; i++) {
        RenderSamplerDesc samplerDesc;
        // Nearest filtering returns a stored texel unchanged, which lets the test compare for
        // equality. Linear filtering could blend neighbouring columns or mips.
        samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
        samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
        samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = modes[i];
        samplers[i] = keep(device->createSampler(samplerDesc));
    }

    // Samplers are descriptors 0 to 2; the texture array, the set's variable-sized last
    // range (and highest binding), starts at 3.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::SAMPLER, 3, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr},
    };
    // The descriptions hold raw pointers to the local arrays and structs, so those must stay alive
    // until the create calls have run. The same setDesc serves the pipeline layout and the set,
    // which keeps the two compatible for binding.
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    setDesc.lastRangeIsBoundless = true;
    // Two entries are enough for the two textures written below, at descriptors 3 and 4.
    setDesc.boundlessRangeSize = 2;
    const RenderPushConstantRange pushRange = {0, 0, 0, sizeof(SampleConstants), RenderShaderStageFlag::PIXEL};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    for (uint32_t i = 0; i < 3; i++) {
        set->setSampler(i, samplers[i]);
    }
    set->setTexture(3, texture, RenderTextureLayout::SHADER_READ);
    set->setTexture(4, second, RenderTextureLayout::SHADER_READ);
    set->setTexture(5, nullptr, RenderTextureLayout::SHADER_READ);  // ignored

    RenderShader* vs = keep(device->createShader(sampled_rows_vs, sizeof(sampled_rows_vs), "VSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderShader* ps = keep(device->createShader(sampled_rows_ps, sizeof(sampled_rows_ps), "PSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    desc.depthClipEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.cullMode = RenderCullMode::NONE;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetBlend[0].renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.renderTargetCount = 1;
    RenderPipeline* pipeline = keep(device->createGraphicsPipeline(desc));
    // A graphics pipeline is expected to answer 0 whatever program name is asked for.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);

    list->begin();
    // Both textures must be in the copy destination layout before the copies, and in the shader
    // read layout before the draws that sample them. The second group of barriers also prepares
    // the render target for colour writes.
    const RenderTextureBarrier toDest[] = {{texture, RenderTextureLayout::COPY_DEST},
                                           {second, RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, 0),
                            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4, 0));
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, 1),
                            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 2, 64));
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, 2),
                            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 1, 1, 1, 1, 80));
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(second, 0),
                            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 1, 1, 1, 1, 84));
    const RenderTextureBarrier toRead[] = {{texture, RenderTextureLayout::SHADER_READ},
                                           {second, RenderTextureLayout::SHADER_READ},
                                           {target, RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toRead, 3);
    list->setFramebuffer(framebuffer);
    list->setGraphicsPipelineLayout(layout);
    list->setPipeline(pipeline);
    list->setGraphicsDescriptorSet(set, 0);
    // Rows 0 to 2 change only the sampler, rows 3 and 4 only the lod, and row 5 goes back to lod 0
    // with texture index 1. The last three rows keep scale 1, so they stay inside the texture.
    const SampleConstants rowConstants[rows] = {
        {{2, 1}, {0, 0}, 0, 0, 0},
        {{2, 1}, {0, 0}, 0, 0, 1},
        {{2, 1}, {0, 0}, 0, 0, 2},
        {{1, 1}, {0, 0}, 1, 0, 1},
        {{1, 1}, {0, 0}, 2, 0, 1},
        {{1, 1}, {0, 0}, 0, 1, 1},
    };
    // Each row gets its own one-pixel-high viewport, so the full range of coordinates is stretched
    // over that row alone. The scissor is left, top, right, bottom: row 2 gives {0, 2, 8, 3}. Push
    // constants are recorded in sequence, so each draw sees the values set just before it.
    for (uint32_t row = 0; row < rows; row++) {
        const RenderViewport viewport = {0, float(row), float(width), 1.0f, 0.0f, 1.0f};
        const RenderRect scissor = {0, int32_t(row), int32_t(width), int32_t(row + 1)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->setGraphicsPushConstants(0, &rowConstants[row]);
        list->drawInstanced(3, 1, 0, 0);
    }
    // The copy to the readback buffer has to be recorded before the list ends, and its contents
    // may be read only after the wait.
    RenderBuffer* readback = recordReadback(target, width, rows, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    const std::vector<uint32_t> pixels = readPixels(readback, width, rows);
    // With scale 2 over 8 pixels, pixel x samples u = (x + 0.5) / 4, one texel per pixel. At x =
    // 5, u is 1.375: wrap gives 0.375, column 1 (C1); clamp stops at the last column (C3); mirror
    // gives 0.625, column 2 (C2).
    const uint32_t expected[rows][width] = {
        {C0, C1, C2, C3, C0, C1, C2, C3},
        {C0, C1, C2, C3, C3, C3, C3, C3},
        {C0, C1, C2, C3, C3, C2, C1, C0},
        {Mip1, Mip1, Mip1, Mip1, Mip1, Mip1, Mip1, Mip1},
        {Mip2, Mip2, Mip2, Mip2, Mip2, Mip2, Mip2, Mip2},
        {Other, Other, Other, Other, Other, Other, Other, Other},
    };
    for (uint32_t row = 0; row < rows; row++) {
        for (uint32_t x = 0; x < width; x++) {
            EXPECT_EQ(pixels[row * width + x], expected[row][x]) << "row " << row << " x " << x;
        }
    }
}

// Element i becomes i * 3 + 10: the multiplier is a specialization constant, the addend a
// push constant, the buffer a read-write structured buffer descriptor.
TEST_F(RenderTest, ComputeDispatchWithSpecializationConstant) {
    // Must stay a multiple of 64, since the group count is count / 64 and a remainder would be cut
    // off.
    constexpr uint32_t count = 256;
    RenderShader* cs = keep(device->createShader(numbered_elements_cs, sizeof(numbered_elements_cs), "CSMain",
                                                 RenderShaderFormat::SPIRV));
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    const RenderPushConstantRange pushRange = {0, 0, 0, 4, RenderShaderStageFlag::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));
    // Sets constant 0 to 3 when the pipeline is created, whereas the addend is supplied while
    // recording and can change between dispatches.
    const RenderSpecConstant multiplier = {0, 3};
    RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.computeShader = cs;
    desc.specConstants = &multiplier;
    desc.specConstantsCount = 1;
    RenderPipeline* pipeline = keep(device->createComputePipeline(desc));
    EXPECT_EQ(pipeline->getProgram("CSMain").programIndex, 0u);

    RenderBuffer* elements = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(count * 4, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS)));
    RenderBuffer* readback = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(count * 4)));
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    set->setBuffer(0, elements);

    list->begin();
    list->setComputePipelineLayout(layout);
    list->setPipeline(pipeline);
    list->setComputeDescriptorSet(set, 0);
    const uint32_t addend = 10;
    list->setComputePushConstants(0, &addend);
    // 256 / 64 = 4 groups, each covering 64 elements.
    list->dispatch(count / 64, 1, 1);
    // Makes the copy wait for the shader's writes; without it, the readback could receive old
    // contents of the buffer.
    const RenderBufferBarrier written = {elements, RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &written, 1, nullptr, 0);
    list->copyBuffer(readback, elements);
    list->end();
    submitAndWait();

    const std::vector<uint8_t> bytes = readBytes(readback, count * 4);
    const auto* values = reinterpret_cast<const uint32_t*>(bytes.data());
    for (uint32_t i = 0; i < count; i++) {
        // Element 0 gives 10 and element 255 gives 775. The assertion ends the test at the first
        // mismatch, so a failed dispatch doesn't print 256 errors.
        ASSERT_EQ(values[i], i * 3 + 10) << i;
    }
}

// Descriptor indices run on across the ranges: 0 to 3 are the textures in binding 0, 4 and 5 the
// samplers in binding 1, 6 the structured buffer and 7 the byte address buffer.
TEST_F(RenderTest, DescriptorIndicesMapToBindingsAndElements) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 4, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 1, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 2, nullptr},
        {RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 1, 3, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 4;
    auto set = device->createDescriptorSet(desc);
    // The cast relies on the device being the Vulkan one. The raw layout pointer is valid only as
    // long as the local set owns it.
    const auto* layout = static_cast<VulkanDescriptorSet*>(set.get())->setLayout.get();
    // One entry for each descriptor, 4 + 2 + 1 + 1 = 8, not one for each range. This is an
    // assertion because the lines below index up to 7.
    ASSERT_EQ(layout->descriptorIndexBases.size(), 8u);
    // Descriptor 5 is binding 1, element 1.
    EXPECT_EQ(layout->setBindings[layout->descriptorBindingIndices[5]].binding, 1u);
    // The base is the index of the first descriptor in the same binding, here 4, so 5 - 4 gives
    // array element 1.
    EXPECT_EQ(5 - layout->descriptorIndexBases[5], 1u);
    EXPECT_EQ(layout->setBindings[layout->descriptorBindingIndices[7]].descriptorType,
              VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);

    // A boundless last range with no size still gets one descriptor.
    RenderDescriptorSetDesc boundless;
    // Reuses only the texture range from the array above and leaves boundlessRangeSize at its
    // default.
    boundless.descriptorRanges = ranges;
    boundless.descriptorRangesCount = 1;
    boundless.lastRangeIsBoundless = true;
    auto boundlessSet = device->createDescriptorSet(boundless);
    EXPECT_NE(static_cast<VulkanDescriptorSet*>(boundlessSet.get())->vk, VkDescriptorSet(VK_NULL_HANDLE));
}

// Covers creation only: a pipeline with neither pixel shader nor colour target, and a render pass
// built directly from Vulkan formats. Nothing is drawn, so the checks stop at non-null handles.
TEST_F(RenderTest, GraphicsPipelineEdgeCases) {
    RenderShader* vs = keep(device->createShader(sampled_rows_vs, sizeof(sampled_rows_vs), "VSMain",
                                                 RenderShaderFormat::SPIRV));
    // An empty layout is enough because only the vertex shader is used; in the sampling test the
    // push constants are declared for the pixel stage alone.
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(RenderPipelineLayoutDesc()));
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::UNKNOWN;  // counts as clockwise
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;  // depth only: one viewport
    auto depthOnly = device->createGraphicsPipeline(desc);
    EXPECT_NE(static_cast<VulkanPipeline*>(depthOnly.get())->vk, VkPipeline(VK_NULL_HANDLE));
    EXPECT_NE(static_cast<VulkanGraphicsPipeline*>(depthOnly.get())->renderPass, VkRenderPass(VK_NULL_HANDLE));

    const VkFormat colors[] = {VK_FORMAT_B8G8R8A8_UNORM};
    VkRenderPass menuPass = VulkanGraphicsPipeline::createRenderPass(vulkanDevice, colors, 1, VK_FORMAT_UNDEFINED,
                                                                     VK_SAMPLE_COUNT_1_BIT);
    EXPECT_NE(menuPass, VkRenderPass(VK_NULL_HANDLE));
    // createRenderPass hands back a bare handle with no owner, so the test destroys it itself.
    vkDestroyRenderPass(vulkanDevice->vk, menuPass, nullptr);
}
