// The material step's preset lookup as the full sync makes it: one lookup per draw call,
// 2,000 calls a frame with keys drawn from 300 distinct ones, for 1,000 frames; with an
// empty draw-call library and with 50 presets. Then 100,000 distinct keys (animated
// textures keep making new ones) against the empty library, to show what the memo keeps.
//
// Prints "name value" lines: ns per lookup, ms per frame, memo entries and RSS growth.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/hle/presets/preset_libraries.h"
#include "ro64/hle/workload/draw_status.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CallsPerFrame = 2000;
constexpr int DistinctKeys = 300;
constexpr int Frames = 1000;
constexpr int StreamedKeys = 100000;

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

DrawCallKey randomKey(std::mt19937_64& random) {
    DrawCallKey key;
    const int tiles = int(random() % 3);
    for (int i = 0; i < tiles; ++i) {
        key.tmemHashes[i] = random() | 1;
    }
    key.combineL = uint32_t(random() % 16);
    key.combineH = uint32_t(random());
    key.otherModeL = uint32_t(random());
    key.otherModeH = uint32_t(random());
    key.geometryMode = uint32_t(random());
    return key;
}

// 50 presets over 10 materials: some match every key, some one key's textures, some a
// combiner value, some are disabled.
void addPresets(PresetDrawCallLibrary& library, PresetMaterialLibrary& materials, const std::vector<DrawCallKey>& keys) {
    for (int m = 0; m < 10; ++m) {
        PresetMaterial material;
        material.description.enabledAttributes = MaterialAttributes::SpecularExponent;
        material.description.material.specularExponent = float(m);
        materials["material " + std::to_string(m)] = material;
    }
    for (int p = 0; p < 50; ++p) {
        PresetDrawCall preset;
        preset.enabled = p % 7 != 0;
        preset.materialPresetName = "material " + std::to_string(p % 12);  // 10 and 11 do not exist
        switch (p % 4) {
        case 0:
            break;  // matches everything
        case 1:
            preset.filter = keys[size_t(p * 5) % keys.size()];
            preset.mask.attribute = uint64_t(1) << uint32_t(DrawAttribute::Texture);
            break;
        case 2:
            preset.filter.combineL = uint32_t(p % 16);
            preset.filter.combineH = keys[size_t(p) % keys.size()].combineH;
            preset.mask.attribute = uint64_t(1) << uint32_t(DrawAttribute::Combine);
            break;
        default:
            preset.filter.geometryMode = uint32_t(p);
            preset.mask.geometryMode = 0xF;
            preset.mask.attribute = uint64_t(1) << uint32_t(DrawAttribute::GeometryMode);
            break;
        }
        library.presets["preset " + std::to_string(p)] = preset;
    }
}

// Runs the frames and prints the figures under `label`.
void measure(const char* label, PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials,
             const std::vector<DrawCallKey>& keys, const std::vector<uint16_t>& order) {
    uint64_t found = 0;
    const auto start = Clock::now();
    for (int frame = 0; frame < Frames; ++frame) {
        const uint16_t* calls = order.data() + size_t(frame % 16) * CallsPerFrame;
        for (int call = 0; call < CallsPerFrame; ++call) {
            found += library.findMaterialForDrawCall(keys[calls[call]], materials).size();
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double perCall = ns / (double(Frames) * CallsPerFrame);
    std::printf("%s_ns_per_lookup %.1f\n", label, perCall);
    std::printf("%s_ms_per_frame %.4f\n", label, perCall * CallsPerFrame / 1e6);
    std::printf("%s_materials_found %llu\n", label, (unsigned long long)found);
}

} // namespace

constexpr const char* kUsage =
    "usage: drawcall_match_bench\n"
    "The material step's preset lookup, 2,000 calls a frame for 1,000 frames, with an empty library\n"
    "and with 50 presets. Prints ns per lookup, ms per frame, memo entries and RSS growth.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    std::mt19937_64 random(40);
    std::vector<DrawCallKey> keys;
    for (int i = 0; i < DistinctKeys; ++i) {
        keys.push_back(randomKey(random));
    }
    // Sixteen frames of call order, reused in turn.
    std::vector<uint16_t> order(size_t(16) * CallsPerFrame);
    for (uint16_t& index : order) {
        index = uint16_t(random() % DistinctKeys);
    }

    PresetMaterialLibrary noMaterials;
    PresetDrawCallLibrary empty;
    bench::printLoadAverage();
    measure("empty_library", empty, noMaterials, keys, order);

    PresetMaterialLibrary materials;
    PresetDrawCallLibrary presets;
    addPresets(presets, materials, keys);
    measure("presets_50", presets, materials, keys, order);
    std::printf("presets_50_memo_entries %zu\n", presets.keyHashSeen.size());

    const long before = rssKiB();
    for (int i = 0; i < StreamedKeys; ++i) {
        empty.findMaterialForDrawCall(randomKey(random), noMaterials);
    }
    std::printf("empty_library_memo_entries_after_%d_keys %zu\n", StreamedKeys,
                empty.keyHashSeen.size() + empty.materialsByKeyHash.size());
    std::printf("empty_library_rss_growth_kib %ld\n", rssKiB() - before);
    return 0;
}
