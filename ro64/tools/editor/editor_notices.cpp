/*
 * Chooses the editor's notes and warnings from the current settings, without drawing anything
 * itself.
 */
#include "ro64/tools/editor/editor_notices.h"

namespace RO64 {

const char* graphicsAPINotice(UserConfiguration::GraphicsAPI chosen, UserConfiguration::GraphicsAPI inUse) {
    // Tested first, so this note takes precedence over the restart note.
    if (chosen == UserConfiguration::GraphicsAPI::Metal) {
        return UnavailableAPINotice;
    }
    // Two different settings that resolve to the same API need no restart.
    if (resolveGraphicsAPI(chosen) != resolveGraphicsAPI(inUse)) {
        return RestartNotice;
    }
    return nullptr;
}

bool colorFormatNeedsRestart(UserConfiguration::InternalColorFormat current, int32_t& initialColorFormat) {
    // The first call records the current format and so returns false; later calls compare with
    // that record.
    if (initialColorFormat == 3) {
        initialColorFormat = int32_t(current);
    }
    return int32_t(current) != initialColorFormat;
}

std::vector<std::string> texturePathLines(const std::vector<ReplacementDirectory>& directories) {
    std::vector<std::string> lines;
    lines.reserve(directories.size());
    for (const ReplacementDirectory& directory : directories) {
        const std::u8string path = directory.path.u8string();
        // u8string holds char8_t, which does not convert to std::string, so the bytes are copied
        // one by one, unchanged.
        lines.push_back("Texture replacement path: " + std::string(path.begin(), path.end()));
    }
    return lines;
}

std::vector<const char*> defaultOperationWarnings(ReplacementOperation operation) {
    if (operation == ReplacementOperation::Stream) {
        return {};
    }
    return {"Operation modes other than 'Stream' are not good for performance.",
            "Only set this if you know what you're doing!"};
}

} // namespace RO64
