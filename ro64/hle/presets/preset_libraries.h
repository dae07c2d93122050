// The State's four preset libraries, keyed by preset name in name order, and the draw-call
// library's memo of which material presets apply to each draw-call key.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ro64/hle/presets/preset_records.h"

namespace RO64 {

using PresetLightsLibrary = std::map<std::string, PresetLights>;
using PresetMaterialLibrary = std::map<std::string, PresetMaterial>;
using PresetSceneLibrary = std::map<std::string, PresetScene>;

struct PresetDrawCallLibrary {
    // The material presets that apply to a draw call with this key, as indices into
    // `materials`: one per enabled draw-call preset that matches the key and names a material
    // preset of `materialLibrary`, in preset-name order (a material reached through several
    // presets is listed once per preset). The answer for a key is worked out the first time
    // the key is seen and kept: later changes to the libraries do not reach keys already
    // seen. While the library holds no preset, nothing is kept, so that a session's stream
    // of keys does not grow the memo when there is nothing to find. The span is valid until
    // the next call.
    std::span<const uint32_t> findMaterialForDrawCall(const DrawCallKey& key,
                                                      const PresetMaterialLibrary& materialLibrary);

    std::map<std::string, PresetDrawCall> presets;
    // Copies of the material presets as they were when first matched, by material index;
    // never removed.
    std::vector<PresetMaterial> materials;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    // By key hash, in the order they were found.
    std::unordered_map<uint64_t, std::vector<uint32_t>> materialsByKeyHash;
    std::unordered_map<uint64_t, bool> keyHashSeen;
};

} // namespace RO64
