// On lavapipe: guest framebuffers through the library's programs and back. RAM images go into
// pooled textures (fbChangesFull, fbChangesCompare), are drawn into render targets
// (fbChangesDrawColor, fbChangesDrawDepth) and read back as guest words (fbReadback and its depth
// forms); tile copies are cut from targets (textureCopy) and reinterpreted (fbReinterpret).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/hle/framebuffers/palette_texture_lookup.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "tests/shaders/guest_framebuffer_fixture.h"

namespace RO64 {
namespace {

using test::Address;
using test::DepthFormat;
using test::DitherOff;
using test::targetBytesOf5551;
using FramebufferRoundTrips = test::GuestFramebuffers;
// Four bytes per pixel, the layout that targetBytesOf5551 and the pixel comparisons below work
// with.
constexpr auto RGBA8 = rhi::RenderFormat::R8G8B8A8_UNORM;

// Each case puts random pixels into guest RAM, draws them into a target, wipes the RAM and reads
// the target back. In the cases siz is the pixel size code (1 for 8 bits, 2 for 16, 3 for 32), and
// fmt tells apart pixels of one size.
TEST_F(FramebufferRoundTrips, GuestImagesComeBackByteForByteThroughARenderTarget) {
    constexpr uint32_t Width = 320;
    constexpr uint32_t Height = 240;
    const struct {
        const char* name;
        uint8_t siz, fmt;
        uint32_t samples;
        bool usesHDR;
    } cases[] = {
        {"RGBA16", 2, 0, 1, false},
        {"RGBA32", 3, 0, 1, false},
        {"RGBA16, high colour", 2, 0, 1, true},
        {"RGBA32, high colour", 3, 0, 1, true},
        {"I8", 1, 4, 1, false},
        {"16-bit depth", 2, DepthFormat, 1, false},
        {"16-bit depth, 4 samples", 2, DepthFormat, 4, false},
        {"RGBA16, 4 samples (resolved by the shader)", 2, 0, 4, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const MultisamplingState multisampling(test.samples, true);
        setUpLibrary(test.usesHDR, multisampling);
        const bool depth = test.fmt == DepthFormat;
        // The seed depends on size and format alone, so the plain, high colour and 4-sample RGBA16
        // cases all start from seed 14 and the same pixels.
        const std::vector<uint32_t> pixels = fillRandom(test.siz, test.fmt, Width * Height, test.siz * 7 + test.fmt);
        auto image = framebuffer(test.siz, test.fmt, Width, Height);
        const uint32_t usage = depth ? RenderTarget::DepthUsage : RenderTarget::ColorUsage;
        auto rendered = target(usage, Width, Height, multisampling);
        run([&](rhi::RenderCommandList*) { drawFromRAM(*rendered, *image); });
        // Wiping the RAM makes sure that the pixels compared next came out of the target and are
        // not the ones left from the fill.
        std::fill(rdram.begin(), rdram.end(), 0);
        expectSamePixels(readBack(*rendered, *image), pixels);
        // Hands the pooled textures back once the case is done with them, before the next one sets
        // up the library with other settings.
        pool->releaseAll();
    }
}

TEST_F(FramebufferRoundTrips, ScaledTargetsRepeatEachGuestPixelOverItsSquareOfTargetPixels) {
    constexpr uint32_t Width = 40;
    constexpr uint32_t Height = 30;
    setUpLibrary();
    const std::vector<uint32_t> pixels = fillRandom(2, 0, Width * Height, 3);
    auto image = framebuffer(2, 0, Width, Height);
    // Non-square scales keep square pixels at the smaller scale, centred along the other axis.
    const struct {
        // square is the side of one guest pixel in target pixels, and the offsets are the border
        // before the image. At 3 × 2 the target is 120 wide and the image 40 * 2 = 80, which
        // leaves 40, so 20 on each side: Width / 2. At 2 × 3 the spare height is 90 - 60 = 30, so
        // 15: Height / 2.
        float x, y;
        uint32_t square, offsetX, offsetY;
    } scales[] = {{2.0f, 2.0f, 2, 0, 0}, {3.0f, 2.0f, 2, Width / 2, 0}, {2.0f, 3.0f, 2, 0, Height / 2}};
    for (const auto& scale : scales) {
        SCOPED_TRACE(scale.x);
        const uint32_t targetWidth = uint32_t(Width * scale.x);
        const uint32_t targetHeight = uint32_t(Height * scale.y);
        auto rendered = target(RenderTarget::ColorUsage, targetWidth, targetHeight);
        rendered->resolutionScale = {scale.x, scale.y};
        run([&](rhi::RenderCommandList*) {
            // The image does not cover the whole target at the uneven scales, so the border needs
            // a known colour for the comparison.
            rendered->clearColor(worker.get());
            drawFromRAM(*rendered, *image);
        });
        const std::vector<uint8_t> bytes = read(rendered->texture.get(), targetWidth, targetHeight, RGBA8);
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < targetHeight; y++) {
            for (uint32_t x = 0; x < targetWidth; x++) {
                std::array<uint8_t, 4> expected = {0, 0, 0, 255};  // the clear, outside the image
                // Left of or above the image these unsigned differences wrap round to huge values.
                // The condition below tests x and y against the offsets as well, so a wrapped
                // value is not used as an index.
                const uint32_t insideX = x - scale.offsetX;
                const uint32_t insideY = y - scale.offsetY;
                if (x >= scale.offsetX && insideX < Width * scale.square && y >= scale.offsetY &&
                    insideY < Height * scale.square) {
                    // At scale 3 × 2, target pixel (23, 5) is (3, 5) inside the image, so it shows
                    // guest pixel (1, 2), index 2 * 40 + 1 = 81.
                    expected = targetBytesOf5551(pixels[(insideY / scale.square) * Width + insideX / scale.square]);
                }
                if (std::memcmp(&bytes[(size_t(y) * targetWidth + x) * 4], expected.data(), 4) != 0) {
                    // Mismatches are counted and checked once per scale, so a broken draw gives
                    // one failure and not thousands.
                    mismatches++;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        pool->releaseAll();
    }
}

TEST_F(FramebufferRoundTrips, ComparingUploadsCountAndMarkExactlyTheChangedPixels) {
    constexpr uint32_t Width = 64;
    constexpr uint32_t Height = 48;
    setUpLibrary();
    fillRandom(2, 0, Width * Height, 5);
    auto image = framebuffer(2, 0, Width, Height);
    // Uploads the whole image into a texture from the pool and returns the number of changed
    // pixels with that texture. The count is read after run() has returned, and the storage is
    // recycled only then. The second call's result of 0 shows that the data to compare with
    // outlives the recycling.
    const auto upload = [&]() {
        PooledTexture* pooled = pool->get(device.get(), PooledTexture::ColorType, Width, Height, false);
        uint32_t changed = 0;
        run([&](rhi::RenderCommandList*) {
            changed = image->uploadRAM(worker.get(), *pooled, rdram, 0, Height, 0, false, *library);
        });
        image->storage.recycle();
        return std::pair{changed, pooled};
    };
    // The first upload has nothing to compare with; the same image again changes nothing.
    EXPECT_EQ(upload().first, Width * Height);
    EXPECT_EQ(upload().first, 0u);

    const uint32_t changedIndex = 21 * Width + 37;
    // Bit 6 is the lowest green bit of a 5551 pixel, so a change of a single colour level has to
    // be noticed.
    putPixel(2, changedIndex, getPixel(2, changedIndex) ^ 0x0040);
    const auto [changed, pooled] = upload();
    EXPECT_EQ(changed, 1u);
    // The mask holds 1 for a changed pixel and 0 for the others. Only index 21 * 64 + 37 = 1381
    // may be set.
    const std::vector<uint8_t> mask = read(pooled->changedTexture.get(), Width, Height, rhi::RenderFormat::R8_UINT);
    for (uint32_t i = 0; i < Width * Height; i++) {
        EXPECT_EQ(mask[(i / Width) * Width + i % Width], i == changedIndex ? 1 : 0) << i;
    }
}

TEST_F(FramebufferRoundTrips, ReadbacksDitherByTheirModeAndWriteOnlyTheirRows) {
    constexpr uint32_t Width = 16;
    constexpr uint32_t Height = 8;
    setUpLibrary();
    // A flat colour whose 8-bit channels (132) lie halfway between two 5-bit levels: a dither
    // value of 4 or more raises each channel to the next level (16 → 17).
    auto source = framebuffer(3, 0, Width, Height);
    for (uint32_t i = 0; i < Width * Height; i++) {
        // 0x84 is 132, or 16 * 8 + 4. A dither value of 3 gives 135, still level 16; a value of 4
        // gives 136, which is 17 * 8.
        putPixel(3, i, 0x848484FF);
    }
    auto rendered = target(RenderTarget::ColorUsage, Width, Height);
    run([&](rhi::RenderCommandList*) { drawFromRAM(*rendered, *source); });
    // Reads the flat target back as RGBA16 with the given dither mode and seed, and tells for each
    // pixel whether its red was raised to 17. Each call uses a framebuffer of its own, so no
    // result carries over from an earlier mode.
    const auto readRaised = [&](uint32_t mode, uint32_t seed) {
        auto image = framebuffer(2, 0, Width, Height, mode);
        run([&](rhi::RenderCommandList*) {
            image->readback(worker.get(), *rendered, Width, 0, Height, 0, seed, *library);
        });
        // The copy to guest RAM follows run(), since the readback is only recorded inside it.
        image->copyReadbackToRAM(rdram, Width, 0, Height);
        std::vector<bool> raised(Width * Height);
        for (uint32_t i = 0; i < Width * Height; i++) {
            // Red is the top five bits of a 5551 pixel.
            const uint32_t red = getPixel(2, i) >> 11;
            EXPECT_TRUE(red == 16 || red == 17) << red;
            raised[i] = red == 17;
        }
        return raised;
    };
    const uint32_t magicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    const uint32_t bayer[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
    const std::vector<bool> magic = readRaised(0, 0);
    const std::vector<bool> ordered = readRaised(1, 0);
    const std::vector<bool> off = readRaised(DitherOff, 0);
    for (uint32_t i = 0; i < Width * Height; i++) {
        // The 4 × 4 pattern repeats over the image. Pixel 22 is row 1, column 6, so cell 1 * 4 + 2
        // = 6; the tables hold 5 and 7 there, and both modes raise it.
        const uint32_t cell = (i / Width % 4) * 4 + i % Width % 4;
        EXPECT_EQ(magic[i], magicSquare[cell] >= 4) << i;
        EXPECT_EQ(ordered[i], bayer[cell] >= 4) << i;
        // Without dithering the low three bits are cut off, so 132 stays at level 16 everywhere.
        EXPECT_FALSE(off[i]) << i;
    }
    // Noise follows the seed: the same seed gives the same pixels, another seed others.
    const std::vector<bool> noise = readRaised(2, 1234);
    EXPECT_EQ(readRaised(2, 1234), noise);
    EXPECT_NE(readRaised(2, 99), noise);
    const size_t noisyRaised = std::count(noise.begin(), noise.end(), true);
    // Of the 128 pixels more than 32 and fewer than 96 must be raised. Noise spread evenly over
    // the dither values would raise about 64, so the bounds leave wide room.
    EXPECT_GT(noisyRaised, Width * Height / 4);
    EXPECT_LT(noisyRaised, Width * Height * 3 / 4);

    // Rows [2, 5) of an image that the target does not hold: guest memory keeps the other rows,
    // and so does the storage entry, which the next comparing upload of the result proves.
    auto image = framebuffer(2, 0, Width, Height);
    const std::vector<uint32_t> before = fillRandom(2, 0, Width * Height, 11);
    PooledTexture* previous = pool->get(device.get(), PooledTexture::ColorType, Width, Height, false);
    // The full upload comes first: it gives the storage the random pixels that rows outside [2, 5)
    // must keep. The readback then replaces rows 2 to 4 with the flat colour.
    run([&](rhi::RenderCommandList*) {
        image->uploadRAM(worker.get(), *previous, rdram, 0, Height, 0, false, *library);
        image->readback(worker.get(), *rendered, Width, 2, 5, 0, 0, *library);
    });
    ASSERT_TRUE(image->copyReadbackToRAM(rdram, Width, 2, 5));
    for (uint32_t i = 0; i < Width * Height; i++) {
        const uint32_t row = i / Width;
        if (row < 2 || row >= 5) {
            EXPECT_EQ(getPixel(2, i), before[i]) << i;
        } else {
            // Red is 16 in every pixel of these rows, so this readback raised nothing.
            EXPECT_EQ(getPixel(2, i) >> 11, 16u) << i;
        }
    }
    image->storage.recycle();
    PooledTexture* next = pool->get(device.get(), PooledTexture::ColorType, Width, Height, false);
    // Starts at 1, so the expected 0 can only come from the upload. It means that the storage and
    // the guest RAM agree in all rows, both those read back and those left alone.
    uint32_t changed = 1;
    run([&](rhi::RenderCommandList*) {
        changed = image->uploadRAM(worker.get(), *next, rdram, 0, Height, 0, false, *library);
    });
    EXPECT_EQ(changed, 0u);
}

// A palette lookup with a single entry. Any other hash gives null, which is how the test reaches
// the case of a palette that is not cached. The texture pointer is borrowed and has to stay valid
// while operations use it.
class FixedPalette : public PaletteTextureLookup {
public:
    rhi::RenderTexture* findPaletteTexture(uint64_t hash, uint64_t) override {
        return hash == Hash ? texture : nullptr;
    }

    static constexpr uint64_t Hash = 0xABCD;
    rhi::RenderTexture* texture = nullptr;
};

TEST_F(FramebufferRoundTrips, TileCopiesHoldTheGuestPixelsAndReinterpretationsReadTheirBytes) {
    constexpr uint32_t Width = 64;
    constexpr uint32_t Height = 32;
    setUpLibrary();
    FramebufferManager manager;
    RenderTargetManager targets;
    Framebuffer& image = manager.get(Address, 2, Width, Height);
    image.fmt = 0;
    // Nothing was drawn into this framebuffer, so its whole size, 64 * 2 * 32 = 4096 bytes, is
    // entered by hand as drawn.
    image.bytesDrawn = image.bytesPerRow() * Height;
    const std::vector<uint32_t> pixels = fillRandom(2, 0, Width * Height, 17);
    std::vector<uint8_t> guestBytes;
    for (uint32_t pixel : pixels) {
        // Guest words are stored with the high byte first.
        guestBytes.push_back(uint8_t(pixel >> 8));
        guestBytes.push_back(uint8_t(pixel));
    }
    GrowableByteBuffer snapshots;
    // The operations get their guest pixels from this snapshot; the context built below has no
    // pointer to guest RAM.
    ASSERT_TRUE(snapshots.append(0, Address, guestBytes.data(), uint32_t(guestBytes.size())));

    // A TMEM image whose palette entries (8 bytes apart from byte 2048) are random words.
    std::vector<uint8_t> tmem(4096, 0);
    std::vector<uint16_t> palette(256);
    std::mt19937 random(23);
    for (uint32_t i = 0; i < 256; i++) {
        palette[i] = uint16_t(random());
        // Each 16-bit entry is repeated four times to fill its 8 bytes. The last one starts at
        // 2048 + 255 * 8 = 4088 and ends exactly at the end of the 4096 bytes.
        for (uint32_t copy = 0; copy < 4; copy++) {
            tmem[2048 + i * 8 + copy * 2] = uint8_t(palette[i] >> 8);
            tmem[2048 + i * 8 + copy * 2 + 1] = uint8_t(palette[i]);
        }
    }
    FixedPalette palettes;
    palettes.texture = keep(device->createTexture(rhi::RenderTextureDesc::Texture(
        rhi::RenderTextureDimension::TEXTURE_1D, 4096, 1, 1, 1, 1, rhi::RenderFormat::R8_UINT)));
    upload(palettes.texture, tmem.data(), 4096, 1, rhi::RenderFormat::R8_UINT);

    // Applies the operations in the order of the list, with both axes at the same scale. The
    // snapshots, palettes and targets are shared by all calls, so targets made by one call are
    // still there for the next.
    const auto operate = [&](float scale, const std::vector<FramebufferOperation>& operations) {
        FramebufferOperationContext context;
        context.worker = worker.get();
        context.shaderLibrary = library.get();
        context.renderTargets = &targets;
        context.texturePool = pool.get();
        context.snapshots = &snapshots;
        context.resolutionScale = {scale, scale};
        context.palettes = &palettes;
        run([&](rhi::RenderCommandList*) { manager.applyOperations(context, operations); });
    };
    // The lookup throws when no copy has this id. The texture width is returned with the bytes
    // because it is the row length that at() needs, and it is kept apart from the width of the
    // copy itself.
    const auto copyPixels = [&](uint64_t id) {
        const TileCopy& copy = manager.tileCopies.at(id);
        return std::pair{read(copy.texture.get(), copy.textureWidth, copy.textureHeight, RGBA8), copy.textureWidth};
    };
    const auto at = [](const std::pair<std::vector<uint8_t>, uint32_t>& copy, uint32_t x, uint32_t y) {
        std::array<uint8_t, 4> pixel;
        std::memcpy(pixel.data(), &copy.first[(size_t(y) * copy.second + x) * 4], 4);
        return pixel;
    };

    // Guest pixels [8, 24) × [4, 12), undithered, cut at scale 2: each covers 2 × 2 texels.
    TileCopyRegion region;
    region.address = Address;
    region.siz = 2;
    region.x0 = 8;
    region.y0 = 4;
    region.x1 = 24;
    region.y1 = 12;
    region.ditherMode = DitherOff;
    // The size passed here is in guest pixels and matches the region: 24 - 8 = 16 by 12 - 4 = 8.
    const uint64_t scaledId = manager.nextTileCopyId(16, 8);
    operate(2.0f, {FramebufferManager::makeTileCopyOperation(scaledId, region)});
    ASSERT_EQ(manager.tileCopies.at(scaledId).width, 32u);
    const auto scaled = copyPixels(scaledId);
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            // Texel (5, 3) belongs to guest pixel (8 + 2, 4 + 1) = (10, 5), index 5 * 64 + 10 =
            // 330.
            mismatches += at(scaled, x, y) != targetBytesOf5551(pixels[(4 + y / 2) * Width + 8 + x / 2]);
        }
    }
    EXPECT_EQ(mismatches, 0u);

    // At scale 1, the same region read as 8-bit texels: twice as wide, each texel one byte of
    // a 16-bit pixel, the high byte first; as intensities, or looked up in a palette.
    targets.destroyAll();
    const auto guestByte = [&](uint32_t x, uint32_t y) {
        const uint32_t pixel = pixels[(4 + y) * Width + 8 + x / 2];
        // Texel 5 is odd and lies in pixel 8 + 2 = 10, so it is that pixel's low byte; texel 4 is
        // the high byte of the same pixel.
        return uint8_t((x & 1) != 0 ? pixel : pixel >> 8);
    };
    // An intensity fills all four channels, alpha included.
    const auto grey = [](uint8_t v) { return std::array<uint8_t, 4>{v, v, v, v}; };
    const auto rgba16 = [&](uint8_t v) { return targetBytesOf5551(palette[v]); };
    // In an IA16 palette the high byte is the intensity and the low byte the alpha.
    const auto ia16 = [&](uint8_t v) {
        const uint8_t i = uint8_t(palette[v] >> 8);
        return std::array<uint8_t, 4>{i, i, i, uint8_t(palette[v])};
    };
    const auto none = [](uint8_t) { return std::array<uint8_t, 4>{0, 0, 0, 0}; };
    const struct {
        const char* name;
        uint8_t fmt;
        uint64_t tlutHash;
        uint32_t tlutMode;
        std::function<std::array<uint8_t, 4>(uint8_t)> expected;
    } readings[] = {
        {"I8", 4, 0, 0, grey},
        {"CI8, RGBA16 palette", 2, FixedPalette::Hash, 0x8000, rgba16},
        {"CI8, IA16 palette", 2, FixedPalette::Hash, 0xC000, ia16},
        // A palette that is not cached reads the one-byte stand-in: every entry is 0.
        {"CI8, palette not cached", 2, 0x5555, 0x8000, none},
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.name);
        ReinterpretTile reinterpret;
        reinterpret.sourceId = manager.nextTileCopyId(16, 8);
        reinterpret.sourceSiz = 2;
        reinterpret.destinationId = manager.nextTileCopyId(32, 8);
        reinterpret.destinationSiz = 1;
        reinterpret.destinationFmt = reading.fmt;
        reinterpret.tlutHash = reading.tlutHash;
        reinterpret.tlutMode = reading.tlutMode;
        // The tile copy has to come first, since the reinterpretation reads the copy it makes
        // under sourceId.
        operate(1.0f, {FramebufferManager::makeTileCopyOperation(reinterpret.sourceId, region),
                       FramebufferManager::makeReinterpretOperation(reinterpret)});
        ASSERT_EQ(manager.tileCopies.at(reinterpret.destinationId).width, 32u);
        const auto bytes = copyPixels(reinterpret.destinationId);
        // The counter is shared by all the comparisons in this test, so it starts again for each
        // reading.
        mismatches = 0;
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 32; x++) {
                mismatches += at(bytes, x, y) != reading.expected(guestByte(x, y));
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }

    // The other way: 8-bit intensity pixels of another framebuffer read as 16-bit RGBA, each
    // texel made of two neighbouring bytes.
    constexpr uint32_t ByteAddress = 0x20000;
    Framebuffer& bytesImage = manager.get(ByteAddress, 1, Width, Height);
    bytesImage.fmt = 4;
    // One byte per pixel this time, so the image is 64 * 32 = 2048 bytes.
    bytesImage.bytesDrawn = bytesImage.bytesPerRow() * Height;
    std::vector<uint8_t> intensities(Width * Height);
    for (uint8_t& value : intensities) {
        value = uint8_t(random());
    }
    ASSERT_TRUE(snapshots.append(0, ByteAddress, intensities.data(), uint32_t(intensities.size())));
    TileCopyRegion byteRegion;
    byteRegion.address = ByteAddress;
    byteRegion.siz = 1;
    byteRegion.fmt = 4;
    byteRegion.x1 = 32;
    byteRegion.y1 = 4;
    byteRegion.ditherMode = DitherOff;
    ReinterpretTile widening;
    // 32 texels of 8 bits become 16 texels of 16 bits; the height stays at 4 rows.
    widening.sourceId = manager.nextTileCopyId(32, 4);
    widening.sourceSiz = 1;
    widening.sourceFmt = 4;
    widening.destinationId = manager.nextTileCopyId(16, 4);
    widening.destinationSiz = 2;
    operate(1.0f, {FramebufferManager::makeTileCopyOperation(widening.sourceId, byteRegion),
                   FramebufferManager::makeReinterpretOperation(widening)});
    ASSERT_EQ(manager.tileCopies.at(widening.destinationId).width, 16u);
    const auto widened = copyPixels(widening.destinationId);
    mismatches = 0;
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // Texel 3 of a row is made of bytes 6 and 7, with byte 6 as the high half of the word,
            // which is then read as a 5551 colour.
            const uint32_t word = uint32_t(intensities[y * Width + 2 * x]) << 8 | intensities[y * Width + 2 * x + 1];
            mismatches += at(widened, x, y) != targetBytesOf5551(word);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    manager.clearTileCopies();
}

} // namespace
} // namespace RO64
