/*
 * Turns a pack's database into a map from texture hash to image file. The files are walked once to
 * build a table of automatic keys, then the entries are taken in order: one without a path finds
 * its file by key, one with a path tries the known extensions. Both ways end in recordMatch, which
 * settles operation and shift and collects the images to preload. Among entries the first match of
 * a hash wins, but among files sharing a key the last one does.
 */
#include "ro64/textures/replacement_path_resolution.h"

#include <algorithm>
#include <unordered_map>

#include "ro64/textures/replacement_text.h"

namespace RO64 {

namespace {

// Only A to Z change, whatever the locale, so the bytes of UTF-8 names pass through intact.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return text;
}

void recordMatch(const ReplacementDatabase& database, const ReplacementEntry& entry, int32_t fileSystemIndex,
                 uint64_t hash, const std::string& relativePath, ReplacementMatchMap& resolved,
                 std::unordered_set<std::string>& requestedPaths) {
    // Tested before anything is recorded, so the image of a losing duplicate is not requested for
    // preloading either.
    if (resolved.contains(hash)) {
        return; // the first entry of a hash that resolves wins
    }
    ReplacementMatch match;
    match.fileSystemIndex = fileSystemIndex;
    match.hash = hash;
    match.relativePath = relativePath;
    match.entryOperation = entry.operation;
    match.operation = database.resolveOperation(relativePath, entry.operation);
    match.entryShift = entry.shift;
    match.shift = database.resolveShift(relativePath, entry.shift);
    if (match.operation == ReplacementOperation::Preload) {
        // A set, so an image shared by several hashes is requested once.
        requestedPaths.insert(relativePath);
    }
    resolved.emplace(hash, std::move(match));
}

} // namespace

// The folder plays no part in the key, so a file may lie anywhere in the pack. On false the key is
// left as it was.
bool automaticPathKey(const std::string& relativePath, ReplacementAutoPath autoPath, std::string& key) {
    const std::string path = normalizeSeparators(relativePath);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t lastDot = name.rfind('.');
    if (lastDot == std::string::npos || lastDot == 0) {
        return false; // no extension, or a name such as ".png" whose only dot leads it
    }
    const std::string extension = lowerCase(name.substr(lastDot));
    if (extension != ".dds" && extension != ".png") {
        return false;
    }
    if (autoPath == ReplacementAutoPath::Rice) {
        // The key runs from the first '#' to the last '_': "GAME#12AB34CD#0#2_all.png" gives
        // "12ab34cd#0#2". A name whose last '_' comes before the '#' is refused.
        const size_t hashMark = name.find('#');
        const size_t underscore = name.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || hashMark >= underscore) {
            return false;
        }
        key = lowerCase(name.substr(hashMark + 1, underscore - hashMark - 1));
        return true;
    }
    // Cut at the first dot, though the extension was taken from the last: "12AB.old.png" gives
    // "12ab".
    key = lowerCase(name.substr(0, name.find('.')));
    return true;
}

void resolveReplacementPaths(const ReplacementDatabase& database, const FileSystem& fileSystem,
                             int32_t fileSystemIndex, ReplacementMatchMap& resolved,
                             std::unordered_set<std::string>& requestedPaths) {
    const ReplacementAutoPath autoPath = database.configuration.autoPath;
    std::unordered_map<std::string, std::string> autoPathMap; // key -> relative path; a later file wins
    std::string key;
    for (auto file = fileSystem.begin(); file != fileSystem.end(); ++file) {
        if (automaticPathKey(*file, autoPath, key)) {
            autoPathMap[key] = normalizeSeparators(*file);
        }
    }

    for (const ReplacementEntry& entry : database.textures) {
        if (entry.path.empty()) {
            // The entry's text is compared as written while the keys are in lower case, so it
            // matches only in lower case. Whichever hash finds the file, the match is recorded
            // under the ro64 one.
            const std::string& entryKey = autoPath == ReplacementAutoPath::Rice ? entry.hashes.rice : entry.hashes.ro64;
            const auto found = autoPathMap.find(entryKey);
            if (found != autoPathMap.end()) {
                recordMatch(database, entry, fileSystemIndex, parseHashText(entry.hashes.ro64), found->second,
                            resolved, requestedPaths);
            }
            continue;
        }
        const uint64_t hash = parseHashText(entry.hashes.ro64);
        if (resolved.contains(hash)) {
            continue; // spares the look-ups: the first match of a hash stays
        }
        const std::string base = removeKnownExtension(normalizeSeparators(entry.path));
        // With both kinds present the .dds is taken and the loop ends; if its canonical path comes
        // back empty, the .png is still tried.
        for (const char* extension : {".dds", ".png"}) {
            // exists() first: most entries have no file of one of the two kinds, and a
            // missing one then costs a single look-up.
            const std::string path = base + extension;
            if (!fileSystem.exists(path)) {
                continue;
            }
            const std::string canonical = fileSystem.makeCanonical(path);
            if (!canonical.empty()) {
                // The canonical spelling is recorded in place of the entry's, since images are
                // later looked up by this exact path.
                recordMatch(database, entry, fileSystemIndex, hash, normalizeSeparators(canonical), resolved,
                            requestedPaths);
                break;
            }
        }
    }
}

} // namespace RO64
