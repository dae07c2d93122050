// The editing state of one preset library's window: its popup titles, the selected, renamed
// and new preset names, whether the library changed since it was saved, and where its file
// dialogs hand over their paths.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace RO64 {

template <typename Preset, typename Library> struct PresetLibraryInspector {
    // Written by the file dialogs' callbacks, which may run on another thread.
    struct FileDialogResults {
        std::recursive_mutex mutex;
        std::filesystem::path loadPath;
        std::filesystem::path savePath;
    };

    static constexpr size_t NameCapacity = 256;

    std::string newPresetPopup = "New preset name";
    std::string deletePresetPopup = "Delete preset";
    std::string selectedPresetName;
    std::string renamedPresetName;
    char newPresetName[NameCapacity] = {};  // the text field's buffer
    bool modified = false;
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
};

} // namespace RO64
