// The texts the Game editor shows under its controls: the platform and restart notes of the
// configuration, the replacement paths and the warnings of the default replacement operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ro64/common/config/user_configuration.h"
#include "ro64/textures/replacement_database.h"
#include "ro64/textures/replacement_directory.h"

namespace RO64 {

inline constexpr const char* RestartNotice = "You must restart the application for this change to be applied.";
inline constexpr const char* UnavailableAPINotice = "This API is not available on this platform!";

// Null when the chosen API is the one in use (each resolved as at start-up).
const char* graphicsAPINotice(UserConfiguration::GraphicsAPI chosen, UserConfiguration::GraphicsAPI inUse);
// Takes the current colour format as the initial one while that is 3 (not yet seen); true
// while the current one differs from it.
bool colorFormatNeedsRestart(UserConfiguration::InternalColorFormat current, int32_t& initialColorFormat);
// "Texture replacement path: ..." for each loaded pack, in load order, in UTF-8.
std::vector<std::string> texturePathLines(const std::vector<ReplacementDirectory>& directories);
// The two warnings for every default operation but Stream.
std::vector<const char*> defaultOperationWarnings(ReplacementOperation operation);

} // namespace RO64
