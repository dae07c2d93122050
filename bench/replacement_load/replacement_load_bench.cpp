// Loading a large texture pack into the texture cache on a Vulkan device
// (VK_LOADER_DRIVERS_SELECT='*lvp*' picks the software one), and streaming from it.
//
//   replacement_load_bench       writes a pack of 10,000 entries (2,000 preloaded 64 × 64
//                                PNG images, 8,000 streamed ones with 4 × 4 low-mip
//                                placeholders) as a folder and as a zip (made by the zip tool),
//                                and measures each in a fresh process with max(1, threads / 4)
//                                stream threads
//
// Prints, per pack kind: the seconds until loadReplacementDirectories returns; the resident
// memory that the load added beyond the bytes of the images it loaded; and the median time
// from a texture's first use to its full image, for textures requested 16 a frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "platform/child_process.h"
#include "rhi/render_interface.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/replacement_text.h"
#include "ro64/textures/texture_cache.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One program plays three roles, chosen by its arguments. Without arguments it writes the pack as
// a folder and a zip, then starts itself once for the texture reference and once per pack kind.
// Those child processes print their figures to stdout, which the parent captures and passes on.
// Separate processes keep the memory of one measurement out of the next. Writer and measurer share
// no data but the pack on disk: both derive paths and hashes from the entry index, so these
// constants must agree in both roles.
constexpr int PreloadedCount = 2000;
constexpr int StreamedCount = 8000;
constexpr uint32_t ImageSide = 64;
constexpr uint32_t LowMipSide = 4;
constexpr int Batches = 16;
constexpr int BatchSize = 16;

// The multiplier is odd, so multiplication modulo 2^64 maps different indices to different hashes.
// Adding 1 keeps index 0 from giving a zero hash.
uint64_t hashOf(int i) { return 0x9E3779B97F4A7C15ull * uint64_t(i + 1); }
// The folder prefix decides how an entry is loaded, through the filter in writePack: 1999 gives
// pre/1999.png, 2000 gives stream/2000.png.
std::string pathOf(int i) { return (i < PreloadedCount ? "pre/" : "stream/") + std::to_string(i) + ".png"; }

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes the number after the VmRSS label, which the kernel gives in units of 1024 bytes; stol
// skips the leading blanks and stops at the unit. Returns 0 if the line is not found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string pngOf(int i) {
    std::vector<uint8_t> texels(ImageSide * ImageSide * 4);
    for (uint32_t t = 0; t < ImageSide * ImageSide; ++t) {
        // Red and green form a gradient of 0 to 252 across and down before the index shifts red.
        // The casts wrap modulo 256, so the picture repeats every 256 entries, while paths and
        // hashes stay distinct.
        texels[t * 4 + 0] = uint8_t(t % ImageSide * 4 + i);
        texels[t * 4 + 1] = uint8_t(t / ImageSide * 4);
        texels[t * 4 + 2] = uint8_t(i * 7);
        texels[t * 4 + 3] = 255;
    }
    std::string file;
    // The encoder hands its bytes to the callback, whose context is the string being built;
    // appending keeps the result right however many pieces arrive.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
        &file, int(ImageSide), int(ImageSide), 4, texels.data(), int(ImageSide * 4));
    return file;
}

// Writes the lowest byte first whatever the host's byte order: 256 becomes the bytes 0, 1, 0, 0.
void append32(std::string& file, uint32_t value) {
    for (int b = 0; b < 4; ++b) file.push_back(char(value >> (8 * b)));
}

// One record per streamed image: a 4 × 4 RGBA mip at a 256-byte pitch, at a 512-byte boundary.
std::string lowMipCache() {
    std::string file;
    for (int i = PreloadedCount; i < PreloadedCount + StreamedCount; ++i) {
        const std::string path = pathOf(i);
        // Nine 32-bit words make 36 bytes, and the path follows them. For stream/2000.png that is
        // 36 + 15 = 51 bytes, padded with zeros to 512. The texels add 4 rows of 256 bytes, so the
        // record ends at 1536, again a multiple of 512, and the next one starts aligned.
        for (uint32_t value : {0x434D4F4Cu, 3u, LowMipSide, LowMipSide, 28u, 1u, uint32_t(path.size()),
                               LowMipSide * 256, 256u})
            append32(file, value);
        file += path;
        file.resize((file.size() + 511) / 512 * 512);
        file.append(LowMipSide * 256, char(i));
    }
    return file;
}

void writePack(const fs::path& root) {
    nlohmann::json textures = nlohmann::json::array();
    for (int i = 0; i < PreloadedCount + StreamedCount; ++i) {
        writeFile(root / pathOf(i), pngOf(i));
        textures.push_back({{"path", pathOf(i)}, {"hashes", {{"ro64", RO64::hashToText(hashOf(i))}}}});
    }
    // Streaming is the default and the filter turns everything under pre/ into preloads, so the
    // split follows from pathOf alone.
    const nlohmann::json database = {
        {"configuration", {{"configurationVersion", 3}, {"defaultOperation", "stream"}, {"hashVersion", 5}}},
        {"textures", textures},
        {"operationFilters", {{{"wildcard", "pre/*"}, {"operation", "preload"}}}}};
    writeFile(root / "ro64.json", database.dump());
    writeFile(root / "ro64-low-mip-cache.bin", lowMipCache());
}

// Takes its values by copy because it sorts them. With an even count it returns the upper of the
// two middle values: for 256 latencies, the 129th smallest. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Later objects use earlier ones through raw pointers, so the order of declaration matters: the
// cache is destroyed first, then the library and workers, then the device and its interface.
int measure(const std::string& label, const fs::path& path) {
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "replacement_load_bench: no Vulkan device\n");
        return 1;
    }
    RO64::RenderWorker directWorker(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
    RO64::RenderWorker copyWorker(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
    RO64::ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    // hardware_concurrency may return 0, and fewer than 4 threads divide to 0; max then still
    // gives one stream thread. 16 threads give 4.
    const uint32_t streamThreads = std::max(1u, std::thread::hardware_concurrency() / 4);
    RO64::TextureCache cache(&directWorker, &copyWorker, streamThreads, &library);
    cache.setMemoryLimit(uint64_t(512) << 20);

    // Free heap pages go back to the kernel before the baseline is read; otherwise the load could
    // reuse pages already counted as resident and seem cheaper than it is.
    malloc_trim(0);
    const long residentBefore = residentKiB();
    const auto start = Clock::now();
    if (!cache.loadReplacementDirectory({path, ""})) {
        std::fprintf(stderr, "replacement_load_bench: the %s did not load\n", label.c_str());
        return 1;
    }
    const double loadSeconds = since(start);
    // What stays once the load's passing allocations are given back.
    malloc_trim(0);
    uint64_t used = 0, cached = 0, limit = 0;
    cache.getMemoryStats(used, cached, limit);
    // Resident growth is in KiB and cached in bytes, so both are brought to bytes first. Growth of
    // 102400 KiB with 52428800 cached bytes gives 50 MiB.
    const double beyondMiB = (double(residentKiB() - residentBefore) * 1024.0 - double(cached)) / 1048576.0;

    // Textures first used 16 a frame, each timed until its full image shows.
    std::vector<double> latencies;
    uint64_t frame = 1;
    for (int batch = 0; batch < Batches; ++batch, ++frame) {
        const auto batchStart = Clock::now();
        std::vector<uint64_t> pending;
        for (int k = 0; k < BatchSize; ++k) {
            // The remainder applies to k * 401 alone, before the additions: batch 1, k 2 gives
            // 2000 + 97 + 802 = 2899. With 16 batches of 16 the highest index is 9470, inside the
            // streamed range, and no index repeats, so each request is a true first use. Larger
            // batch constants need both properties checked again.
            const uint64_t hash = hashOf(PreloadedCount + batch * 97 + k * 401 % StreamedCount);
            cache.queueTextureUpload(hash, frame, nullptr, 0, 16, 16, 0, RO64::LoadTile{}, false);
            pending.push_back(hash);
        }
        while (!pending.empty()) {
            // A texture leaves the list in the poll that first finds it complete, so it adds
            // exactly one latency. The frame number stays the same while a batch is polled.
            std::erase_if(pending, [&](uint64_t hash) {
                uint32_t index = 0;
                RO64::float2 scale;
                RO64::float3 dimensions;
                bool replaced = false, mipmaps = false, shifted = false;
                cache.useTexture(hash, frame, index, scale, dimensions, replaced, mipmaps, shifted);
                // A low-mip placeholder is 4 wide and the full image 64, so the width tells them
                // apart once a replacement is shown.
                if (!replaced || dimensions.x != float(ImageSide)) return false;
                // The clock starts before the batch is queued, so a latency includes queueing its
                // neighbours and the wait between polls.
                latencies.push_back(since(batchStart) * 1000.0);
                return true;
            });
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::printf("%s_stream_threads %u\n", label.c_str(), streamThreads);
    std::printf("%s_load_seconds %.3f\n", label.c_str(), loadSeconds);
    std::printf("%s_loaded_image_mib %.2f\n", label.c_str(), double(cached) / 1048576.0);
    std::printf("%s_rss_beyond_images_mib %.2f\n", label.c_str(), beyondMiB);
    std::printf("%s_first_use_to_full_image_median_ms %.2f\n", label.c_str(), median(latencies));
    return 0;
}

// The reference, in a process of its own: the resident memory that the textures of such a
// pack cost the driver and the render interface alone, made and not filled: 8,000 of the
// low-mip size and 2,000 of the image size. On the software driver each texture costs some
// kilobytes however small it is.
int measureTextureReference() {
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "replacement_load_bench: no Vulkan device\n");
        return 1;
    }
    std::vector<std::unique_ptr<rhi::RenderTexture>> textures;
    // Reserving before the baseline keeps regrowth of the pointer list out of the measured memory.
    textures.reserve(PreloadedCount + StreamedCount);
    malloc_trim(0);
    const long residentBefore = residentKiB();
    for (int i = 0; i < PreloadedCount + StreamedCount; ++i) {
        const uint32_t side = i < PreloadedCount ? ImageSide : LowMipSide;
        textures.push_back(
            device->createTexture(rhi::RenderTextureDesc::Texture2D(side, side, 1, rhi::RenderFormat::R8G8B8A8_UNORM)));
        if (textures.back() == nullptr) {
            std::fprintf(stderr, "replacement_load_bench: a reference texture could not be made\n");
            return 1;
        }
    }
    // The textures are still held here, so only spare heap is given back before the second
    // reading.
    malloc_trim(0);
    const double mib = double(residentKiB() - residentBefore) / 1024.0;
    std::printf("reference_textures %d\n", PreloadedCount + StreamedCount);
    std::printf("reference_textures_rss_mib %.2f\n", mib);
    return 0;
}

std::string selfPath() {
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it. On failure n is -1 and the
    // result is an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return self;
}

int generatedPacks() {
    std::string pattern = (fs::temp_directory_path() / "replacement-load-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    const fs::path dir = mkdtemp(pattern.data());
    const fs::path folder = dir / "pack";
    const fs::path zip = dir / "pack.zip";
    writePack(folder);
    const int zipped =
        platform::run_program_logged({"/usr/bin/zip", "-q", "-r", zip.string(), "."}, folder, dir / "zip.log");
    if (zipped != 0) {
        std::fprintf(stderr, "replacement_load_bench: the zip tool failed (%d)\n", zipped);
        fs::remove_all(dir);
        return 1;
    }
    std::printf("entries %d\nzip_archive_mib %.2f\n", PreloadedCount + StreamedCount, fs::file_size(zip) / 1048576.0);
    std::fflush(stdout);
    int result = 0;
    std::string error;
    const auto reference = platform::run_program_for_output(selfPath(), {"--reference"}, error);
    if (!reference || reference->exit_status != 0) {
        std::fprintf(stderr, "replacement_load_bench: the reference failed %s\n", error.c_str());
        result = 1;
    } else {
        std::fputs(reference->output.c_str(), stdout);
    }
    for (const auto& [label, path] : {std::pair{"folder", folder}, std::pair{"zip", zip}}) {
        // A failed child marks the whole run as failed, but the other pack kind is still measured
        // and the temporary directory still removed.
        std::string error;
        const auto child = platform::run_program_for_output(selfPath(), {"--measure", label, path.string()}, error);
        if (!child || child->exit_status != 0) {
            std::fprintf(stderr, "replacement_load_bench: measuring the %s failed %s\n", label, error.c_str());
            result = 1;
            continue;
        }
        std::fputs(child->output.c_str(), stdout);
    }
    fs::remove_all(dir);
    bench::printLoadAverage();
    return result;
}

} // namespace

constexpr const char* kUsage =
    "usage: replacement_load_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "A pack of 10,000 entries (2,000 preloaded images, 8,000 streamed) loaded into the texture cache,\n"
    "as a folder and as a zip, each in a fresh process. Prints the load time, the resident memory\n"
    "beyond the loaded images, and the median time from a first use to the full image.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    if (argc == 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3]);
    if (argc == 2 && std::string(argv[1]) == "--reference") return measureTextureReference();
    if (argc == 1) return generatedPacks();
    std::fputs(kUsage, stderr);
    return 2;
}
