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

struct MatchCandidate {
    IndexPair pair;
    float score = 0.0f;
};

struct MatchingScratch {
    std::vector<InterpolationFlags> flags;
    std::vector<uint8_t> refilled;
    std::vector<MatchCandidate> groupCandidates;
    std::vector<bool> usedCurrentGroups;
    std::vector<bool> usedPreviousGroups;
    std::vector<DrawKeyEntry> currentKeys;
    std::vector<DrawKeyEntry> previousKeys;
    std::vector<IndexPair> worldPairs;
    std::vector<IndexPair> tilePairs;
    std::vector<IndexPair> lookAtPairs;
    std::vector<MatchCandidate> worldCandidates;
    std::vector<BufferUploader::Upload> deltaUploads;
};

// The calling thread's set.
MatchingScratch& matchingScratch();

// Best score first; equal scores keep the order of their pairs, which is the order in which
// the candidates were listed. A score that is not a number counts as the worst.
void sortCandidates(std::vector<MatchCandidate>& candidates);

// Sorted, each pair once.
void sortUnique(std::vector<IndexPair>& pairs);

} // namespace RO64
