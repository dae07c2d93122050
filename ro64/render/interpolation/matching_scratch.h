// The containers that workload matching fills and empties on every call, one set per thread,
// so that their storage is kept from one workload to the next.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/render/interpolation/workload_matching.h"

namespace RO64 {

struct IndexPair {
    uint32_t current = 0;
    uint32_t previous = 0;

    auto operator<=>(const IndexPair&) const = default;
};

// `order` is set by sortCandidates: the score's bits made to sort as unsigned integers, then
// the candidate's position in the list.
struct MatchCandidate {
    IndexPair pair;
    float score = 0.0f;
    uint64_t order = 0;
};

struct MatchingScratch {
    std::vector<InterpolationFlags> flags;
    std::vector<uint8_t> refilled;
    std::vector<MatchCandidate> groupCandidates;
    std::vector<bool> usedCurrentGroups;
    std::vector<bool> usedPreviousGroups;
    std::vector<DrawKeyEntry> currentKeys;
    std::vector<DrawKeyEntry> previousKeys;
    // (current << 32) | previous, so that they sort as integers.
    std::vector<uint64_t> worldPairs;
    std::vector<uint64_t> tilePairs;
    std::vector<uint64_t> lookAtPairs;
    std::vector<MatchCandidate> worldCandidates;
    std::vector<BufferUploader::Upload> deltaUploads;
};

// The calling thread's set.
MatchingScratch& matchingScratch();

// Best score first; equal scores keep the order of their pairs, which is the order in which
// the candidates were listed. A score that is not a number counts as the worst.
void sortCandidates(std::vector<MatchCandidate>& candidates);

inline uint64_t packPair(uint32_t current, uint32_t previous) { return uint64_t(current) << 32 | previous; }
inline IndexPair unpackPair(uint64_t pair) { return {uint32_t(pair >> 32), uint32_t(pair)}; }

// Sorted by current, then previous index, each pair once.
void sortUnique(std::vector<uint64_t>& pairs);

} // namespace RO64
