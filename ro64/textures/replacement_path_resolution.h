// Each entry of a pack's database resolved to an image file of the pack: by the entry's
// path (".dds" before ".png") or by the automatic key that the pack's file names give.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "ro64/textures/file_system.h"
#include "ro64/textures/replacement_database.h"

namespace RO64 {

// The automatic key of a pack file's path, or false when it gives none: only ".dds" and
// ".png" files (the extension compared without regard to case; a name whose only '.' is its
// first byte has none) give one. With autoPath "ro64" the key is the file name up to its
// first '.'; with "rice" the bytes between the name's first '#' and its last '_'. Lower case.
bool automaticPathKey(const std::string& relativePath, ReplacementAutoPath autoPath, std::string& key);

// Fills resolved with one match per hash: the first entry of a hash whose image exists
// wins, its operation and shift resolved through the defaults and filters against the
// image's path. Paths of matches that resolve to "preload" go into requestedPaths. Lists the
// pack once; an error of the listing (a folder that cannot be read) raises the file
// system's exception, and what was filled so far is then of no use.
void resolveReplacementPaths(const ReplacementDatabase& database, const FileSystem& fileSystem,
                             int32_t fileSystemIndex, ReplacementMatchMap& resolved,
                             std::unordered_set<std::string>& requestedPaths);

} // namespace RO64
