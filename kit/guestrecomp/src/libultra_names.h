// The console OS library (libultra) routines that the program replaces. The game's own copies
// are never translated: a call to a routine the program exports becomes a call of the export
// `<name>_recomp`; the library's internals have no export and must not be called from game code.
#pragma once

#include <string>

namespace guestrecomp {

enum class LibultraKind { None, Shim, Internal };

LibultraKind libultra_kind(const std::string& name);

}  // namespace guestrecomp
