// The ready marker: a small text file beside the installed game module that names the
// program version, interface version and ROM digest it was built for.
#pragma once

#include "gamemodule/build_paths.h"

namespace gamemodule {

// The marker's text: "runtime=<version>\napi=<interface version>\nrom_sha256=<digest>\n".
std::string ready_marker_text();

// Writes the marker at paths.ready_marker, replacing an older one. False when it could not
// be written completely.
bool write_ready_marker(const BuildPaths& paths);

}  // namespace gamemodule
