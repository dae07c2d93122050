// The Textures tab's actions after its buttons were drawn: at most one single load (or a save,
// or the start of texture dumps) per frame, and the multi-pack and multi-folder loads, which
// collect paths through one modal dialog per frame until the user cancels and then load them
// all at once. The caller holds the dialog results' mutex.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "ro64/hle/state/file_dialog_results.h"
#include "ro64/tools/editor/game_editor_services.h"

namespace RO64 {

// The Textures tab's buttons pressed in this frame.
struct TexturePackPresses {
    bool loadPack = false;
    bool loadDirectory = false;
    bool saveDirectory = false;
    bool toggleDumping = false;  // "Start dumping textures" or "Stop dumping textures"
    bool removeUnusedEntries = false;
    bool unloadTextures = false;
    bool loadPacks = false;
    bool loadDirectories = false;
};

// Where texture dumps go: an empty folder means none.
struct TextureDumpTarget {
    std::filesystem::path& folder;
    // Forgets which textures were dumped, so that a new folder receives every texture again.
    std::function<void()> clearDumpedHashes;
};

// The dialog filter of texture packs.
std::vector<FileDialogFilter> texturePackFilters();

// The buttons' own actions: the single-path dialogs, stopping dumps, removing unused entries,
// unloading, and raising the multi-load flags.
void runTexturePackButtons(const TexturePackPresses& presses, const std::shared_ptr<FileDialogResults>& results,
                           EditorTextures& textures, EditorFileDialogs* dialogs, TextureDumpTarget& dump);
// Exactly one of: load the chosen pack, load the chosen folder, save the database, start dumping
// into the chosen folder.
void runSingleLoadStep(bool saveDirectoryPressed, FileDialogResults& results, EditorTextures& textures,
                       TextureDumpTarget& dump);
// Exactly one of: the next pack dialog, the next folder dialog, the load of every collected
// path.
void runMultiLoadStep(const std::shared_ptr<FileDialogResults>& results, EditorTextures& textures,
                      EditorFileDialogs* dialogs);

} // namespace RO64
