// The panel shown wherever the debugger shows a texture: its hash, replacing it by an image
// of the loaded folder pack, copying the hash, and the current replacement entry with its
// shift and operation, editable when the pack is a single folder.
#pragma once

#include <cstdint>

#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/textures/replacement_database.h"
#include "ro64/tools/debugger/debugger_services.h"

namespace RO64 {

struct TextureReplacementContext {
    DebuggerTextures* textures = nullptr;
    const char* directoryOnlyPopup = "Replace directory only";
    const char* outdatedPopup = "Replace outdated";
    DebuggerInspector* inspector = nullptr;
    const char* errorPopup = "Replace error";
    DebuggerFileDialogs* dialogs = nullptr;
};

// The relative form of an image path under the pack's folder, worked out on the text alone;
// empty when the image is not inside the folder (the texture cache takes no other).
std::string replacementRelativePath(const std::filesystem::path& image, const std::filesystem::path& directory);

// What the "Replace" button does: a popup when the loaded packs cannot take a replacement,
// else the image dialog, whose choice the panel of the same hash takes in. Opens popups under
// the current ID stack, where the panel draws them.
void pressReplace(const TextureReplacementContext& context, uint64_t hash);

// Draws the panel for texture hash; shift is what a new entry made here gets. The caller holds
// the inspector's dialog-results mutex, inside an ImGui frame.
void inspectTextureReplacement(const TextureReplacementContext& context, uint64_t hash, ReplacementShift shift);

} // namespace RO64
