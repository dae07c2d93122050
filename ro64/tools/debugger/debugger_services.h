// What the debugger windows reach outside the workload: the texture cache's textures and
// replacement packs, the file dialogs and the framebuffer manager's tile copies. The texture
// and dialog operations sit behind small interfaces, so that the windows can be driven with
// stand-ins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ro64/hle/framebuffers/tile_copy.h"
#include "ro64/hle/state/file_dialog_results.h"
#include "ro64/textures/replacement_database.h"

namespace RO64 {

// The texture cache as the debugger uses it.
class DebuggerTextures {
public:
    // The loaded packs as far as editing cares.
    struct PackState {
        bool singleDirectory = false;  // one folder pack: the only form that can be edited
        uint32_t hashVersion = 0;      // of that folder's database
        std::filesystem::path directory;  // that folder; empty otherwise
    };

    virtual ~DebuggerTextures() = default;

    // The TMEM bytes and sampled size of the texture cached under hash, marked as used in
    // frame. False when the cache does not hold it.
    virtual bool textureTMEM(uint64_t hash, uint64_t frame, std::vector<uint8_t>& tmem, uint32_t& width,
                             uint32_t& height) = 0;
    virtual PackState packState() = 0;
    // The entry for hash of the last loaded pack that has one.
    virtual std::optional<ReplacementMatch> findReplacement(uint64_t hash) = 0;
    virtual bool replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift) = 0;
    virtual bool setReplacementShift(uint64_t hash, ReplacementShift shift) = 0;
    virtual bool setReplacementOperation(uint64_t hash, ReplacementOperation operation) = 0;
};

// The modal file dialogs. Each calls the callback once before it returns, with an empty path
// when the user cancelled.
class DebuggerFileDialogs {
public:
    virtual ~DebuggerFileDialogs() = default;
    virtual void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) = 0;
    virtual void saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) = 0;
};

// Everything a debugger frame needs besides the inspector and the workload. Any pointer may
// be null: the windows then leave out what needs it.
struct DebuggerServices {
    DebuggerTextures* textures = nullptr;
    DebuggerFileDialogs* dialogs = nullptr;
    const std::map<uint64_t, TileCopy>* tileCopies = nullptr;
};

} // namespace RO64
