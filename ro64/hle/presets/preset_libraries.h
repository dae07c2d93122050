// The State's four preset libraries, keyed by preset name in name order, with the draw-call
// library's memo of which materials match each draw-call key; and the state of a library
// editor window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ro64/hle/presets/preset_records.h"

namespace RO64 {

using PresetLightsLibrary = std::map<std::string, PresetLights>;
using PresetMaterialLibrary = std::map<std::string, PresetMaterial>;
using PresetSceneLibrary = std::map<std::string, PresetScene>;

struct PresetDrawCallLibrary {
    std::map<std::string, PresetDrawCall> presets;
    // Copies of the material presets that matched, by material index; never removed.
    std::vector<PresetMaterial> materials;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    std::unordered_multimap<uint64_t, uint32_t> materialsByKeyHash;
    std::unordered_map<uint64_t, bool> keyHashSeen;
};

// The editing state of one library's window.
template <typename Preset, typename Library> struct PresetLibraryInspector {
    struct FileDialogResults {
        std::recursive_mutex mutex;
        std::filesystem::path loadPath;
        std::filesystem::path savePath;
    };

    std::string newPresetPopup = "New preset name";
    std::string deletePresetPopup = "Delete preset";
    std::string selectedPresetName;
    std::string renamedPresetName;
    std::string newPresetName;
    bool modified = false;
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
};

} // namespace RO64
