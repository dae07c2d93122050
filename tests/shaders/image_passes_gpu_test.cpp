// On lavapipe: the library's image passes on known images. The VI output with each filter,
// conversions between colour and depth targets, downsampling, bicubic scaling and resampling,
// the luminance histogram, and shader resolves.
#include <gtest/gtest.h>

#include <cmath>

#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/vi_descriptor_set.h"
#include "ro64/shaders/image_pass_constants.h"
#include "ro64/shaders/library_descriptor_sets.h"
#include "tests/shaders/guest_framebuffer_fixture.h"

namespace RO64 {
namespace {

using test::DepthFormat;
using ImagePasses = test::GuestFramebuffers;
constexpr auto RGBA8 = rhi::RenderFormat::R8G8B8A8_UNORM;
constexpr auto BGRA8 = rhi::RenderFormat::B8G8R8A8_UNORM;
// Flags for the textures that the compute passes below write, bound in the GENERAL layout.
constexpr uint32_t Storage = rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS;

// Rounds up, so a size that is no multiple of 8 still gets a last, partly used group: 13 gives 2
// groups covering 16 pixels, and 5 gives 1.
uint32_t groupsOf8(uint32_t size) { return (size + 7) / 8; }

// Within one step of 8-bit rounding (filtering hardware rounds its weights).
void expectNear(const std::vector<uint8_t>& actual, const std::vector<float>& expected, int tolerance = 1) {
    // ASSERT_EQ leaves this helper at once on a size mismatch, so the loop below cannot index
    // `expected` past its end.
    ASSERT_EQ(actual.size(), expected.size());
    uint32_t mismatches = 0;
    for (size_t i = 0; i < actual.size(); i++) {
        // Expected values are on a 0 to 1 scale and are rounded to a byte before comparing. The &&
        // means `mismatches` grows just for bytes outside the tolerance; the first four are
        // printed, while later ones are still counted for the check after the loop.
        if (std::abs(int(actual[i]) - int(std::lround(expected[i] * 255.0f))) > tolerance && mismatches++ < 4) {
            ADD_FAILURE() << "byte " << i << ": " << int(actual[i]) << " for " << expected[i] * 255.0f;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Draws a 4x2 image at four times its size through the three VI pipelines and compares each 16x8
// output with a CPU model of the same filter. The models share `texel`, which supplies the black
// border, and `expected`, which walks the output pixels in readback order.
TEST_F(ImagePasses, TheVIImageIsSampledWithTheFilterAndGammaAndBlackOutsideIt) {
    setUpLibrary();
    constexpr uint32_t Width = 4;
    constexpr uint32_t Height = 2;
    constexpr uint32_t Scale = 4;
    // Neighbouring texels differ in colour, so a wrong offset, a swapped axis or a swapped channel
    // shows up in the comparison.
    const uint8_t texels[Width * Height * 4] = {
        255, 0,   0,   255, 0,  255, 0,  255, 0,   0,   255, 255, 255, 255, 255, 255,
        40,  80,  120, 255, 90, 60,  30, 255, 200, 100, 50,  255, 10,  20,  30,  255,
    };
    rhi::RenderTexture* image = makeTexture(Width, Height, RGBA8, rhi::RenderTextureFlag::NONE);
    upload(image, texels, Width, Height, RGBA8);
    // Coordinates are signed because the linear model asks for column -1 and row -1 as well as
    // column 4 and row 2, which lie outside the image.
    const auto texel = [&](int x, int y, int channel) {
        if (x < 0 || y < 0 || x >= int(Width) || y >= int(Height)) {
            return channel == 3 ? 1.0f : 0.0f;  // the opaque black border
        }
        return float(texels[(y * Width + x) * 4 + channel]) / 255.0f;
    };

    // Renders the image once with the given pipeline, sampler and gamma, and returns the output's
    // bytes. Each call makes its own output texture and descriptor set, so the draws do not share
    // results.
    const auto draw = [&](const rhi::RenderPipeline* pipeline, const rhi::RenderPipelineLayout* layout,
                          const rhi::RenderSampler* sampler, float gamma) {
        rhi::RenderTexture* output =
            makeTexture(Width * Scale, Height * Scale, BGRA8, rhi::RenderTextureFlag::RENDER_TARGET);
        const rhi::RenderTexture* attachments[] = {output};
        rhi::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        rhi::RenderFramebuffer* framebuffer = keep(device->createFramebuffer(framebufferDesc));
        VIDescriptorSet* set = makeSet<VIDescriptorSet>(sampler);
        set->get()->setTexture(set->gInput, image, rhi::RenderTextureLayout::SHADER_READ);
        run([&](rhi::RenderCommandList* list) {
            // The new output has to be in the colour-write layout before the framebuffer that
            // holds it is drawn to.
            const rhi::RenderTextureBarrier toWrite = {output, rhi::RenderTextureLayout::COLOR_WRITE};
            list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer);
            const rhi::RenderViewport viewport = {0.0f, 0.0f, float(Width * Scale), float(Height * Scale), 0.0f, 1.0f};
            const rhi::RenderRect scissor = {0, 0, int32_t(Width * Scale), int32_t(Height * Scale)};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            list->setPipeline(pipeline);
            list->setGraphicsPipelineLayout(layout);
            list->setGraphicsDescriptorSet(set->get(), 0);
            // Gamma is applied as an exponent: 1.0 leaves the bytes as they are, while 1/2.2
            // raises a byte of 40 to about 110, since (40/255)^(1/2.2) is about 0.431.
            const VideoInterfaceCB constants = {{float(Width), float(Height)}, {float(Width), float(Height)}, gamma};
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            // No vertex buffer is bound, so the vertex shader has to produce the three corners by
            // itself. The one triangle must cover the whole viewport, as every output pixel is
            // compared.
            list->setVertexBuffers(0, nullptr, 0, nullptr);
            list->drawInstanced(3, 1, 0, 0);
        });
        return read(output, Width * Scale, Height * Scale, BGRA8);
    };
    // Expected BGRA bytes of every output pixel from a function of its texel coordinates.
    const auto expected = [&](const std::function<float(float, float, int)>& colour) {
        std::vector<float> bytes;
        for (uint32_t y = 0; y < Height * Scale; y++) {
            for (uint32_t x = 0; x < Width * Scale; x++) {
                // Samples are taken at pixel centres. Output columns 0 to 3 give u = 0.125 to
                // 0.875, all within texel 0, and the last column, 15, gives 3.875.
                const float u = (float(x) + 0.5f) / Scale;
                const float v = (float(y) + 0.5f) / Scale;
                // The output is BGRA8, so its bytes come back as blue, green, red, alpha, while
                // `texels` is indexed in RGBA order.
                for (int channel : {2, 1, 0, 3}) {
                    bytes.push_back(channel == 3 ? 1.0f : colour(u, v, channel));
                }
            }
        }
        return bytes;
    };
    // Truncation equals floor here because u and v are at least 0.125.
    const auto nearest = [&](float u, float v, int channel) { return texel(int(u), int(v), channel); };
    // Bilinear model with texel centres at half-integers. For u = 0.125, x is -0.375, so x0 = -1
    // and fx = 0.625: the border weighs 0.375 and texel 0 weighs 0.625. This needs std::floor,
    // because a plain cast would turn -0.375 into 0 and make the weight negative.
    const auto linear = [&](float u, float v, int channel) {
        const float x = u - 0.5f;
        const float y = v - 0.5f;
        const int x0 = int(std::floor(x));
        const int y0 = int(std::floor(y));
        const float fx = x - float(x0);
        const float fy = y - float(y0);
        const auto row = [&](int ty) { return texel(x0, ty, channel) * (1 - fx) + texel(x0 + 1, ty, channel) * fx; };
        return row(y0) * (1 - fy) + row(y0 + 1) * fy;
    };

    const ShaderLibrary& shaders = *library;
    // Border addressing on both axes, to match the black that `texel` returns outside the image.
    const rhi::RenderSampler* nearestBorder = shaders.nearestSamplers[SamplerAddressing::BorderBorder].get();
    const rhi::RenderSampler* linearBorder = shaders.linearSamplers[SamplerAddressing::BorderBorder].get();
    const rhi::RenderPipeline* nearestPipeline = shaders.videoInterfaceNearest.get();
    const rhi::RenderPipelineLayout* nearestLayout = shaders.videoInterfaceNearestLayout.get();
    // Tolerance 0: nearest sampling at gamma 1 blends nothing, so the texel bytes must come
    // through unchanged.
    expectNear(draw(nearestPipeline, nearestLayout, nearestBorder, 1.0f), expected(nearest), 0);
    // Linear filtering blends the edge texels with the black border.
    expectNear(draw(shaders.videoInterfaceLinear.get(), shaders.videoInterfaceLinearLayout.get(), linearBorder, 1.0f),
               expected(linear), 2);
    // The VI's gamma brightens.
    expectNear(draw(nearestPipeline, nearestLayout, nearestBorder, 1.0f / 2.2f),
               expected([&](float u, float v, int channel) { return std::pow(nearest(u, v, channel), 1.0f / 2.2f); }));
    // Pixel scaling by a whole factor keeps every texel flat, as nearest does.
    expectNear(draw(shaders.videoInterfacePixelScaling.get(), shaders.videoInterfacePixelScalingLayout.get(),
                    linearBorder, 1.0f),
               expected(nearest));
}

// Fills a depth target from guest memory, copies a rectangle of it into a colour target and the
// same rectangle from there into a second depth target, then reads both back as 16-bit words. It
// does so with one sample and with four.
TEST_F(ImagePasses, ColourAndDepthTargetsConvertInsideTheRectangleOnly) {
    constexpr uint32_t Width = 16;
    constexpr uint32_t Height = 8;
    // A far depth (1.0) written back as N64 depth.
    constexpr uint32_t FarDepth = 0xFFFC;
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        const MultisamplingState multisampling(samples, true);
        // The library is set up again in each pass with the multisampling state that the pass's
        // targets are made with.
        setUpLibrary(false, multisampling);
        // The sample count doubles as the seed, so the two passes use different but repeatable
        // words. The returned copy matters because readBack later writes over the same guest
        // memory.
        const std::vector<uint32_t> depths = fillRandom(2, DepthFormat, Width * Height, samples);
        // Both images describe the same guest address and size and differ in format, so one memory
        // range serves the upload and both readbacks.
        auto depthImage = framebuffer(2, DepthFormat, Width, Height);
        auto colorImage = framebuffer(2, 0, Width, Height);
        auto depth = target(RenderTarget::DepthUsage, Width, Height, multisampling);
        auto color = target(RenderTarget::ColorUsage, Width, Height, multisampling);
        auto depthAgain = target(RenderTarget::DepthUsage, Width, Height, multisampling);
        // The order matters: the source depth is drawn first, both destinations are cleared so
        // that pixels outside the rectangle have a known value, and the colour copy comes before
        // the depth copy that reads it.
        run([&](rhi::RenderCommandList*) {
            drawFromRAM(*depth, *depthImage);
            color->clearColor(worker.get());
            depthAgain->clearDepth(worker.get());
            // Depth into colour over [3, 11) × [2, 6), then that colour back into depth.
            color->copyFromTarget(worker.get(), *depth, 3, 2, 8, 4, *library);
            depthAgain->copyFromTarget(worker.get(), *color, 3, 2, 8, 4, *library);
        });
        // The colour of a depth word is that word read as RGBA5551, so both read back as it.
        const std::vector<uint32_t> colorWords = readBack(*color, *colorImage);
        const std::vector<uint32_t> depthWords = readBack(*depthAgain, *depthImage);
        for (uint32_t i = 0; i < Width * Height; i++) {
            // Pixels are stored row by row: i = 35 is x = 3, y = 2, the first pixel inside the
            // rectangle.
            const uint32_t x = i % Width;
            const uint32_t y = i / Width;
            const bool inside = x >= 3 && x < 11 && y >= 2 && y < 6;
            EXPECT_EQ(colorWords[i], inside ? depths[i] : 0x0001u) << i;  // opaque black outside
            EXPECT_EQ(depthWords[i], inside ? depths[i] : FarDepth) << i;
        }
    }
}

// Halves an 8x4 image of random 32-bit pixels on the GPU and compares it with block averages
// computed here from the same pixels, once with aligned blocks and once with blocks shifted by one
// column.
TEST_F(ImagePasses, DownsamplingAveragesBlocksShiftedByTheMisalignment) {
    constexpr uint32_t Width = 8;
    constexpr uint32_t Height = 4;
    setUpLibrary();
    const std::vector<uint32_t> pixels = fillRandom(3, 0, Width * Height, 9);
    auto image = framebuffer(3, 0, Width, Height);
    for (uint32_t misalignment : {0u, 1u}) {
        SCOPED_TRACE(misalignment);
        // A new target for each misalignment, so the second pass cannot read the first one's
        // downsampled texture.
        auto color = target(RenderTarget::ColorUsage, Width, Height);
        // Both fields are set before downsample() is recorded; a multiplier of 2 makes the result
        // 4x2.
        color->downsampleMultiplier = 2;
        color->scaledMisalignmentComplementX = misalignment;
        run([&](rhi::RenderCommandList*) {
            drawFromRAM(*color, *image);
            color->downsample(worker.get(), *library);
        });
        // The texture is dereferenced by the read below, so a missing one has to end the test
        // here.
        ASSERT_NE(color->downsampledTexture, nullptr);
        // Output column x averages input columns [2x - misalignment, 2x - misalignment + 2)
        // that exist; rows in pairs.
        std::vector<float> expected;
        for (uint32_t y = 0; y < Height / 2; y++) {
            for (uint32_t x = 0; x < Width / 2; x++) {
                for (uint32_t channel = 0; channel < 4; channel++) {
                    float sum = 0.0f;
                    uint32_t count = 0;
                    for (uint32_t sy = 2 * y; sy < 2 * y + 2; sy++) {
                        // The subtraction is done in signed integers, since with misalignment 1
                        // the first block starts at column -1; unsigned arithmetic would wrap
                        // around.
                        for (int sx = int(2 * x) - int(misalignment); sx < int(2 * x) - int(misalignment) + 2; sx++) {
                            // With misalignment 1, output column 0 averages input column 0 alone,
                            // so `count` is 2 over its two rows, while column 1 averages columns 1
                            // and 2 with a `count` of 4. No upper check is needed, as the last
                            // column read is 7 or less.
                            if (sx >= 0) {
                                // Red sits in the top byte of a 32-bit pixel and alpha in the
                                // lowest, so channels 0 to 3 shift by 24, 16, 8 and 0.
                                sum += float((pixels[sy * Width + sx] >> (24 - 8 * channel)) & 0xFF) / 255.0f;
                                count++;
                            }
                        }
                    }
                    expected.push_back(sum / float(count));
                }
            }
        }
        expectNear(read(color->downsampledTexture.get(), Width / 2, Height / 2, RGBA8), expected);
    }
}

// Whatever weights a filter uses, they must sum to one, so an image of a single colour has to keep
// that colour at any output size. The test runs bicubic scaling and resampling to sizes that grow
// one axis and shrink the other.
TEST_F(ImagePasses, BicubicScalingAndResamplingKeepAFlatImageFlat) {
    setUpLibrary();
    constexpr uint32_t Size = 8;
    const uint8_t flat[4] = {10, 100, 200, 255};
    std::vector<uint8_t> input;
    for (uint32_t i = 0; i < Size * Size; i++) {
        input.insert(input.end(), flat, flat + 4);
    }
    rhi::RenderTexture* source = makeTexture(Size, Size, RGBA8, rhi::RenderTextureFlag::NONE);
    upload(source, input.data(), Size, Size, RGBA8);
    // Clamping returns an edge texel for a sample outside the source, so such a sample has the
    // flat colour too; a border colour would darken the rim.
    const rhi::RenderSampler* sampler = library->nearestSamplers[SamplerAddressing::ClampClamp].get();

    // Runs one compute pass from `source` into a new texture and checks every byte. The constants
    // come as a pointer and a size because the two passes take different structures.
    const auto scale = [&](const rhi::RenderPipeline* pipeline, const rhi::RenderPipelineLayout* layout,
                           const void* constants, uint32_t size, uint32_t width, uint32_t height) {
        rhi::RenderTexture* output = makeTexture(width, height, RGBA8, Storage);
        TextureSamplingDescriptorSet* set = makeSet<TextureSamplingDescriptorSet>(sampler);
        set->get()->setTexture(set->gInput, source, rhi::RenderTextureLayout::SHADER_READ);
        set->get()->setTexture(set->gOutput, output, rhi::RenderTextureLayout::GENERAL);
        run([&](rhi::RenderCommandList* list) {
            // The output must be in the GENERAL layout, the one its descriptor names, before the
            // shader writes to it.
            const rhi::RenderTextureBarrier toWrite = {output, rhi::RenderTextureLayout::GENERAL};
            list->barriers(rhi::RenderBarrierStage::COMPUTE, nullptr, 0, &toWrite, 1);
            list->setPipeline(pipeline);
            list->setComputePipelineLayout(layout);
            list->setComputePushConstants(0, constants, 0, size);
            list->setComputeDescriptorSet(set->get(), 0);
            // For the 13x5 output this is 2x1 groups, which reach past the right and bottom edges
            // of the image.
            list->dispatch(groupsOf8(width), groupsOf8(height), 1);
        });
        const std::vector<uint8_t> bytes = read(output, width, height, RGBA8);
        for (size_t i = 0; i < bytes.size(); i++) {
            EXPECT_EQ(bytes[i], flat[i % 4]) << i;
        }
    };
    const BicubicCB bicubic = {{Size, Size}, {13, 5}};
    scale(library->bicubicScaling.get(), library->bicubicScalingLayout.get(), &bicubic, sizeof(bicubic), 13, 5);
    // The output size is followed by its reciprocal, so both pairs must change together with the
    // size passed to `scale`.
    const TextureCB resample = {{5, 11}, {1.0f / 5.0f, 1.0f / 11.0f}};
    scale(library->textureResample.get(), library->textureResampleLayout.get(), &resample, sizeof(resample), 5, 11);
}

// Runs the four luminance passes in one command list: clear the bins, count the pixels, set a
// start value, then average the bins into a 1x1 texture. The bins and the average are then
// compared with values worked out on the CPU.
TEST_F(ImagePasses, AFlatImageFillsOneHistogramBinAndAveragesToItsLuminance) {
    setUpLibrary();
    constexpr uint32_t Width = 20;
    constexpr uint32_t Height = 12;
    constexpr float Luminance = 0.3f;
    constexpr float MinLuminance = -10.0f;  // log2
    constexpr float Range = 12.0f;
    // All four channels hold the same value, so a luminance whose colour weights sum to one is
    // that value itself.
    const std::vector<float> input(Width * Height * 4, Luminance);
    constexpr auto RGBA32F = rhi::RenderFormat::R32G32B32A32_FLOAT;
    rhi::RenderTexture* hdr = makeTexture(Width, Height, RGBA32F, rhi::RenderTextureFlag::NONE);
    upload(hdr, input.data(), Width, Height, RGBA32F);
    // 1024 bytes hold 256 bins of 32 bits. The clear, count and average passes all bind this one
    // buffer.
    rhi::RenderBuffer* histogram = makeBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        1024, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::UNORDERED_ACCESS));
    rhi::RenderTexture* average = makeTexture(1, 1, rhi::RenderFormat::R32_FLOAT, Storage);

    LuminanceHistogramDescriptorSet* counting = makeSet<LuminanceHistogramDescriptorSet>();
    counting->get()->setTexture(counting->hdrTexture, hdr, rhi::RenderTextureLayout::SHADER_READ);
    counting->get()->setBuffer(counting->luminanceHistogram, histogram, 1024);
    HistogramClearDescriptorSet* clearing = makeSet<HistogramClearDescriptorSet>();
    clearing->get()->setBuffer(clearing->luminanceHistogram, histogram, 1024);
    HistogramAverageDescriptorSet* averaging = makeSet<HistogramAverageDescriptorSet>();
    averaging->get()->setBuffer(averaging->luminanceHistogram, histogram, 1024);
    averaging->get()->setTexture(averaging->luminanceOutput, average, rhi::RenderTextureLayout::GENERAL);
    HistogramSetDescriptorSet* setting = makeSet<HistogramSetDescriptorSet>();
    setting->get()->setTexture(setting->luminanceOutput, average, rhi::RenderTextureLayout::GENERAL);

    // The histogram is in a default buffer, so its bins are copied into this readback buffer for
    // the CPU to read.
    rhi::RenderBuffer* bins = makeBuffer(rhi::RenderBufferDesc::ReadbackBuffer(1024));
    run([&](rhi::RenderCommandList* list) {
        const rhi::RenderBufferBarrier histogramWrite = {histogram, rhi::RenderBufferAccess::WRITE};
        const rhi::RenderTextureBarrier averageWrite = {average, rhi::RenderTextureLayout::GENERAL};
        list->barriers(rhi::RenderBarrierStage::COMPUTE, &histogramWrite, 1, &averageWrite, 1);
        list->setPipeline(library->histogramClear.get());
        list->setComputePipelineLayout(library->histogramClearLayout.get());
        list->setComputeDescriptorSet(clearing->get(), 0);
        list->dispatch(1, 1, 1);
        // Makes the counting pass wait for the cleared bins. Without it the two dispatches could
        // overlap and counts could be wiped or added to old contents.
        list->barriers(rhi::RenderBarrierStage::COMPUTE, &histogramWrite, 1, nullptr, 0);
        list->setPipeline(library->luminanceHistogram.get());
        list->setComputePipelineLayout(library->luminanceHistogramLayout.get());
        // This pass takes the reciprocal of the range, while the averaging pass below takes the
        // range itself.
        const LuminanceHistogramCB counts = {Width, Height, MinLuminance, 1.0f / Range};
        list->setComputePushConstants(0, &counts, 0, sizeof(counts));
        list->setComputeDescriptorSet(counting->get(), 0);
        // 20x12 pixels need 3x2 groups, which span 24x16. The invocations beyond the image must
        // not be counted, as the bins are expected to hold exactly 240.
        list->dispatch(groupsOf8(Width), groupsOf8(Height), 1);
        // A start value, then an average that adapts all the way at once.
        list->setPipeline(library->histogramSet.get());
        list->setComputePipelineLayout(library->histogramSetLayout.get());
        // The start value lies far from 0.3, so an average that had not adapted fully would fail
        // the checks at the end.
        const HistogramSetCB start = {2.0f};
        list->setComputePushConstants(0, &start, 0, sizeof(start));
        list->setComputeDescriptorSet(setting->get(), 0);
        list->dispatch(1, 1, 1);
        const rhi::RenderBufferBarrier histogramRead = {histogram, rhi::RenderBufferAccess::READ};
        // The averaging pass reads the bins that were just counted and updates the texture that
        // was just set, so it has to wait for both writes.
        list->barriers(rhi::RenderBarrierStage::COMPUTE, &histogramRead, 1, &averageWrite, 1);
        list->setPipeline(library->histogramAverage.get());
        list->setComputePipelineLayout(library->histogramAverageLayout.get());
        const HistogramAverageCB adapt = {Width * Height, MinLuminance, Range, 1.0f, 100.0f};
        list->setComputePushConstants(0, &adapt, 0, sizeof(adapt));
        list->setComputeDescriptorSet(averaging->get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(rhi::RenderBarrierStage::COPY, &histogramRead, 1, nullptr, 0);
        list->copyBufferRegion(bins, histogram, 1024);
    });
    const std::vector<uint32_t> counts = valuesOf<uint32_t>(bytesOf(bins, 1024));
    // Bin 0 is kept apart by the + 1, and the range spreads over the bins from 1 up. log2(0.3) is
    // about -1.737, which is 0.6886 of the way through the range; times 254, plus 1, gives 175.9,
    // truncated to bin 175.
    const uint32_t bin = uint32_t((std::log2(Luminance) - MinLuminance) / Range * 254.0f + 1.0f);
    for (uint32_t i = 0; i < 256; i++) {
        EXPECT_EQ(counts[i], i == bin ? Width * Height : 0u) << i;
    }
    // The average is the luminance at the start of its bin.
    const float adapted = valuesOf<float>(read(average, 1, 1, rhi::RenderFormat::R32_FLOAT))[0];
    // Bin 175 starts at 174 / 254 * 12 - 10, about -1.78, which is a luminance of about 0.291. A
    // value lies at most one bin width, 12 / 254, above the start of its bin, which also explains
    // the upper bound checked next.
    EXPECT_NEAR(std::log2(adapted), std::log2(Luminance), Range / 254.0f);
    EXPECT_LE(adapted, Luminance);
}

// Draws a white image with a partly covered edge into a 4-sample target and resolves it twice in
// the same command list, by the library's shader and by the device. The device's result is the
// reference.
TEST_F(ImagePasses, AShaderResolveAveragesTheSamplesAsTheDeviceResolveDoes) {
    constexpr uint32_t Width = 16;
    constexpr uint32_t Height = 8;
    const MultisamplingState multisampling(4, true);
    setUpLibrary(false, multisampling);
    for (uint32_t i = 0; i < 8 * Height; i++) {
        putPixel(3, i, 0xFFFFFFFF);
    }
    auto image = framebuffer(3, 0, 8, Height);
    auto color = target(RenderTarget::ColorUsage, Width, Height, multisampling);
    // Horizontally 1.3 times the vertical scale: the image is drawn from x = 1.2 on, so the
    // pixel at its left edge is covered by some of its samples only.
    color->resolutionScale = {1.3f, 1.0f};
    rhi::RenderTexture* deviceResolved = makeTexture(Width, Height, RGBA8, rhi::RenderTextureFlag::NONE);
    run([&](rhi::RenderCommandList* list) {
        color->clearColor(worker.get());
        drawFromRAM(*color, *image);
        color->resolve(worker.get(), *library);
        // The shader resolve is recorded first; after it the target's texture moves to the layout
        // that the device resolve reads from.
        const rhi::RenderTextureBarrier toResolve[] = {{color->texture.get(), rhi::RenderTextureLayout::RESOLVE_SOURCE},
                                                       {deviceResolved, rhi::RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list->resolveTexture(deviceResolved, color->texture.get());
    });
    const std::vector<uint8_t> byShader = read(color->resolvedTexture.get(), Width, Height, RGBA8);
    const std::vector<uint8_t> byDevice = read(deviceResolved, Width, Height, RGBA8);
    // expectNear takes its expected values on a 0 to 1 scale, so the reference bytes are divided
    // by 255 first.
    std::vector<float> expected;
    for (uint8_t value : byDevice) {
        expected.push_back(float(value) / 255.0f);
    }
    expectNear(byShader, expected);
    // The edge pixel is a blend of the white image and the black clear.
    const uint8_t edge = byDevice[(3 * Width + 1) * 4];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

} // namespace
} // namespace RO64
