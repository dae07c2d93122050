/*
 * Keeps a pack's entries with an index by hash, and works out the operation and shift of each
 * match. The index holds positions in textures, so code that removes or reorders entries must call
 * rebuildHashIndex before the next look-up or addReplacement.
 */
#include "ro64/textures/replacement_database.h"

#include "ro64/textures/replacement_text.h"
#include "ro64/textures/wildcard_match.h"

namespace RO64 {

uint32_t ReplacementDatabase::addReplacement(const ReplacementEntry& entry) {
    const uint64_t hash = parseHashText(entry.hashes.ro64);
    // The size before the append is the new entry's position: with 3 entries, a new hash gets 3.
    // For a known hash try_emplace changes nothing and gives the old position.
    const auto [it, added] = hashIndex.try_emplace(hash, uint32_t(textures.size()));
    if (added) textures.push_back(entry);
    else textures[it->second] = entry;
    return it->second;
}

void ReplacementDatabase::rebuildHashIndex() {
    hashIndex.clear();
    // Assignment lets later entries win: if positions 2 and 5 share a hash, it maps to 5.
    for (size_t i = 0; i < textures.size(); ++i)
        if (!textures[i].hashes.ro64.empty()) hashIndex[parseHashText(textures[i].hashes.ro64)] = uint32_t(i);
}

ReplacementEntry ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto it = hashIndex.find(hash);
    return it == hashIndex.end() ? ReplacementEntry{} : textures[it->second];
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) return operation;
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters)
        if (wildcardMatch(relativePath, filter.wildcard)) result = filter.operation;
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) return shift;
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters)
        if (wildcardMatch(relativePath, filter.wildcard)) result = filter.shift;
    return result;
}

void ReplacementDatabase::resolveOperations(ReplacementMatchMap& matches) const {
    // Starts from entryOperation, not the earlier result, so an "auto" entry follows defaults and
    // filters that have changed since.
    for (auto& [hash, match] : matches) match.operation = resolveOperation(match.relativePath, match.entryOperation);
}

void ReplacementDatabase::resolveShifts(ReplacementMatchMap& matches) const {
    for (auto& [hash, match] : matches) match.shift = resolveShift(match.relativePath, match.entryShift);
}

} // namespace RO64
