// On lavapipe with the validation layer: the raster layout and the shader system's descriptor
// sets, and a draw through a module of the patch step that blends by its second source and
// samples two entries of a boundless texture array.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ro64/shaders/library_descriptor_sets.h"
#include "ro64/shaders/modules/fixtureDualSourcePS.h"
#include "ro64/shaders/modules/fixtureDualSourceVS.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/raster_layout.h"
#include "tests/rhi/render_test_fixture.h"

namespace RO64 {
namespace {

using namespace rhi;

// Fixture that builds the raster layout on a real device and keeps the samplers it was built with,
// because a test needs the same ones for its descriptor sets.
class RasterLayoutOnDevice : public rhi_test::RenderTest {
protected:
    // Only the filters are set, so the entries of one table are separate samplers with equal
    // settings. Each is kept until the test ends, since layouts and sets refer to them as
    // immutable samplers.
    SamplerTable makeSamplers(RenderFilter filter) {
        SamplerTable table;
        // The loop variable is a reference to the table's pointer; a plain copy would leave the
        // table unfilled.
        for (const RenderSampler*& sampler : table) {
            RenderSamplerDesc desc;
            desc.minFilter = desc.magFilter = filter;
            sampler = keep(device->createSampler(desc));
        }
        return table;
    }

    // Fills the two sampler members before building the layout from them. Vulkan wants a set's
    // layout to match the pipeline layout's, immutable samplers included, so a RasterDescriptorSet
    // has to be made from these members and with the same ray tracing flag.
    RenderPipelineLayout* makeRasterLayout() {
        linearSamplers = makeSamplers(RenderFilter::LINEAR);
        nearestSamplers = makeSamplers(RenderFilter::NEAREST);
        buildRasterLayout(layoutBuilder, RasterLayoutKind::Raster, linearSamplers, nearestSamplers,
                          device->getCapabilities().raytracing);
        return keep(device->createPipelineLayout(layoutBuilder.desc()));
    }

    // Nothing is uploaded here, which is enough for tests that only write the texture into a
    // descriptor.
    RenderTexture* makeTexture() {
        return keep(device->createTexture(RenderTextureDesc::Texture2D(1, 1, 1, RenderFormat::R8G8B8A8_UNORM)));
    }

    // A 1x1 texture of one colour, uploaded by the open command list.
    RenderTexture* makeTexel(uint32_t rgba) {
        // Only records commands: the list must have begun, and the texel holds its colour once the
        // list has been executed. The recorded copy reads the upload buffer at that time, so the
        // buffer has to live until then.
        RenderTexture* texture = makeTexture();
        RenderBuffer* upload = makeUpload(&rgba, 4);
        const RenderTextureBarrier toDest = {texture, RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, 0),
                                RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM,
                                                                           1, 1, 1, 1, 0));
        // Leaves the texture in the layout that the later setTexture call names for it.
        const RenderTextureBarrier toRead = {texture, RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        return texture;
    }

    // Both tables hold null pointers until makeRasterLayout has run.
    SamplerTable linearSamplers{};
    SamplerTable nearestSamplers{};
    PipelineLayoutBuilder layoutBuilder;
};

TEST_F(RasterLayoutOnDevice, LayoutAndSetsWithTwoBoundlessTextureArrays) {
    // Boundless arrays need descriptor indexing, so the test stops here on a device without it.
    ASSERT_TRUE(device->getCapabilities().descriptorIndexing);
    RenderPipelineLayout* layout = makeRasterLayout();
    ASSERT_NE(layout, nullptr);
    // A second layout from the same closed builder.
    EXPECT_NE(keep(device->createPipelineLayout(layoutBuilder.desc())), nullptr);

    // This must be the flag the layout was built with, as it decides whether binding 26 exists and
    // how the later ranges are numbered.
    const bool raytracing = device->getCapabilities().raytracing;
    RasterDescriptorSet rasterSet(linearSamplers, nearestSamplers, raytracing, device.get());
    TextureArrayDescriptorSet textures(TextureArrayDescriptorSet::MaxTextures, device.get());
    TextureArrayDescriptorSet tmem(TextureArrayDescriptorSet::MaxTextures, device.get());
    FramebufferRendererDrawDescriptorSet framebuffer(device.get());
    // These checks are fatal because the pointers are dereferenced below.
    ASSERT_NE(rasterSet.get(), nullptr);
    ASSERT_NE(textures.get(), nullptr);
    ASSERT_NE(tmem.get(), nullptr);
    ASSERT_NE(framebuffer.get(), nullptr);

    RenderTexture* texture = makeTexture();
    // A descriptor index is the range's first index plus the array element. The first and the last
    // element, MaxTextures - 1, are written to show that the whole size was allocated.
    textures.get()->setTexture(textures.textures, texture, RenderTextureLayout::SHADER_READ);
    textures.get()->setTexture(textures.textures + TextureArrayDescriptorSet::MaxTextures - 1, texture,
                               RenderTextureLayout::SHADER_READ);
    // An element well inside the second array shows that it was allocated apart from the first.
    tmem.get()->setTexture(tmem.textures + 4000, texture, RenderTextureLayout::SHADER_READ);
    rasterSet.get()->setTexture(rasterSet.texture, texture, RenderTextureLayout::SHADER_READ);

    // The shader library's own sets, on the device.
    const TextureSamplingDescriptorSet sampling(nearestSamplers[SamplerAddressing::ClampClamp], device.get());
    const HistogramAverageDescriptorSet average(device.get());
    const HistogramClearDescriptorSet clear(device.get());
    const HistogramSetDescriptorSet set(device.get());
    const LuminanceHistogramDescriptorSet histogram(device.get());
    const RaytracingFlowDescriptorSet flow(linearSamplers[SamplerAddressing::ClampClamp], device.get());
    const WorkloadDrawDataDescriptorSet drawData(device.get());
    const RaytracingComposeDescriptorSet compose(linearSamplers[SamplerAddressing::ClampClamp], device.get());
    // The base class pointers let one loop check all eight sets, and a failure does not stop the
    // others from being checked.
    for (const DescriptorSetBuilder* builder : std::initializer_list<const DescriptorSetBuilder*>{
             &sampling, &average, &clear, &set, &histogram, &flow, &drawData, &compose}) {
        EXPECT_NE(builder->get(), nullptr);
    }
}

// Draws over a blue target with a shader that takes the left four columns from array entry 7 and
// the right four from entry 5000, so both indices occur within a single draw.
TEST_F(RasterLayoutOnDevice, PatchedModuleBlendsByItsSecondSourceAndIndexesTheArrayPerPixel) {
    constexpr uint32_t width = 8, height = 2;
    RenderPipelineLayout* layout = makeRasterLayout();
    TextureArrayDescriptorSet textures(TextureArrayDescriptorSet::MaxTextures, device.get());
    ASSERT_NE(textures.get(), nullptr);

    RenderShader* vs = keep(device->createShader(ShaderModules::fixtureDualSourceVS.data(),
                                                 ShaderModules::fixtureDualSourceVS.size_bytes(), "VSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderShader* ps = keep(device->createShader(ShaderModules::fixtureDualSourcePS.data(),
                                                 ShaderModules::fixtureDualSourcePS.size_bytes(), "PSMain",
                                                 RenderShaderFormat::SPIRV));
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // The colour becomes source × a + target × (1 - a), where a is the alpha of the shader's
    // second output. With a = 0.25 a full channel of the texel gives 63.75 and the blue behind it
    // 191.25.
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC1_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    // Alpha takes the first output's value and ignores the target, so it does not depend on the
    // second output.
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::ZERO;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    RenderPipeline* pipeline = keep(device->createGraphicsPipeline(desc));
    ASSERT_NE(pipeline, nullptr);

    RenderTexture* target = makeTarget(width, height, RenderFormat::R8G8B8A8_UNORM);
    const RenderTexture* attachments[] = {target};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    RenderFramebuffer* framebuffer = keep(device->createFramebuffer(framebufferDesc));

    // makeTexel records copies, so the list has to be open by now. The copies also have to come
    // before the framebuffer is set, because Vulkan does not allow them inside a render pass.
    list->begin();
    // The entries are written before the set is bound below. The rest of the array stays
    // unwritten, so the shader may read only entries 7 and 5000.
    textures.get()->setTexture(textures.textures + 7, makeTexel(rgba(255, 0, 0)), RenderTextureLayout::SHADER_READ);
    textures.get()->setTexture(textures.textures + 5000, makeTexel(rgba(0, 255, 0)), RenderTextureLayout::SHADER_READ);
    // The target must be in the colour layout before the clear and the draw write to it.
    const RenderTextureBarrier toWrite = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
    list->setGraphicsPipelineLayout(layout);
    list->setPipeline(pipeline);
    // The texture array is set 1 of the raster layout. The other three sets stay unbound, so the
    // fixture shaders must not use them.
    list->setGraphicsDescriptorSet(textures.get(), 1);
    const RenderViewport viewport = {0, 0, float(width), float(height), 0.0f, 1.0f};
    const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    // No vertex buffer is bound and the pipeline has no input elements, so the vertex shader makes
    // its three positions itself. The triangle has to cover the target, since every pixel is
    // checked.
    list->drawInstanced(3, 1, 0, 0);
    // The copy is recorded here, but the buffer may be read only after submitAndWait.
    RenderBuffer* readback = recordReadback(target, width, height, RenderFormat::R8G8B8A8_UNORM);
    list->end();
    submitAndWait();

    // 0.25 of the texel over 0.75 of the blue clear colour.
    const std::vector<uint32_t> pixels = readPixels(readback, width, height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t pixel = pixels[y * width + x];
            // Red is the first byte in memory and so the lowest byte of the little-endian word.
            const int red = pixel & 0xFF, green = (pixel >> 8) & 0xFF, blue = (pixel >> 16) & 0xFF;
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            // The tolerance of 1 allows for how the device rounds 63.75.
            EXPECT_NEAR(x < 4 ? red : green, 64, 1);
            // The other texel's channel must be exactly 0: a single index used for the whole draw
            // would put the wrong colour in one half.
            EXPECT_EQ(x < 4 ? green : red, 0);
            EXPECT_NEAR(blue, 191, 1);
            EXPECT_EQ(pixel >> 24, 255u);
        }
    }
}

} // namespace
} // namespace RO64
