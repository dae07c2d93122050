#pragma once

// Lavapipe tests that take guest framebuffers through the library's programs: guest memory with
// pixels of every size at a fixed address, framebuffer records over it, render targets and a
// texture pool.

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "ro64/hle/framebuffers/framebuffer.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/texture_pool.h"
#include "tests/shaders/library_gpu_fixture.h"

namespace RO64::test {

constexpr uint32_t Address = 0x1000;
constexpr uint8_t DepthFormat = Framebuffer::DepthFormat;
constexpr uint32_t DitherOff = 3;

class GuestFramebuffers : public LibraryOnDevice {
protected:
    // A framebuffer at Address whose dominant dither mode is `ditherMode`.
    static std::unique_ptr<Framebuffer> framebuffer(uint8_t siz, uint8_t fmt, uint32_t width, uint32_t height,
                                                    uint32_t ditherMode = DitherOff) {
        auto result = std::make_unique<Framebuffer>();
        result->startAddress = Address;
        result->siz = siz;
        result->fmt = fmt;
        result->width = width;
        result->height = height;
        result->endAddress = Address + result->bytesPerRow() * height;
        result->ditherCounts[ditherMode] = 1;
        return result;
    }

    // Guest pixels of 8, 16 or 32 bits, stored as guest memory stores them (words in host
    // order).
    void putPixel(uint8_t siz, uint32_t index, uint32_t value) {
        const uint32_t address = Address + ((index << siz) >> 1);
        if (siz == 3) {
            std::memcpy(&rdram[address], &value, 4);
        } else if (siz == 2) {
            const uint16_t half = uint16_t(value);
            std::memcpy(&rdram[address ^ 2], &half, 2);
        } else {
            rdram[address ^ 3] = uint8_t(value);
        }
    }
    uint32_t getPixel(uint8_t siz, uint32_t index) const {
        const uint32_t address = Address + ((index << siz) >> 1);
        uint32_t value = 0;
        if (siz == 3) {
            std::memcpy(&value, &rdram[address], 4);
        } else if (siz == 2) {
            uint16_t half = 0;
            std::memcpy(&half, &rdram[address ^ 2], 2);
            value = half;
        } else {
            value = rdram[address ^ 3];
        }
        return value;
    }

    // Random pixels; depth words keep their two ignored low bits clear, as the readback
    // writes them.
    std::vector<uint32_t> fillRandom(uint8_t siz, uint8_t fmt, uint32_t count, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<uint32_t> pixels(count);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t value = uint32_t(random());
            value &= siz == 3 ? 0xFFFFFFFFu : (siz == 2 ? 0xFFFFu : 0xFFu);
            if (fmt == DepthFormat) {
                value &= ~3u;
            }
            pixels[i] = value;
            putPixel(siz, i, value);
        }
        return pixels;
    }

    std::unique_ptr<RenderTarget> target(uint32_t usage, uint32_t width, uint32_t height,
                                         const MultisamplingState& multisampling = {}) {
        auto result = std::make_unique<RenderTarget>(Address, usage, multisampling, library->usesHDR);
        EXPECT_TRUE(result->setup(worker.get(), width, height));
        return result;
    }

    // Records, into the open list, the upload of the image's RAM and its draw into the target.
    void drawFromRAM(RenderTarget& target, Framebuffer& image) {
        const uint32_t type = image.fmt == DepthFormat ? PooledTexture::DepthType : PooledTexture::ColorType;
        PooledTexture* pooled = pool->get(device.get(), type, image.width, image.height, library->usesHDR);
        ASSERT_NE(pooled, nullptr);
        EXPECT_EQ(image.uploadRAM(worker.get(), *pooled, rdram, 0, image.height, image.fmt, true, *library),
                  image.width * image.height);
        target.copyFromRAM(worker.get(), *pooled, image.width, image.height, 0, *library);
    }

    // The target read back as the image's guest pixels.
    std::vector<uint32_t> readBack(RenderTarget& target, Framebuffer& image) {
        run([&](rhi::RenderCommandList*) {
            EXPECT_TRUE(image.readback(worker.get(), target, image.width, 0, image.height, image.fmt, 0, *library));
        });
        EXPECT_TRUE(image.copyReadbackToRAM(rdram, image.width, 0, image.height));
        std::vector<uint32_t> pixels(image.width * image.height);
        for (uint32_t i = 0; i < pixels.size(); i++) {
            pixels[i] = getPixel(image.siz, i);
        }
        return pixels;
    }

    // Equal pixel lists; the first few differences are named.
    static void expectSamePixels(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        uint32_t mismatches = 0;
        for (size_t i = 0; i < actual.size(); i++) {
            if (actual[i] != expected[i] && mismatches++ < 4) {
                ADD_FAILURE() << "pixel " << i << ": " << std::hex << actual[i] << " for " << expected[i];
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }

    void releaseObjects() override {
        pool.reset();
        LibraryOnDevice::releaseObjects();
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x100000, 0);
    std::unique_ptr<TexturePool> pool = std::make_unique<TexturePool>();
};

// The RGBA8 bytes a render target holds for a 16-bit RGBA pixel.
inline std::array<uint8_t, 4> targetBytesOf5551(uint32_t pixel) {
    const auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    return {widen((pixel >> 11) & 31), widen((pixel >> 6) & 31), widen((pixel >> 1) & 31),
            uint8_t((pixel & 1) != 0 ? 255 : 0)};
}

} // namespace RO64::test
