// Drawing on Wine's Direct3D 12 through the backend: root signatures as Direct3D reads them
// back, a triangle through a framebuffer with barriers and a footprint copy, and a
// multisampled target resolved.

#include "rhi/d3d12/d3d12_pipeline_layout.h"
#include "rhi/d3d12/root_signature_builder.h"
#include "tests/d3d12/wine/wine_test_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rhi {
namespace {

// The triangle (0, 0), (0, 19.5), (19.5, 0) in pixels of a 16 x 16 target: it covers pixel
// (x, y) exactly when x + y <= 18, and no pixel centre lies on its edge.
const char* const TriangleShaders = R"(
cbuffer Constants : register(b0) { float4 color; };
float4 VSMain(uint id : SV_VertexID) : SV_Position {
    float x = -1.0 + 2.4375 * float(id >> 1);
    float y = 1.0 - 2.4375 * float(id & 1);
    return float4(x, y, 0.0, 1.0);
}
float4 PSMain() : SV_Target { return color; }
)";

// The shader's 2.4375 is tied to this size: clip space is 2 wide, so one unit is 8 pixels and
// 2.4375 * 8 = 19.5. With another size the limit of 18 in the pixel checks would no longer hold.
constexpr uint32_t Size = 16;
// 64 texels of 4 bytes make the 256; the image fills the first 16 texels of a row and the other 48
// are padding.
constexpr uint32_t RowTexels = 64;  // rows of 256 bytes, as footprints want them

// Holds the pipeline and the helpers that the two drawing tests go through in the same order.
// makeTrianglePipeline comes first, drawTriangle records into a list that has been begun, the test
// moves the image to COPY_SOURCE, and readBack with pixel turns it into values to compare.
class D3D12WineRender : public testing::Test {
protected:
    void SetUp() override {
        device = sharedWineTestDevice();
        ASSERT_NE(device, nullptr);
    }

    // A pipeline drawing the triangle in the colour of its push constants, for sampleCount.
    void makeTrianglePipeline(uint32_t sampleCount) {
        // 16 bytes are the four floats of color, the whole of the shader's constant buffer at b0.
        const RenderPushConstantRange push = {0, 0, 0, 16, 0};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(layout, nullptr);
        const std::vector<uint8_t> vs = compileHlsl(TriangleShaders, "VSMain", "vs_5_0");
        const std::vector<uint8_t> ps = compileHlsl(TriangleShaders, "PSMain", "ps_5_0");
        // Empty bytecode stops the helper before its pointer and size reach createShader.
        ASSERT_FALSE(vs.empty());
        ASSERT_FALSE(ps.empty());
        vertexShader = device->createShader(vs.data(), vs.size(), "VSMain", RenderShaderFormat::DXIL);
        pixelShader = device->createShader(ps.data(), ps.size(), "PSMain", RenderShaderFormat::DXIL);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader.get();
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        // Must equal the sample count of the render target that the pipeline draws to.
        desc.multisampling.sampleCount = sampleCount;
        pipeline = device->createGraphicsPipeline(desc);
        ASSERT_NE(pipeline, nullptr);
    }

    // Expects makeTrianglePipeline to have succeeded and the framebuffer's colour attachment to be
    // in COLOR_WRITE layout already; no barrier is recorded here.
    void drawTriangle(RenderCommandList& list, const RenderFramebuffer& framebuffer) {
        const RenderViewport viewport = {0, 0, float(Size), float(Size), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        list.setFramebuffer(&framebuffer);
        // The clear to opaque blue gives every pixel outside the triangle a known value to be
        // compared with.
        list.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        // The layout is set before the push constants, which are written to a slot that it
        // defines.
        list.setGraphicsPipelineLayout(layout.get());
        list.setPipeline(pipeline.get());
        list.setGraphicsPushConstants(0, red);
        // No vertex buffer is bound: the vertex shader works the corners out from the index.
        // Indices 0, 1 and 2 give the clip positions (-1, 1), (-1, -1.4375) and (1.4375, 1), which
        // are the pixel corners (0, 0), (0, 19.5) and (19.5, 0).
        list.drawInstanced(3, 1, 0, 0);
    }

    // Copies a 16 x 16 RGBA8 texture in COPY_SOURCE layout into readback rows of 256 bytes.
    std::unique_ptr<RenderBuffer> readBack(RenderTexture* texture) {
        // 64 texels * 4 bytes * 16 rows = 4096 bytes.
        std::unique_ptr<RenderBuffer> buffer =
            device->createBuffer(RenderBufferDesc::ReadbackBuffer(RowTexels * 4 * Size));
        TestSubmitter submitter(*device);
        // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and
        // cannot be used in a function that returns one. After a failure the buffer is still
        // handed back, and the test is marked as failed.
        EXPECT_EQ(submitter.run([&](RenderCommandList& list) {
            list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                       buffer.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, RowTexels),
                                   RenderTextureCopyLocation::Subresource(texture));
        }),
                  RenderQueueResult::SUCCESS);
        return buffer;
    }

    // Steps by the padded row length, not by the image width: pixel (3, 2) lies at 2 * 256 + 3 * 4
    // = byte 524. memcpy reads the four bytes without assuming anything about the alignment of
    // rows.
    static uint32_t pixel(const uint8_t* rows, uint32_t x, uint32_t y) {
        uint32_t value;
        std::memcpy(&value, rows + y * RowTexels * 4 + x * 4, 4);
        return value;
    }

    D3D12Device* device = nullptr;
    // Members are destroyed in reverse order, so the pipeline goes before the shaders and the
    // layout it was made from.
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipeline> pipeline;
};

// On a little-endian CPU the first byte, R, is the lowest one of the word: FF 00 00 FF reads as
// 0xFF0000FF, and blue, 00 00 FF FF, as 0xFFFF0000.
constexpr uint32_t Red = 0xFF0000FF;   // R, G, B, A bytes in memory order
constexpr uint32_t Blue = 0xFFFF0000;

TEST_F(D3D12WineRender, RootSignatureReadsBackAsBuilt) {
    // Sizes are given in bytes here, while Direct3D counts 32-bit values: 16 reads back as 4, and
    // 8 as 2.
    const RenderPushConstantRange pushes[] = {{0, 0, 0, 16, 0}, {1, 0, 0, 8, 0}};
    // One set that mixes views and a sampler. Direct3D 12 does not let samplers share a descriptor
    // table with other kinds, so this set has to come out as two tables.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 2, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 0, nullptr}};
    RenderDescriptorSetDesc set;
    set.descriptorRanges = ranges;
    set.descriptorRangesCount = 3;
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = pushes;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    RootSignatureBuilder builder;
    ASSERT_TRUE(builder.build(desc));
    ID3DBlob* blob = nullptr;
    // The signature is serialized and parsed again, so the checks below look at what Direct3D
    // understood rather than at the builder's own structures.
    ASSERT_TRUE(SUCCEEDED(D3D12SerializeRootSignature(&builder.description(), D3D_ROOT_SIGNATURE_VERSION_1, &blob,
                                                      nullptr)));
    ID3D12RootSignatureDeserializer* deserializer = nullptr;
    ASSERT_TRUE(SUCCEEDED(D3D12CreateRootSignatureDeserializer(blob->GetBufferPointer(), blob->GetBufferSize(),
                                                               IID_PPV_ARGS(&deserializer))));
    // The description belongs to the deserializer and is valid until its Release, so all reads
    // come before that.
    const D3D12_ROOT_SIGNATURE_DESC* read = deserializer->GetRootSignatureDesc();
    // Two push constant ranges, one table of views and one of samplers, in that order.
    ASSERT_EQ(read->NumParameters, 4u);
    EXPECT_EQ(read->pParameters[0].ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(read->pParameters[0].Constants.Num32BitValues, 4u);
    EXPECT_EQ(read->pParameters[1].Constants.ShaderRegister, 1u);
    EXPECT_EQ(read->pParameters[1].Constants.Num32BitValues, 2u);
    const D3D12_ROOT_DESCRIPTOR_TABLE& views = read->pParameters[2].DescriptorTable;
    ASSERT_EQ(views.NumDescriptorRanges, 2u);
    EXPECT_EQ(views.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    EXPECT_EQ(views.pDescriptorRanges[0].BaseShaderRegister, 2u);
    EXPECT_EQ(views.pDescriptorRanges[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(views.pDescriptorRanges[1].NumDescriptors, 2u);
    // The constant buffer takes place 0 of the table, so the two textures start at 1, although
    // their shader register is 0.
    EXPECT_EQ(views.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 1u);
    const D3D12_ROOT_DESCRIPTOR_TABLE& samplers = read->pParameters[3].DescriptorTable;
    ASSERT_EQ(samplers.NumDescriptorRanges, 1u);
    EXPECT_EQ(samplers.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    // These are plain COM pointers without an owning wrapper, so they are released by hand.
    deserializer->Release();
    blob->Release();

    // The same description also has to pass through the device, which creates a real root
    // signature from it.
    const std::unique_ptr<RenderPipelineLayout> made = device->createPipelineLayout(desc);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(static_cast<D3D12PipelineLayout*>(made.get())->rootSignature, nullptr);
}

TEST_F(D3D12WineRender, TriangleDrawnExactly) {
    // One sample: a pixel is wholly red or wholly blue, decided by its centre, so each value can
    // be compared exactly.
    ASSERT_NO_FATAL_FAILURE(makeTrianglePipeline(1));
    const std::unique_ptr<RenderTexture> target = device->createTexture(
        RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    ASSERT_NE(target, nullptr);
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    const std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), Size);

    TestSubmitter submitter(*device);
    ASSERT_EQ(submitter.run([&](RenderCommandList& list) {
        // The new texture must be in COLOR_WRITE before the clear and the draw touch it.
        RenderTextureBarrier barrier = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        drawTriangle(list, *framebuffer);
        // readBack records no barrier of its own and needs the texture left in COPY_SOURCE.
        barrier.layout = RenderTextureLayout::COPY_SOURCE;
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    }),
              RenderQueueResult::SUCCESS);
    const std::unique_ptr<RenderBuffer> rows = readBack(target.get());
    const auto* bytes = static_cast<const uint8_t*>(rows->map(0, nullptr));
    ASSERT_NE(bytes, nullptr);
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            // A centre lies half a pixel in from both sides, so the sum of its coordinates is x +
            // y + 1. Pixel (9, 9) gives 19, below 19.5, and is red; pixel (10, 9) gives 20 and
            // stays blue. The ASSERT stops at the first wrong pixel and prints its position.
            ASSERT_EQ(pixel(bytes, x, y), x + y <= 18 ? Red : Blue) << x << ", " << y;
        }
    }
    rows->unmap(0, nullptr);
}

TEST_F(D3D12WineRender, FourSamplesResolved) {
    ASSERT_NO_FATAL_FAILURE(makeTrianglePipeline(4));
    RenderTextureDesc multisampledDesc =
        RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    // The texture needs the same 4 samples as the pipeline made above.
    multisampledDesc.multisampling.sampleCount = 4;
    const std::unique_ptr<RenderTexture> multisampled = device->createTexture(multisampledDesc);
    // No RENDER_TARGET flag: this texture is filled by the resolve and never drawn to.
    const std::unique_ptr<RenderTexture> resolved =
        device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(multisampled, nullptr);
    ASSERT_NE(resolved, nullptr);
    const RenderTexture* attachments[] = {multisampled.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    const std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);

    TestSubmitter submitter(*device);
    ASSERT_EQ(submitter.run([&](RenderCommandList& list) {
        RenderTextureBarrier barriers[] = {{multisampled.get(), RenderTextureLayout::COLOR_WRITE}};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 1);
        drawTriangle(list, *framebuffer);
        // Both textures change layout in one call, since the resolve needs its source and its
        // destination ready together.
        RenderTextureBarrier resolveBarriers[] = {{multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, resolveBarriers, 2);
        list.resolveTexture(resolved.get(), multisampled.get());
        // Only the resolved texture, with one sample per pixel, goes on to the copy into a buffer.
        RenderTextureBarrier copyBarrier = {resolved.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &copyBarrier, 1);
    }),
              RenderQueueResult::SUCCESS);
    const std::unique_ptr<RenderBuffer> rows = readBack(resolved.get());
    const auto* bytes = static_cast<const uint8_t*>(rows->map(0, nullptr));
    ASSERT_NE(bytes, nullptr);
    // Counts the pixels near the edge that are neither pure red nor pure blue. Their exact mix is
    // left open, as it depends on how many of the 4 samples are covered.
    uint32_t blended = 0;
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            const uint32_t value = pixel(bytes, x, y);
            // Pixels the edge crosses mix red and blue; all others are one of them.
            if (x + y >= 17 && x + y <= 19) {
                blended += value != Red && value != Blue;
                continue;
            }
            // With the sums 17 to 19 taken out, what is left is at most 16, well inside the
            // triangle, or at least 20, well outside. All 4 samples agree there, and the average
            // keeps the pure colour.
            ASSERT_EQ(value, x + y <= 18 ? Red : Blue) << x << ", " << y;
        }
    }
    // At least one mixed pixel shows that coverage was decided per sample and averaged; a target
    // with one sample would give none.
    EXPECT_GT(blended, 0u);
    rows->unmap(0, nullptr);
}

} // namespace
} // namespace rhi
