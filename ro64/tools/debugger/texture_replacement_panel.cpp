/*
 * Draws the replacement controls for one texture hash and carries a chosen image from the file
 * dialog to the texture cache. pressReplace either opens a popup saying why the pack cannot take a
 * replacement or starts the dialog, whose callback leaves path and hash in the shared results
 * record. The panel drawn for that hash then consumes the path, makes it relative to the pack's
 * directory and passes it on.
 */
#include "ro64/tools/debugger/texture_replacement_panel.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include <imgui.h>

namespace RO64 {

namespace {

// Has to be called on every frame with the id given to OpenPopup; it draws nothing while that
// popup is closed.
void messagePopup(const char* id, const char* text, const char* button) {
    if (ImGui::BeginPopupModal(id, nullptr, 0)) {
        ImGui::TextUnformatted(text);
        if (ImGui::Button(button)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

} // namespace

void pressReplace(const TextureReplacementContext& context, uint64_t hash) {
    const DebuggerTextures::PackState pack =
        context.textures != nullptr ? context.textures->packState() : DebuggerTextures::PackState{};
    if (!pack.singleDirectory) {
        ImGui::OpenPopup(context.directoryOnlyPopup);
    } else if (pack.hashVersion < 5) {
        ImGui::OpenPopup(context.outdatedPopup);
    } else if (context.dialogs != nullptr) {
        // The callback holds its own shared pointer, so the record outlives the inspector if need
        // be.
        std::shared_ptr<DebuggerInspector::FileDialogResults> results = context.inspector->fileDialogResults;
        context.dialogs->openFile({FileDialogFilter("Image Files", "dds,png")},
                                  [results, hash](const std::filesystem::path& path) {
                                      std::lock_guard lock(results->mutex);
                                      results->textureReplacePath = path;
                                      results->textureReplaceHash = hash;
                                  });
    }
}

std::string replacementRelativePath(const std::filesystem::path& image, const std::filesystem::path& directory) {
    const std::filesystem::path relative = image.lexically_relative(directory);
    // For the directory /packs/a, /packs/a/wood/x.png gives wood/x.png, while /packs/b/x.png gives
    // ../b/x.png and is refused. An empty result means that no relative form exists, as with
    // different roots.
    if (relative.empty() || *relative.begin() == "..") {
        return {};
    }
    // The generic form uses forward slashes on every platform.
    return relative.generic_string();
}

void inspectTextureReplacement(const TextureReplacementContext& context, uint64_t hash, ReplacementShift shift) {
    DebuggerInspector& inspector = *context.inspector;
    std::shared_ptr<DebuggerInspector::FileDialogResults> results = inspector.fileDialogResults;
    const DebuggerTextures::PackState pack =
        context.textures != nullptr ? context.textures->packState() : DebuggerTextures::PackState{};

    // Sixteen hex digits and the terminator. Leading zeros are kept, so the copied text has a
    // fixed width.
    char hashText[17];
    std::snprintf(hashText, sizeof(hashText), "%016" PRIx64, hash);
    ImGui::Text("Hash: 0x%s", hashText);
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        pressReplace(context, hash);
    }
    // Many panels can share the record, so the hash picks the one that takes the choice. An empty
    // path means that nothing is waiting.
    if (!results->textureReplacePath.empty() && results->textureReplaceHash == hash) {
        const std::string relative = replacementRelativePath(results->textureReplacePath, pack.directory);
        if (!relative.empty() && context.textures != nullptr) {
            context.textures->replaceTexture(hash, relative, shift);
        } else {
            ImGui::OpenPopup(context.errorPopup);
        }
        // Cleared on success and on error alike; otherwise the same choice would be handled again
        // on the next frame.
        results->textureReplacePath.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(hashText);
    }

    // The popups are drawn before the early return below, so they also appear for a texture
    // without a replacement entry.
    messagePopup(context.errorPopup, "The texture must be relative to the current texture pack's directory.",
                 "Close##replaceError");
    messagePopup(context.outdatedPopup,
                 "The texture database must be upgraded before being able to do manual replacements (use the "
                 "texture hasher tool).",
                 "Close##replaceOutdated");
    messagePopup(context.directoryOnlyPopup,
                 "Textures can only be replaced when loading a texture pack as a single directory.",
                 "Close##replaceDirectoryOnly");

    const std::optional<ReplacementMatch> match =
        context.textures != nullptr ? context.textures->findReplacement(hash) : std::nullopt;
    if (!match.has_value()) {
        return;
    }
    ImGui::BeginDisabled(!pack.singleDirectory);
    ImGui::Text("Replacement: %s", match->relativePath.c_str());
    // The combo index is cast to and from ReplacementShift, so the names must stay in the order of
    // its values; the operation names below depend on ReplacementOperation in the same way.
    static const char* const shiftNames[] = {"None", "Half", "Auto"};
    int shiftValue = int(match->entryShift);
    if (ImGui::Combo("Shift", &shiftValue, shiftNames, IM_ARRAYSIZE(shiftNames)) &&
        shiftValue != int(match->entryShift)) {
        // textures cannot be null here, since a match only comes from it.
        context.textures->setReplacementShift(hash, ReplacementShift(shiftValue));
    }
    static const char* const operationNames[] = {"Preload", "Stream", "Stall", "Auto"};
    int operationValue = int(match->entryOperation);
    if (ImGui::Combo("Operation", &operationValue, operationNames, IM_ARRAYSIZE(operationNames)) &&
        operationValue != int(match->entryOperation)) {
        context.textures->setReplacementOperation(hash, ReplacementOperation(operationValue));
    }
    ImGui::EndDisabled();
    if (!pack.singleDirectory) {
        ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

} // namespace RO64
