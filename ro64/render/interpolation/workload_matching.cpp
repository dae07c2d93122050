// The frame of workload matching: per workload, the refill of its record and the pairing of
// transforms by id; then the draw groups of both kinds; then the delta uploads.
#include "ro64/render/interpolation/workload_matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ro64/common/math/matrix_interpolation.h"
#include "ro64/render/interpolation/matching_scratch.h"
#include "ro64/render/interpolation/transform_group_lookup.h"

namespace RO64 {

namespace {

// Transforms whose group has this id go into neither of the lists that `buildTransformIdMap`
// fills, so they are not paired by id.
constexpr uint32_t NoIdentity = 0xFFFFFFFF;

// As many fresh records as the workload has transforms, tiles and look-at entries, and as
// many free flags as the previous workload has.
void refill(WorkloadInterpolation& record, const Workload& workload, const Workload& previous) {
    const DrawData& data = workload.drawData;
    const DrawData& previousData = previous.drawData;
    // `assign` overwrites the elements already there, so no match from an earlier use of this ring
    // slot survives, while the vectors keep their storage.
    record.viewRecords.assign(data.viewTransforms.size(), InterpolatedTransform());
    record.worldRecords.assign(data.worldTransforms.size(), InterpolatedTransform());
    record.tileRecords.assign(data.rdpTiles.size(), TileInterpolation());
    record.lookAtRecords.assign(data.lookAtRecords.size(), LookAtInterpolation());
    // These are indexed by the previous workload's transforms, tiles and look-at entries, so they
    // take their sizes from it and not from the current workload.
    record.usedPrevWorldTransforms.assign(previousData.worldTransforms.size(), false);
    record.usedPrevTiles.assign(previousData.rdpTiles.size(), false);
    record.usedPrevLookAts.assign(previousData.lookAtRecords.size(), false);
}

// Flags are only ever switched on here, so a change found by one pairing is not lost to a later
// one that found none.
void addFlags(InterpolationFlags& into, const InterpolationFlags& flags) {
    into.positionsChanged = into.positionsChanged || flags.positionsChanged;
    into.texcoordsChanged = into.texcoordsChanged || flags.texcoordsChanged;
}

// Walks both id lists in ascending id; a repeated id pairs its k-th transform of one
// workload with its k-th of the other.
void matchByIds(Workload& workload, const Workload& previous, WorkloadInterpolation& record,
                const WorkloadInterpolation* previousRecord, InterpolationFlags& flags) {
    // Both lists must be sorted by id, since the side with the smaller id is the one that
    // advances. With current ids 3, 3, 7 and previous ids 3, 5, 7, the first 3 pairs, the second 3
    // and then the 5 are passed over, and the 7s pair.
    const auto& ids = workload.transformIdMap;
    const auto& previousIds = previous.transformIdMap;
    size_t i = 0;
    size_t j = 0;
    while (i < ids.size() && j < previousIds.size()) {
        if (ids[i].first < previousIds[j].first) {
            i++;
        } else if (previousIds[j].first < ids[i].first) {
            j++;
        } else {
            FrameInterpolation::matchWorldTransform(workload, previous, record, previousRecord, ids[i].second,
                                                    previousIds[j].second, flags);
            i++;
            j++;
        }
    }
}

// Hands out entries left from earlier calls before growing the list. The reference holds only
// until the next call, which may move the entries.
BufferUploader::Upload& nextUpload(std::vector<BufferUploader::Upload>& uploads, size_t& count) {
    if (uploads.size() <= count) {
        uploads.resize(count + 1);
    }
    return uploads[count++];
}

// Writes the begin and the formats too, because the entry may still describe an earlier upload. It
// points into the workload's own delta vector, which has to stay unchanged until the copy is done.
void setDeltaUpload(BufferUploader::Upload& upload, const std::vector<float>& deltas, BufferPair& target) {
    upload.data = deltas.data();
    upload.begin = 0;
    upload.end = deltas.size();
    upload.stride = sizeof(float);
    upload.bufferFlags = rhi::RenderBufferFlag::FORMATTED;
    upload.formats.assign(1, rhi::RenderFormat::R32_FLOAT);
    upload.target = &target;
}

// One submission of the deltas of every workload whose vertex animation changed. False
// when there were none.
bool uploadDeltas(std::span<Workload> workloads, const std::vector<InterpolationFlags>& flags, RenderWorker* worker,
                  BufferUploader* uploader, std::vector<BufferUploader::Upload>& uploads) {
    size_t count = 0;
    // The flags are indexed by workload slot, so slot `w` of both spans describes the same
    // workload.
    for (size_t w = 0; w < flags.size(); ++w) {
        DrawData& data = workloads[w].drawData;
        if (flags[w].positionsChanged) {
            setDeltaUpload(nextUpload(uploads, count), data.positionDeltas,
                           workloads[w].drawBuffers[uint32_t(DrawRange::PositionDeltas)]);
        }
        if (flags[w].texcoordsChanged) {
            setDeltaUpload(nextUpload(uploads, count), data.texcoordDeltas,
                           workloads[w].drawBuffers[uint32_t(DrawRange::TexcoordDeltas)]);
        }
    }
    // Returns before the uploader is used, so a call without changed deltas does not need one.
    if (count == 0) {
        return false;
    }
    // Cuts off entries left from an earlier call that had more uploads; they would otherwise be
    // submitted again with their old pointers.
    uploads.resize(count);
    uploader->submit(worker, uploads);
    return true;
}

// Lower is closer: the score adds the differences of the projection and view matrices. A transform
// index out of range scores infinity, which puts the pair last but does not exclude it, so two
// such groups are still paired if both remain free.
float groupScore(std::span<const Workload> workloads, const DrawGroupMember& a, const DrawGroupMember& b) {
    const DrawData& dataA = workloads[a.workloadIndex].drawData;
    const DrawData& dataB = workloads[b.workloadIndex].drawData;
    const uint32_t ta = memberProjection(workloads, a).transformIndex;
    const uint32_t tb = memberProjection(workloads, b).transformIndex;
    if (ta >= dataA.viewTransforms.size() || ta >= dataA.projTransforms.size() || tb >= dataB.viewTransforms.size() ||
        tb >= dataB.projTransforms.size()) {
        return INFINITY;
    }
    return matrixDifference(dataA.projTransforms[ta], dataB.projTransforms[tb]) +
           matrixDifference(dataA.viewTransforms[ta], dataB.viewTransforms[tb]);
}

} // namespace

MatchingScratch& matchingScratch() {
    // Everything on one thread shares this object, so a function called while a caller is using
    // one of its containers must leave that container alone.
    thread_local MatchingScratch scratch;
    return scratch;
}

void sortCandidates(std::vector<MatchCandidate>& candidates) {
    for (size_t i = 0; i < candidates.size(); ++i) {
        float score = candidates[i].score;
        // A NaN compares false with everything and would give no usable order, so it is ranked
        // with infinity.
        if (std::isnan(score)) {
            score = INFINITY;
        } else if (score == 0.0f) {
            // Both zeros compare equal but differ in their sign bit. Left alone, -0.0 would map to
            // 0x7FFFFFFF and sort ahead of +0.0 at 0x80000000, instead of tying with it.
            score = 0.0f;  // no negative zero
        }
        uint32_t bits;
        std::memcpy(&bits, &score, sizeof(bits));
        // Negative floats sort backwards as integers, and below the positive ones.
        bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        // The score fills the high half and the list position the low half, so no two keys are
        // equal and the result is repeatable although `std::sort` is not stable. Scores 2.0, 1.0,
        // 1.0 give high halves 0xC0000000, 0xBF800000, 0xBF800000, and the positions come out as
        // 1, 2, 0.
        candidates[i].order = uint64_t(bits) << 32 | uint64_t(i);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const MatchCandidate& a, const MatchCandidate& b) { return a.order < b.order; });
}

void sortUnique(std::vector<uint64_t>& pairs) {
    // `std::unique` drops only neighbouring duplicates, so the sort has to come first.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

const WorkloadInterpolation* WorkloadMatchState::previousRecord(uint32_t previousWorkload) const {
    // Groups that were not matched themselves have no earlier motion to continue, so callers get
    // null, as they do for an index out of range or a record that was never filled.
    if (!previous.matched || previousWorkload >= previous.interpolations.size()) {
        return nullptr;
    }
    const WorkloadInterpolation& record = previous.interpolations[previousWorkload];
    return record.valid ? &record : nullptr;
}

namespace FrameInterpolation {

void buildTransformIdMap(Workload& workload) {
    const DrawData& data = workload.drawData;
    // The lists belong to the workload's ring slot and may still hold entries of its earlier
    // contents.
    workload.transformIdMap.clear();
    workload.zeroIdTransforms.clear();
    for (uint32_t t = 0; t < data.worldTransforms.size(); ++t) {
        const TransformGroup& group = worldTransformGroup(data, t);
        if (group.id == NoIdentity) {
            continue;
        }
        // Id 0 goes to a list of its own, whose records `matchWorkloads` resets. Other ids enter
        // the map only with ordering 0; with another ordering the transform is in neither list and
        // `matchByIds` does not see it.
        if (group.id == 0) {
            workload.zeroIdTransforms.push_back(t);
        } else if (group.ordering == 0) {
            workload.transformIdMap.emplace_back(group.id, t);
        }
    }
    // Transforms were listed in ascending order, so this keeps a repeated id's in theirs.
    std::sort(workload.transformIdMap.begin(), workload.transformIdMap.end());
}

// Scores every pairing of non-empty groups by their first members, then takes the best pairs
// first, each group at most once. With scores A-X 1, A-Y 2, B-X 0.5 and B-Y 9, B-X is taken first,
// A-X is passed over because X is used, A-Y is taken, and B-Y is passed over. When the lists
// differ in length, the surplus groups stay unpaired.
void matchDrawGroups(WorkloadMatchState& state, const std::vector<DrawGroup>& currentList,
                     const std::vector<DrawGroup>& previousList) {
    MatchingScratch& scratch = matchingScratch();
    std::vector<MatchCandidate>& candidates = scratch.groupCandidates;
    candidates.clear();
    for (uint32_t i = 0; i < currentList.size(); ++i) {
        for (uint32_t j = 0; j < previousList.size(); ++j) {
            if (!currentList[i].empty() && !previousList[j].empty()) {
                candidates.push_back({{i, j}, groupScore(state.workloads, currentList[i][0], previousList[j][0])});
            }
        }
    }
    sortCandidates(candidates);
    scratch.usedCurrentGroups.assign(currentList.size(), false);
    scratch.usedPreviousGroups.assign(previousList.size(), false);
    for (const MatchCandidate& candidate : candidates) {
        const IndexPair pair = candidate.pair;
        if (scratch.usedCurrentGroups[pair.current] || scratch.usedPreviousGroups[pair.previous]) {
            continue;
        }
        // The loop is still walking the scratch candidate list during this call, so
        // `matchDrawGroupPair` must not change that list.
        matchDrawGroupPair(state, currentList[pair.current], previousList[pair.previous]);
        scratch.usedCurrentGroups[pair.current] = true;
        scratch.usedPreviousGroups[pair.previous] = true;
    }
}

MatchResults matchWorkloads(WorkloadDrawGroups& current, RenderWorker* worker, std::span<Workload> workloads,
                                    const WorkloadDrawGroups& previous, BufferUploader* uploader) {
    MatchingScratch& scratch = matchingScratch();
    // The scratch keeps the last call's values, so both lists are cleared to one entry per
    // workload slot.
    scratch.flags.assign(workloads.size(), InterpolationFlags());
    scratch.refilled.assign(workloads.size(), 0);
    WorkloadMatchState state{current, previous, workloads, scratch.flags, scratch.refilled};
    // Set even when no workload finds a partner below.
    current.matched = true;

    // Workloads are paired by their position in the two lists; those past the end of the shorter
    // list have no partner and are passed over.
    const size_t listed = std::min(current.workloadIndices.size(), previous.workloadIndices.size());
    for (size_t i = 0; i < listed; ++i) {
        const uint32_t w = current.workloadIndices[i];
        const uint32_t pw = previous.workloadIndices[i];
        if (w >= workloads.size() || pw >= workloads.size() || w >= current.interpolations.size()) {
            continue;
        }
        WorkloadInterpolation& record = current.interpolations[w];
        record.prevWorkloadIndex = pw;
        record.valid = true;
        refill(record, workloads[w], workloads[pw]);
        // Notes that the record was filled in this call, which its valid flag cannot tell because
        // that may date from an earlier one.
        scratch.refilled[w] = 1;
        // Must precede `matchByIds`, which walks the map built here. Only the current workload's
        // map is rebuilt; the previous workload's is read as it stands.
        buildTransformIdMap(workloads[w]);
        InterpolationFlags flags;
        matchByIds(workloads[w], workloads[pw], record, state.previousRecord(pw), flags);
        addFlags(scratch.flags[w], flags);
        // Never interpolated.
        for (uint32_t t : workloads[w].zeroIdTransforms) {
            // The index is in range because `refill` sized the records by the same world
            // transforms that the list was built from.
            record.worldRecords[t] = InterpolatedTransform();
        }
    }
    // Runs only after every listed workload was refilled. A group's members name their own
    // workloads, so a later refill could wipe what the group had matched. Perspective groups are
    // paired only with perspective ones, and orthographic ones likewise.
    matchDrawGroups(state, current.perspectiveGroups, previous.perspectiveGroups);
    matchDrawGroups(state, current.orthographicGroups, previous.orthographicGroups);

    MatchResults results;
    results.tilesMoved = state.tilesMoved;
    results.lookAtsMatched = state.lookAtsMatched;
    // Comes last, once all pairing that can report changed deltas is done, so that they go out in
    // one submission. The uploader must not be null when a flag is set.
    results.deltasUploaded = uploadDeltas(workloads, scratch.flags, worker, uploader, scratch.deltaUploads);
    return results;
}

} // namespace FrameInterpolation

} // namespace RO64
