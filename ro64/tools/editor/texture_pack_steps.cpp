/*
 * Turns the Textures tab's button presses into dialogs and texture cache calls. Dialog results
 * travel through the shared FileDialogResults: one call stores a path or raises a flag there, and
 * a later step consumes it.
 */
#include "ro64/tools/editor/texture_pack_steps.h"

#include <utility>

namespace RO64 {

std::vector<FileDialogFilter> texturePackFilters() { return {FileDialogFilter("RTZ Files", "rtz")}; }

void runTexturePackButtons(const TexturePackPresses& presses, const std::shared_ptr<FileDialogResults>& results,
                           EditorTextures& textures, EditorFileDialogs* dialogs, TextureDumpTarget& dump) {
    if (dialogs != nullptr) {
        if (presses.loadPack) {
            dialogs->openFile(texturePackFilters(), singlePathCallback(results, &FileDialogResults::loadPackPath));
        }
        if (presses.loadDirectory) {
            dialogs->openFolder(singlePathCallback(results, &FileDialogResults::loadDirectoryPath));
        }
    }
    if (presses.toggleDumping) {
        // Stopping needs no dialog and works without the dialog service. Starting only asks for a
        // folder; runSingleLoadStep puts it into effect.
        if (!dump.folder.empty()) {
            dump.folder.clear();
        } else if (dialogs != nullptr) {
            dialogs->openFolder(singlePathCallback(results, &FileDialogResults::dumpDirectoryPath));
        }
    }
    if (presses.removeUnusedEntries) {
        textures.removeUnusedEntries();
    }
    if (presses.unloadTextures) {
        textures.clearReplacements();
    }
    // Only raises the flag; runMultiLoadStep opens the dialogs.
    if (presses.loadPacks) {
        results->loadPacksPending = true;
    }
    if (presses.loadDirectories) {
        results->loadDirectoriesPending = true;
    }
}

void runSingleLoadStep(bool saveDirectoryPressed, FileDialogResults& results, EditorTextures& textures,
                       TextureDumpTarget& dump) {
    // The first match wins, and only its path is emptied. A second waiting path stays for a later
    // frame.
    if (!results.loadPackPath.empty()) {
        // Emptied before the load, so that a load that throws is not repeated in the next frame.
        const std::filesystem::path path = std::exchange(results.loadPackPath, {});
        textures.loadReplacementDirectory(ReplacementDirectory{path, std::string()});
    } else if (!results.loadDirectoryPath.empty()) {
        const std::filesystem::path path = std::exchange(results.loadDirectoryPath, {});
        textures.loadReplacementDirectory(ReplacementDirectory{path, std::string()});
    } else if (saveDirectoryPressed) {
        textures.saveReplacementDatabase();
    } else if (!results.dumpDirectoryPath.empty()) {
        dump.folder = std::exchange(results.dumpDirectoryPath, {});
        if (dump.clearDumpedHashes) {
            dump.clearDumpedHashes();
        }
    }
}

void runMultiLoadStep(const std::shared_ptr<FileDialogResults>& results, EditorTextures& textures,
                      EditorFileDialogs* dialogs) {
    // The flag stays up while dialogs are shown, so each frame opens another. Two picks and a
    // cancel take three frames, and the fourth loads both paths.
    if (results->loadPacksPending) {
        // Without dialogs nothing else would lower the flag, and it would keep the load branch
        // below from being reached.
        if (dialogs == nullptr) {
            results->loadPacksPending = false;
            return;
        }
        dialogs->openFile(texturePackFilters(), multiPathCallback(results, &FileDialogResults::loadPacksPending));
    } else if (results->loadDirectoriesPending) {
        if (dialogs == nullptr) {
            results->loadDirectoriesPending = false;
            return;
        }
        dialogs->openFolder(multiPathCallback(results, &FileDialogResults::loadDirectoriesPending));
    } else if (!results->pendingPaths.empty()) {
        std::vector<ReplacementDirectory> directories;
        directories.reserve(results->pendingPaths.size());
        for (const auto& [shown, path] : results->pendingPaths) {
            directories.push_back(ReplacementDirectory{std::filesystem::path(path), std::string()});
        }
        // Emptied first: a load that throws does not come back every frame.
        results->pendingPaths.clear();
        textures.loadReplacementDirectories(directories);
    }
}

} // namespace RO64
