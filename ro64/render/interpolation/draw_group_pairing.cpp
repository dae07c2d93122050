// Pairing what two draw groups contain: their view transforms member by member, and through
// draws of equal render state their world transforms, tiles and look-at entries.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <xxhash.h>

#include "ro64/render/interpolation/matching_scratch.h"
#include "ro64/render/interpolation/transform_group_lookup.h"
#include "ro64/render/interpolation/workload_matching.h"

namespace RO64 {

namespace {

// Matches in order: view transforms of such a group pair by position, and world transforms pair
// when both sides carry this id. An id of 0 is a different case: it gives neither a view match nor
// a world pair here.
constexpr uint32_t NoIdentity = 0xFFFFFFFF;
// Tested as a whole mask: a draw needs both bits before its look-at entry is read, and
// collectPairs asks this of both draws.
constexpr uint32_t LightingAndTexGen = 0x20000 | 0x40000;

// Two draws are compared only if combiner, other modes, geometry mode, triangle count and the hash
// of their transform group ids all agree. The buffer is exactly 8 bytes of combiner plus five
// 4-byte words, 28 in all, so no unset byte reaches the hash; a further word needs a larger array.
uint64_t drawMatchKey(const DrawCall& call, uint32_t idHash) {
    uint8_t bytes[28];
    const uint32_t words[5] = {call.otherModeL(), call.otherModeH(), call.geometryMode, call.triangleCount, idHash};
    std::memcpy(bytes, &call.colorCombiner, 8);
    std::memcpy(bytes + 8, words, sizeof(words));
    return XXH3_64bits(bytes, sizeof(bytes));
}

// The sequence breaks ties because std::sort does not keep equal elements in place; with it, draws
// of equal key stay in the order they were collected and the result is the same on every run.
bool keyOrder(const DrawKeyEntry& a, const DrawKeyEntry& b) {
    return a.key != b.key ? a.key < b.key : a.sequence < b.sequence;
}

// Resolves a key entry back to its draw. The group must be the one the entry was collected from,
// since the member position counts within that group; the draw index is in range because
// collectDrawKeys stops at drawCalls.size().
const DrawCallEntry& entryDraw(std::span<const Workload> workloads, const DrawGroup& group, const DrawKeyEntry& entry) {
    return memberProjection(workloads, group[entry.member]).drawCalls[entry.draw];
}

// The view matrices of one member pair, as the current side's transform group allows.
void matchViewTransform(const Workload& workload, const Workload& previous, InterpolatedTransform& record,
                        const WorkloadInterpolation* previousRecord, uint32_t current, uint32_t previousIndex) {
    const DrawData& data = workload.drawData;
    const DrawData& previousData = previous.drawData;
    const TransformGroup& group = viewTransformGroup(data, current);
    const TransformGroup& previousGroup = viewTransformGroup(previousData, previousIndex);
    // Without an id of the game's, view matrices blend directly in every part, and only
    // when the group asks for order matching.
    const bool anonymous = group.id == 0 || group.id == NoIdentity;
    // A value of 0 makes InterpolatedTransform::interpolate blend the two matrices themselves
    // instead of their decompositions.
    const uint8_t decompose = anonymous ? 0 : group.decompose;
    const uint8_t on = InterpolatedTransform::On;
    // With an id of the game's, both sides must carry the same one. Without it, only the current
    // side's NoIdentity counts and the previous group's id is not looked at.
    const bool matched = (anonymous ? group.id == NoIdentity : group.id == previousGroup.id) &&
                         current < data.viewTransforms.size() && previousIndex < previousData.viewTransforms.size();
    // The whole record is reset, so no motion or mode of an earlier match remains for a view that
    // has no counterpart.
    if (!matched) {
        record = InterpolatedTransform();
        return;
    }
    // The carried state has to be in place before the modes are set: the automatic translation
    // mode compares this step with the carried translationDelta, and storeDecomposition writes
    // beside the carried decomposition.
    if (previousRecord != nullptr && previousIndex < previousRecord->viewRecords.size()) {
        record.carryFrom(previousRecord->viewRecords[previousIndex]);
    }
    const float4x4& previousMatrix = previousData.viewTransforms[previousIndex];
    const float4x4& currentMatrix = data.viewTransforms[current];
    record.setTranslationMode(previousMatrix, currentMatrix, anonymous ? on : group.position);
    record.setRotationModes(previousMatrix, currentMatrix, anonymous ? on : group.rotation,
                            anonymous ? on : group.scale, anonymous ? on : group.skew);
    record.storeDecomposition(currentMatrix, decompose);
    record.prevIndex = previousIndex;
    record.matched = true;
}

// An index past the tiles gives 0 instead of failing, so two such indices compare equal;
// matchTiles tests both indices against rdpTiles before it uses the pair.
uint64_t tileIdentity(const DrawData& data, uint32_t tile) {
    return tile < data.callTiles.size() ? data.callTiles[tile].textureHash : 0;
}

// Follows the draw's first face index to a vertex and that vertex to its look-at index, whose two
// low bits are dropped: a stored 13 gives entry 3. The first vertex stands for the whole draw.
// Either lookup out of range gives no entry, and then collectPairs adds no look-at pair.
std::optional<uint32_t> lookAtEntry(const DrawData& data, const DrawCallEntry& entry) {
    const uint32_t face = entry.transformedIndexStart;
    if (face >= data.faceIndices.size() || data.faceIndices[face] >= data.lookAtIndices.size()) {
        return std::nullopt;
    }
    return uint32_t(data.lookAtIndices[data.faceIndices[face]]) >> 2;
}

// Computed in 64 bits so that an empty range does not wrap: indices 4 to 6 give 3, while a minimum
// of 1 with a maximum of 0 gives 0, which collectPairs skips.
int64_t transformSpan(const DrawCall& call) {
    return int64_t(call.maxTransformIndex) - int64_t(call.minTransformIndex) + 1;
}

// The candidate pairs that two draws of equal key give.
void collectPairs(const Workload& workload, const Workload& previous, const DrawCallEntry& draw,
                  const DrawCallEntry& previousDraw, uint64_t value, uint64_t previousValue, MatchingScratch& scratch) {
    const DrawData& data = workload.drawData;
    const DrawData& previousData = previous.drawData;
    const DrawCall& d = draw.call;
    const DrawCall& pd = previousDraw.call;
    const auto both = [&](uint64_t flag) { return (value & flag) != 0 && (previousValue & flag) != 0; };

    const int64_t span = transformSpan(d);
    // Transforms pair by their offset in the range, which means something only if both ranges are
    // equally long: 10 to 12 against 20 to 22 gives (10, 20), (11, 21) and (12, 22).
    if (span > 0 && span == transformSpan(pd) && both(DrawKeyEntry::OrderFlag)) {
        for (uint32_t s = 0; s < uint32_t(span); ++s) {
            const uint32_t a = d.minTransformIndex + s;
            const uint32_t b = pd.minTransformIndex + s;
            const TransformGroup& group = worldTransformGroup(data, a);
            // The order flag says only that some transform of the draw asked for order matching,
            // so each one is asked again here. A draw may mix such transforms with others that
            // must not be paired by position.
            const bool byOrder = group.id == NoIdentity || (group.id != 0 && group.ordering == 1);
            if (group.id == worldTransformGroup(previousData, b).id && byOrder) {
                scratch.worldPairs.push_back(packPair(a, b));
            }
        }
    }
    if (d.tileCount == pd.tileCount && both(DrawKeyEntry::TileFlag)) {
        // Tiles pair by position whatever texture they hold, unless both draws ask for strictness;
        // then the texture hashes must agree too.
        const bool strict = both(DrawKeyEntry::StrictTileFlag);
        for (uint32_t s = 0; s < d.tileCount; ++s) {
            const uint32_t a = d.tileIndex + s;
            const uint32_t b = pd.tileIndex + s;
            if (!strict || tileIdentity(data, a) == tileIdentity(previousData, b)) {
                scratch.tilePairs.push_back(packPair(a, b));
            }
        }
    }
    if ((d.geometryMode & LightingAndTexGen) == LightingAndTexGen &&
        (pd.geometryMode & LightingAndTexGen) == LightingAndTexGen) {
        const std::optional<uint32_t> a = lookAtEntry(data, draw);
        const std::optional<uint32_t> b = lookAtEntry(previousData, previousDraw);
        if (a && b) {
            scratch.lookAtPairs.push_back(packPair(*a, *b));
        }
    }
}

// Settles world transforms greedily. Every pair still open is scored with the two view-projections
// and the motion carried by the previous record, invalid scores are dropped, and the rest are
// taken in the order sortCandidates gives. Pairs are only proposed by collectPairs, so a transform
// that shares no draw key with the previous group stays unmatched here.
void matchWorldTransformsByScore(Workload& workload, const Workload& previous,
                                 WorkloadInterpolation& record, const WorkloadInterpolation* previousRecord,
                                 const float4x4& viewProj, const float4x4& previousViewProj,
                                 MatchingScratch& scratch, InterpolationFlags& flags) {
    const DrawData& data = workload.drawData;
    const DrawData& previousData = previous.drawData;
    std::vector<MatchCandidate>& candidates = scratch.worldCandidates;
    candidates.clear();
    for (uint64_t packed : scratch.worldPairs) {
        const IndexPair pair = unpackPair(packed);
        // Pairs that id matching or an earlier group settled would be skipped below anyway.
        if (pair.current >= data.worldTransforms.size() || pair.previous >= previousData.worldTransforms.size() ||
            pair.current >= record.worldRecords.size() || record.worldRecords[pair.current].matched ||
            pair.previous >= record.usedPrevWorldTransforms.size() || record.usedPrevWorldTransforms[pair.previous]) {
            continue;
        }
        // The record the previous workload's transform had in its own match. It is null when that
        // workload has no record or the index lies past it, and the score is then made without
        // earlier motion.
        const InterpolatedTransform* carried =
            previousRecord != nullptr && pair.previous < previousRecord->worldRecords.size()
                ? &previousRecord->worldRecords[pair.previous]
                : nullptr;
        const TransformMatchScore score =
            FrameInterpolation::transformMatchScore(data.worldTransforms[pair.current], viewProj,
                                                    previousData.worldTransforms[pair.previous], previousViewProj,
                                                    carried);
        if (score.valid) {
            candidates.push_back({pair, score.total()});
        }
    }
    sortCandidates(candidates);
    for (const MatchCandidate& candidate : candidates) {
        const IndexPair pair = candidate.pair;
        // Tested again because a candidate taken earlier in this loop may have claimed either
        // side. Of (3, 7), (3, 8) and (4, 7), a match of the first rules out both others.
        if (!record.worldRecords[pair.current].matched && !record.usedPrevWorldTransforms[pair.previous]) {
            FrameInterpolation::matchWorldTransform(workload, previous, record, previousRecord, pair.current,
                                                    pair.previous, flags);
        }
    }
}

// The tile's coordinates are left out on purpose: they are what moves between frames, and
// matchTile measures them.
bool sameTileLayout(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks && a.maskt == b.maskt &&
           a.shifts == b.shifts && a.shiftt == b.shiftt && a.cms == b.cms && a.cmt == b.cmt;
}

// The % operator keeps the sign of the dividend, so -3 % 128 is -3; adding the period gives 125,
// the same position within the wrap. The period must be above zero.
long positiveRemainder(long x, long period) {
    const long r = x % period;
    return r < 0 ? r + period : r;
}

// A tile's motion: this frame's step, unless the tile jumped (by half its wrap period or
// more) or kept the speed it had modulo its wrap, in which case the old motion goes on.
void matchTile(const RDPTile& tile, const RDPTile& previous, TileInterpolation& record, bool& moved) {
    const float4 now = {tile.uls, tile.ult, tile.lrs, tile.lrt};
    const float4 before = {previous.uls, previous.ult, previous.lrs, previous.lrt};
    // Copied before the loop overwrites record.delta, since both the prediction and the fallback
    // need the old motion.
    const float4 carried = record.delta;
    const float4 d = now - before;
    moved = d.x != 0.0f || d.y != 0.0f || d.z != 0.0f || d.w != 0.0f;
    for (size_t k = 0; k < 4; ++k) {
        const bool isS = (k & 1) == 0;
        const int32_t clampMode = isS ? tile.cms : tile.cmt;
        const int32_t mask = isS ? tile.masks : tile.maskt;
        bool same = false;
        // Only this clamp mode is compared modulo the wrap. With a mask of 32 the period is 128: a
        // coordinate that was 120 and moved by 10 is expected at 130, which reduces to 2. If the
        // tile now reads 2 the speed is unchanged and the delta stays 10, although the raw step is
        // -118.
        if (clampMode == 0) {
            const long period = 4L * mask;
            // Rounding to whole units lets a fraction lost in the coordinates still count as the
            // same speed.
            long x = std::lroundf(now[k]);
            long y = std::lroundf(before[k] + carried[k]);
            if (period > 0) {
                x = positiveRemainder(x, period);
                y = positiveRemainder(y, period);
            }
            same = x == y;
        }
        record.base[k] = now[k] - carried[k];
        record.delta[k] = same || std::fabs(d[k]) >= 2.0f * float(mask) ? carried[k] : d[k];
    }
    record.matched = true;
}

// Takes the tile pairs first come, first served, without a score: a pair is passed over if either
// side is already taken, out of range or of another layout. A current tile therefore keeps its
// first fitting partner.
void matchTiles(WorkloadMatchState& state, const Workload& workload, const Workload& previous,
                WorkloadInterpolation& record, const WorkloadInterpolation* previousRecord,
                const std::vector<uint64_t>& pairs) {
    const std::vector<RDPTile>& tiles = workload.drawData.rdpTiles;
    const std::vector<RDPTile>& previousTiles = previous.drawData.rdpTiles;
    for (uint64_t packed : pairs) {
        const auto [a, b] = unpackPair(packed);
        if (a >= record.tileRecords.size() || a >= tiles.size() || b >= record.usedPrevTiles.size() ||
            b >= previousTiles.size() || record.tileRecords[a].matched || record.usedPrevTiles[b] ||
            !sameTileLayout(tiles[a], previousTiles[b])) {
            continue;
        }
        TileInterpolation& tile = record.tileRecords[a];
        // The previous record is copied before matchTile runs, because its delta is the motion
        // that matchTile predicts from and falls back to.
        if (previousRecord != nullptr && b < previousRecord->tileRecords.size()) {
            tile = previousRecord->tileRecords[b];
        }
        bool moved = false;
        matchTile(tiles[a], previousTiles[b], tile, moved);
        record.usedPrevTiles[b] = true;
        state.tilesMoved = state.tilesMoved || moved;
    }
}

// Same first-come rule as for tiles, but the motion is simply the difference of the two axes;
// nothing is carried over from the previous match.
void matchLookAts(WorkloadMatchState& state, const Workload& workload, const Workload& previous,
                  WorkloadInterpolation& record, const std::vector<uint64_t>& pairs) {
    const std::vector<RSPLookAt>& lookAts = workload.drawData.lookAtRecords;
    const std::vector<RSPLookAt>& previousLookAts = previous.drawData.lookAtRecords;
    for (uint64_t packed : pairs) {
        const auto [a, b] = unpackPair(packed);
        if (a >= record.lookAtRecords.size() || a >= lookAts.size() || b >= record.usedPrevLookAts.size() ||
            b >= previousLookAts.size() || record.lookAtRecords[a].matched || record.usedPrevLookAts[b]) {
            continue;
        }
        LookAtInterpolation& lookAt = record.lookAtRecords[a];
        lookAt.matched = true;
        lookAt.deltaX = float4(lookAts[a].x - previousLookAts[b].x, 0.0f);
        lookAt.deltaY = float4(lookAts[a].y - previousLookAts[b].y, 0.0f);
        record.usedPrevLookAts[b] = true;
        state.lookAtsMatched = true;
    }
}

} // namespace

namespace FrameInterpolation {

// Appends one entry for each draw of the projection and does not clear the list, so the caller can
// gather a whole group in it. The flags are set as soon as one transform group in the draw's range
// asks for them; collectPairs narrows that down later.
void collectDrawKeys(uint32_t memberPosition, const Workload& workload, const Projection& projection,
                     std::vector<DrawKeyEntry>& entries) {
    const DrawData& data = workload.drawData;
    for (uint32_t di = 0; di < projection.drawCallCount && di < projection.drawCalls.size(); ++di) {
        const DrawCall& call = projection.drawCalls[di].call;
        uint32_t idHash = 0;
        bool order = false;
        bool tile = false;
        bool strict = false;
        for (uint32_t t = call.minTransformIndex; t <= call.maxTransformIndex; ++t) {
            const TransformGroup& group = worldTransformGroup(data, t);
            // The hash depends on the order of the ids: 5 then 7 gives 5 * 33 ^ 7 = 162, while 7
            // then 5 gives 226. A draw with an empty range keeps 0.
            idHash = idHash * 33 ^ group.id;
            order = order || group.id == NoIdentity || (group.id != 0 && group.ordering == 1);
            tile = tile || group.tiles != 0;
            strict = strict || group.tiles == 2;
        }
        // Held in 64 bits because the shifts below move the order flag to bit 30 and the tile flag
        // to bit 31.
        const uint64_t flags = (tile ? 2 : 0) + (order ? 1 : 0);
        // The member position takes the low 10 bits and the draw index the next 20: member 2, draw
        // 5 with order matching gives 0x40001402. Larger positions are cut off here, so the entry
        // also holds both numbers in full, and entryDraw uses those.
        const uint64_t value = (strict ? DrawKeyEntry::StrictTileFlag : 0) +
                               (((flags << 20) + (di & 0xFFFFF)) << 10) + (memberPosition & 0x3FF);
        entries.push_back({drawMatchKey(call, idHash), value, uint32_t(entries.size()), memberPosition, di});
    }
}

// Matches one current group with one previous group. Views come first, then draws of equal key
// propose pairs, and those pairs settle world transforms, tiles and look-ats. Results add to the
// current record, so whatever an earlier call matched stays as it is.
void matchDrawGroupPair(WorkloadMatchState& state, const DrawGroup& currentGroup, const DrawGroup& previousGroup) {
    if (currentGroup.empty() || previousGroup.empty()) {
        return;
    }
    // The first member names the workload whose draw data and record serve the whole group, so the
    // members of a group are expected to share one workload.
    const uint32_t w = currentGroup[0].workloadIndex;
    const uint32_t pw = previousGroup[0].workloadIndex;
    // Only a workload whose record this match refilled has records sized for its data.
    if (w >= state.workloads.size() || pw >= state.workloads.size() || !state.refilled[w]) {
        return;
    }
    std::span<const Workload> workloads = state.workloads;
    Workload& workload = state.workloads[w];
    const Workload& previous = state.workloads[pw];
    WorkloadInterpolation& record = state.current.interpolations[w];
    const WorkloadInterpolation* previousRecord = state.previousRecord(pw);
    MatchingScratch& scratch = matchingScratch();
    // The scratch vectors outlive this call and collectDrawKeys only appends, so both lists must
    // start empty.
    scratch.currentKeys.clear();
    scratch.previousKeys.clear();

    // View transforms: once a member's transform is matched, the members after it share
    // its record.
    std::optional<uint32_t> leader;
    for (uint32_t i = 0; i < currentGroup.size(); ++i) {
        const Projection& projection = memberProjection(workloads, currentGroup[i]);
        const uint32_t f = projection.transformIndex;
        // Collected before the range test below, so the draws of a member without a view record
        // still take part in the pairing.
        collectDrawKeys(i, workloads[currentGroup[i].workloadIndex], projection, scratch.currentKeys);
        if (f >= record.viewRecords.size()) {
            continue;
        }
        // With transforms 4, 5 and 6, if 4 finds no match and 5 does, 6 takes a copy of the record
        // of 5, while 4 stays unmatched.
        if (leader) {
            record.viewRecords[f] = record.viewRecords[*leader];
        } else if (i < previousGroup.size()) {
            InterpolatedTransform& view = record.viewRecords[f];
            // An earlier group pair has already matched this transform; its record is kept and
            // serves as the leader.
            if (view.matched) {
                leader = f;
                continue;
            }
            const uint32_t q = memberProjection(workloads, previousGroup[i]).transformIndex;
            matchViewTransform(workload, previous, view, previousRecord, f, q);
            if (view.matched) {
                leader = f;
            }
        }
    }
    for (uint32_t i = 0; i < previousGroup.size(); ++i) {
        collectDrawKeys(i, workloads[previousGroup[i].workloadIndex], memberProjection(workloads, previousGroup[i]),
                        scratch.previousKeys);
    }
    std::sort(scratch.currentKeys.begin(), scratch.currentKeys.end(), keyOrder);
    std::sort(scratch.previousKeys.begin(), scratch.previousKeys.end(), keyOrder);

    // Candidate pairs from every two draws of equal key.
    scratch.worldPairs.clear();
    scratch.tilePairs.clear();
    scratch.lookAtPairs.clear();
    auto previousBegin = scratch.previousKeys.begin();
    for (const DrawKeyEntry& entry : scratch.currentKeys) {
        // Both lists are sorted by key, so the search can go on from the last position. It stops
        // at the first equal entry and the inner loop moves only its own iterator, so a second
        // current draw with the same key sees the full range again: two current and three previous
        // draws give six comparisons.
        previousBegin = std::lower_bound(previousBegin, scratch.previousKeys.end(), entry.key,
                                         [](const DrawKeyEntry& e, uint64_t key) { return e.key < key; });
        for (auto it = previousBegin; it != scratch.previousKeys.end() && it->key == entry.key; ++it) {
            collectPairs(workload, previous, entryDraw(workloads, currentGroup, entry),
                         entryDraw(workloads, previousGroup, *it), entry.value, it->value, scratch);
        }
    }
    // Draws often share transforms and tiles, so the same pair can be proposed several times.
    sortUnique(scratch.worldPairs);
    sortUnique(scratch.tilePairs);
    sortUnique(scratch.lookAtPairs);

    const DrawData& data = workload.drawData;
    const DrawData& previousData = previous.drawData;
    const uint32_t vc = memberProjection(workloads, currentGroup[0]).transformIndex;
    const uint32_t vp = memberProjection(workloads, previousGroup[0]).transformIndex;
    // The first members' view-projections serve for every score of the group. Without both of them
    // the world transforms are left alone, but tiles and look-ats are still matched.
    if (vc < data.viewProjTransforms.size() && vp < previousData.viewProjTransforms.size()) {
        InterpolationFlags flags;
        matchWorldTransformsByScore(workload, previous, record, previousRecord, data.viewProjTransforms[vc],
                                    previousData.viewProjTransforms[vp], scratch, flags);
        // Joined with the earlier value, since several group pairs can report on the same
        // workload.
        state.flags[w].positionsChanged = state.flags[w].positionsChanged || flags.positionsChanged;
        state.flags[w].texcoordsChanged = state.flags[w].texcoordsChanged || flags.texcoordsChanged;
    }
    matchTiles(state, workload, previous, record, previousRecord, scratch.tilePairs);
    matchLookAts(state, workload, previous, record, scratch.lookAtPairs);
}

} // namespace FrameInterpolation

} // namespace RO64
