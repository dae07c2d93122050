/*
 * Finds the materials for a draw-call key by walking the presets once per key hash and keeping the
 * resulting index list, so that later calls with that hash only look it up.
 */
#include "ro64/hle/presets/preset_libraries.h"

namespace RO64 {

std::span<const uint32_t> PresetDrawCallLibrary::findMaterialForDrawCall(const DrawCallKey& key,
                                                                          const PresetMaterialLibrary& materialLibrary) {
    if (presets.empty()) {
        return {};
    }
    const uint64_t hash = key.hash();
    bool& seen = keyHashSeen[hash];
    if (!seen) {
        // Set before the walk, so a key that matches nothing is remembered too and is not searched
        // again.
        seen = true;
        std::vector<uint32_t>* list = nullptr;  // made at the first match only
        for (const auto& [name, preset] : presets) {
            if (!preset.enabled || !preset.matches(key)) {
                continue;
            }
            const auto material = materialLibrary.find(preset.materialPresetName);
            if (material == materialLibrary.end()) {
                continue;
            }
            // A material already copied keeps its index. A new name gets the current size of
            // `materials`, which is the slot that push_back then fills.
            auto [index, added] = materialIndexByName.try_emplace(material->first, uint32_t(materials.size()));
            if (added) {
                materials.push_back(material->second);
            }
            if (list == nullptr) {
                list = &materialsByKeyHash[hash];
            }
            list->push_back(index->second);
        }
    }
    const auto found = materialsByKeyHash.find(hash);
    if (found == materialsByKeyHash.end()) {
        return {};
    }
    return found->second;
}

} // namespace RO64
