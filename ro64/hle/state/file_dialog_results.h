// The hand-over between the Game editor's file dialogs and its drawing code: the paths the
// dialogs chose, stored by callbacks that may run on another thread, and the filter rows the
// dialogs show.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RO64 {

struct FileDialogResults {
    std::recursive_mutex mutex;
    // Single paths; empty until a dialog chose one.
    std::filesystem::path loadPackPath;
    std::filesystem::path loadDirectoryPath;
    std::filesystem::path dumpDirectoryPath;
    // Paths of the multi-file dialogs as (wide text to show, UTF-8 path to open).
    std::vector<std::pair<std::wstring, std::string>> pendingPaths;
    // Set while the selection of that multi-file dialog is still arriving.
    bool loadPacksPending = false;
    bool loadDirectoriesPending = false;
};

// What a dialog calls with the chosen path, or with an empty path when it was cancelled.
using FileDialogCallback = std::function<void(const std::filesystem::path& path)>;

// Stores the path into `target` under the record's mutex.
FileDialogCallback singlePathCallback(std::shared_ptr<FileDialogResults> results,
                                      std::filesystem::path FileDialogResults::*target);
// Appends a chosen path to `pendingPaths`; an empty path ends the selection by clearing
// `pendingFlag`. A path whose bytes are not UTF-8 (Linux allows any) is kept, shown with one
// character per byte.
FileDialogCallback multiPathCallback(std::shared_ptr<FileDialogResults> results,
                                     bool FileDialogResults::*pendingFlag);

// One filter row of a file dialog: the name shown and the extensions without dots, separated
// by commas ("dds,png"). Throws win32::Utf8ConversionException for text that is not UTF-8.
struct FileDialogFilter {
    FileDialogFilter(std::string_view name, std::string_view extensions);

    std::wstring name;
    std::wstring extensions;
};

} // namespace RO64
