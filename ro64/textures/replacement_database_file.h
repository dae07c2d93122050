// Saving a folder pack's replacement database so that the folder always holds a whole
// "ro64.json", whatever moment a crash or a full disk strikes.
#pragma once

#include <filesystem>

#include "ro64/textures/replacement_database.h"

namespace RO64 {

// Writes the database's text to "ro64.json.new" in folder and flushes it to the disk; makes
// "ro64.json.old" a hard link to the current "ro64.json" (a copy where the file system has
// no hard links); then renames the new file over "ro64.json", one atomic step. A save where
// no "ro64.json" exists yet makes no "ro64.json.old". False, with one line on standard
// error, when the text cannot be made ("JSON writing error: ...") or a file step fails (the
// system's text); the folder then holds the state reached so far, and "ro64.json" is never
// missing or partly written. A "ro64.json.new" that a pack brings is replaced, never
// written through.
bool saveReplacementDatabaseFile(const std::filesystem::path& folder, const ReplacementDatabase& database);

} // namespace RO64
