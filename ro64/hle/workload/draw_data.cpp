/*
 * Empties a frame's arrays, frees oversized ones and counts their elements. One helper walks the
 * 29 ranged arrays for all three methods; the host-only arrays have no range index, so clear and
 * releaseStorageAbove name them one by one. Releasing also drops the elements, and clear then
 * appends the defaults at index 0.
 */
#include "ro64/hle/workload/draw_data.h"

#include "ro64/common/math/matrix_builders.h"

#include <type_traits>

namespace RO64 {

namespace {

// Calls f(range index, array) for the 29 ranged arrays in range order.
template <typename Data, typename F> void forEachRangedArray(Data& d, F&& f) {
    // elementCount compares these numbers with DrawRange, so both must keep the same order.
    f(0, d.positions);
    f(1, d.positionDeltas);
    f(2, d.texcoords);
    f(3, d.texcoordDeltas);
    f(4, d.normalColors);
    f(5, d.viewProjIndices);
    f(6, d.worldIndices);
    f(7, d.fogIndices);
    f(8, d.lightIndices);
    f(9, d.lightCounts);
    f(10, d.lookAtIndices);
    f(11, d.faceIndices);
    f(12, d.vertexModifications);
    f(13, d.rdpParams);
    f(14, d.materials);
    f(15, d.renderParams);
    f(16, d.viewProjTransforms);
    f(17, d.worldTransforms);
    f(18, d.rdpTiles);
    f(19, d.gpuTiles);
    f(20, d.callTiles);
    f(21, d.viewports);
    f(22, d.fogRecords);
    f(23, d.lightRecords);
    f(24, d.lookAtRecords);
    f(25, d.loadOperations);
    f(26, d.rawPositions);
    f(27, d.rawTexcoords);
    f(28, d.rawColors);
}

} // namespace

void DrawData::releaseStorageAbove(uint64_t bytes) {
    const auto release = [bytes](uint32_t, auto& array) {
        // The test uses capacity, not size, so an array that grew once counts even when nearly
        // empty. With a limit of 1024 bytes, room for 256 floats stays and room for 300 (1200
        // bytes) goes.
        if (uint64_t(array.capacity()) * sizeof(array[0]) > bytes) {
            // Swapping with an empty temporary frees the storage, which clear() on a vector would
            // keep.
            std::remove_reference_t<decltype(array)>().swap(array);
        }
    };
    forEachRangedArray(*this, release);
    release(0, transformedPositions);
    release(0, screenPositions);
    release(0, viewTransforms);
    release(0, projTransforms);
    release(0, viewProjTransformGroupIndices);
    release(0, viewportOrigins);
    release(0, viewportClipRatios);
    release(0, worldTransformGroupIndices);
    release(0, worldTransformSegmentedAddresses);
    release(0, worldTransformPhysicalAddresses);
    release(0, worldTransformVertexIndices);
    release(0, transformGroups);
}

void DrawData::clear() {
    forEachRangedArray(*this, [](uint32_t, auto& array) { array.clear(); });
    transformedPositions.clear();
    screenPositions.clear();
    viewTransforms.clear();
    projTransforms.clear();
    viewProjTransformGroupIndices.clear();
    viewportOrigins.clear();
    viewportClipRatios.clear();
    worldTransformGroupIndices.clear();
    worldTransformSegmentedAddresses.clear();
    worldTransformPhysicalAddresses.clear();
    worldTransformVertexIndices.clear();
    transformGroups.clear();
    texcoordPeriod = float2();

    const uint16_t minusOne = uint16_t(-1);
    // One projection takes four entries, so this fills the set of projection 0; minusOne is stored
    // as 65535.
    viewportClipRatios.insert(viewportClipRatios.end(), {1, 1, minusOne, minusOne});
    RSPViewport viewport;
    viewport.scale = float3(1.0f);
    viewports.push_back(viewport);
    const float4x4& identity = identityMatrix4();
    viewTransforms.push_back(identity);
    projTransforms.push_back(identity);
    viewProjTransforms.push_back(identity);
    worldTransforms.push_back(identity);
    transformGroups.push_back(TransformGroup());
    viewProjTransformGroupIndices.push_back(0);
    worldTransformGroupIndices.push_back(0);
    worldTransformSegmentedAddresses.push_back(0);
    worldTransformPhysicalAddresses.push_back(0);
    worldTransformVertexIndices.push_back(0);
    viewportOrigins.push_back(0);
}

// Counts elements, not vertices: 10 vertices give 30 for Positions. A value outside the 29 ranges
// matches nothing and gives 0.
uint64_t DrawData::elementCount(DrawRange range) const {
    uint64_t count = 0;
    forEachRangedArray(*this, [&](uint32_t index, const auto& array) {
        if (index == uint32_t(range)) {
            count = array.size();
        }
    });
    return count;
}

} // namespace RO64
