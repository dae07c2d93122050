// The texture cache on a Vulkan device (VK_LOADER_DRIVERS_SELECT='*lvp*' picks the software
// one): 4,000 requests of 32 × 32 16-bit tiles decoded in batches of 256, against creating the
// two textures of each request alone, measured in the same run; the cost of useTexture with
// them cached; and the memory each cached texture holds. Prints `name value` lines: rates
// are the median of three rounds, useTexture the best run of calls, and memory that of the
// first round (later rounds reuse what the first one freed).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/steady_clock.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/texture_cache.h"

namespace {

constexpr uint32_t kRequests = 4000;
constexpr uint32_t kBatch = 256;
constexpr uint32_t kSide = 32;
constexpr uint32_t kUseCalls = 200000;
constexpr uint32_t kUseRuns = 10;
constexpr uint32_t kRounds = 3;

double nowSeconds() { return double(RO64::steadyClockNow()) * 1e-9; }

// Resident bytes of the process.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Requests per second of making a request's TMEM and RGBA32 textures and nothing else.
double textureCreationsPerSecond(rhi::RenderDevice* device) {
    std::vector<std::unique_ptr<rhi::RenderTexture>> textures;
    textures.reserve(2 * kRequests);
    const double start = nowSeconds();
    for (uint32_t i = 0; i < kRequests; ++i) {
        textures.push_back(device->createTexture(rhi::RenderTextureDesc::Texture(
            rhi::RenderTextureDimension::TEXTURE_1D, 4096, 1, 1, 1, 1, rhi::RenderFormat::R8_UINT)));
        textures.push_back(device->createTexture(rhi::RenderTextureDesc::Texture2D(
            kSide, kSide, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
            rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS)));
    }
    return double(kRequests) / (nowSeconds() - start);
}

struct Round {
    double decodedPerSecond = 0.0;
    double residentBytesPerTexture = 0.0;
    double useTextureNs = 0.0;
};

// One cache: kRequests tiles decoded in batches, then useTexture over them, the best of
// several runs of calls in random order.
Round measureCache(RO64::RenderWorker& directWorker, RO64::RenderWorker& copyWorker,
                   const RO64::ShaderLibrary& library) {
    std::array<uint8_t, 4096> tmem;
    std::mt19937 random(29);
    for (uint8_t& byte : tmem) byte = uint8_t(random());
    RO64::LoadTile tile;
    tile.fmt = 0; // RGBA
    tile.siz = 2; // 16-bit
    tile.line = kSide * 2 / 8;

    RO64::TextureCache cache(&directWorker, &copyWorker, 1, &library);
    // One batch first, so that the upload slots and the device's first allocations are made.
    for (uint32_t i = 0; i < kBatch; ++i) {
        cache.queueTextureUpload(0xF0000000 + i, 0, tmem.data(), int32_t(tmem.size()), kSide, kSide, 0, tile, true);
    }
    cache.waitForUploads();

    Round round;
    const double residentBefore = residentBytes();
    const double start = nowSeconds();
    for (uint32_t first = 0; first < kRequests; first += kBatch) {
        const uint32_t end = std::min(first + kBatch, kRequests);
        for (uint32_t i = first; i < end; ++i) {
            cache.queueTextureUpload(i + 1, 1, tmem.data(), int32_t(tmem.size()), kSide, kSide, 0, tile, true);
        }
        cache.waitForUploads();
    }
    round.decodedPerSecond = double(kRequests) / (nowSeconds() - start);
    round.residentBytesPerTexture = (residentBytes() - residentBefore) / double(kRequests);

    std::vector<uint64_t> order(kUseCalls);
    for (uint64_t& hash : order) hash = 1 + random() % kRequests;
    round.useTextureNs = 1e300;
    uint64_t frame = 2;
    for (uint32_t run = 0; run < kUseRuns; ++run) {
        uint32_t found = 0;
        const double useStart = nowSeconds();
        for (uint64_t hash : order) {
            uint32_t index = 0;
            found += cache.useTexture(hash, frame, index) ? 1 : 0;
        }
        round.useTextureNs = std::min(round.useTextureNs, (nowSeconds() - useStart) * 1e9 / double(kUseCalls));
        frame++;
        if (found != kUseCalls) {
            std::fprintf(stderr, "texture_cache_bench: %u of %u look-ups failed\n", kUseCalls - found, kUseCalls);
            std::exit(1);
        }
    }
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

constexpr const char* kUsage =
    "usage: texture_cache_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "4,000 requests of 32 x 32 16-bit tiles decoded in batches of 256, against creating their textures\n"
    "alone; useTexture with them cached; the memory per cached texture.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "texture_cache_bench: no Vulkan device\n");
        return 1;
    }
    RO64::RenderWorker directWorker(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
    RO64::RenderWorker copyWorker(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
    RO64::ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());

    // Rounds alternate with the reference, so that both see the same machine.
    std::vector<double> references, decoded, resident, useNs;
    for (uint32_t r = 0; r < kRounds; ++r) {
        references.push_back(textureCreationsPerSecond(device.get()));
        const Round round = measureCache(directWorker, copyWorker, library);
        decoded.push_back(round.decodedPerSecond);
        resident.push_back(round.residentBytesPerTexture);
        useNs.push_back(round.useTextureNs);
    }

    const double decodedPerSecond = median(decoded);
    const double referencePerSecond = median(references);
    bench::printLoadAverage();
    std::printf("texture_cache_decoded_textures_per_second %.0f\n", decodedPerSecond);
    std::printf("texture_creation_reference_per_second %.0f\n", referencePerSecond);
    std::printf("texture_cache_decode_to_reference_ratio %.3f\n", decodedPerSecond / referencePerSecond);
    std::printf("texture_cache_use_texture_ns %.1f\n", *std::min_element(useNs.begin(), useNs.end()));
    std::printf("texture_cache_resident_bytes_per_texture %.0f\n", resident.front());
    return 0;
}
