// The ready marker: a small text file beside the installed game module that names the
// program version, interface version and ROM digest it was built for.
#pragma once

#include "gamemodule/build_paths.h"

namespace gamemodule {

// The marker's text: "runtime=<version>\napi=<interface version>\nrom_sha256=<digest>\n".
std::string ready_marker_text();

// True when the marker at paths.ready_marker holds this program's text and the module file
// is there: a build of this program and ROM installed the module.
bool ready_marker_current(const BuildPaths& paths);

// Writes the marker at paths.ready_marker, replacing an older one. False when it could not
// be written completely.
bool write_ready_marker(const BuildPaths& paths);

}  // namespace gamemodule
