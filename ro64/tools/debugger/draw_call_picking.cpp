/*
 * Works out which recorded draw calls cover a point of the picture and runs the popup that offers
 * them. pickDrawCalls walks the framebuffer pairs, projections and calls in order, tests rectangle
 * calls by their bounds and other calls triangle by triangle, and sorts the hits by depth.
 * rightClick stores that list in the inspector, and drawCallPopup reads it on later frames,
 * turning hover and choice into the inspector's hovered and focus state.
 */
#include "ro64/tools/debugger/draw_call_picking.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "ro64/common/math/barycentric.h"
#include "ro64/tools/debugger/debugger_frame_pass.h"
#include "ro64/tools/gbi_display_names.h"

namespace RO64 {

namespace {

struct Hit {
    DrawCallPath path;
    float depth = 0.0f;
};

// The screen position (x, y, z) of corner `corner` of triangle t, or false when the records
// it needs lie past the arrays.
bool trianglePoint(const DrawData& data, const Projection& projection, const DrawCallEntry& entry, uint64_t t,
                   uint32_t corner, float3& point) {
    // With the RSP transform, corners go through an index list into shared screen positions.
    // Otherwise each triangle owns three consecutive raw vertices of four floats.
    if (projection.usesRSPTransform()) {
        // The sum is made in 64 bits so that a large start index cannot wrap round and pass the
        // bounds check.
        const uint64_t face = uint64_t(entry.transformedIndexStart) + t * 3 + corner;
        if (face >= data.faceIndices.size()) {
            return false;
        }
        const uint32_t vertex = data.faceIndices[face];
        if (vertex >= data.screenPositions.size()) {
            return false;
        }
        const float4& p = data.screenPositions[vertex];
        point = {p.x, p.y, p.z};
        return true;
    }
    const uint64_t vertex = uint64_t(entry.rawIndexStart) + t * 3 + corner;
    // The whole vertex must fit: vertex 2 reads floats from 8 on and needs at least 12 in the
    // array.
    if ((vertex + 1) * 4 > data.rawPositions.size()) {
        return false;
    }
    const float* p = &data.rawPositions[vertex * 4];
    point = {p[0], p[1], p[2]};
    return true;
}

// The depth of the first triangle of the call under (x, y), or a negative value when none is.
bool firstTriangleHit(const DrawData& data, const Projection& projection, const DrawCallEntry& entry, float x, float y,
                      float& depth) {
    for (uint64_t t = 0; t < entry.call.triangleCount; t++) {
        float3 v[3];
        for (uint32_t corner = 0; corner < 3; corner++) {
            if (!trianglePoint(data, projection, entry, t, corner, v[corner])) {
                // A corner out of range ends the search for the whole call, not just for this
                // triangle.
                return false;
            }
        }
        // Twice the signed area: corners (0,0), (4,0), (0,4) give 16. Either sign is accepted, so
        // winding does not matter; zero or non-finite values are skipped before the barycentric
        // step.
        const float area = v[2].x * (v[0].y - v[1].y) + v[1].x * (v[2].y - v[0].y) + v[0].x * (v[1].y - v[2].y);
        if (area == 0.0f || !std::isfinite(area)) {
            continue;
        }
        const float2 uv = barycentric2D({x, y}, {v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y});
        if (uv.x >= 0.0f && uv.y >= 0.0f && uv.x + uv.y <= 1.0f) {
            // uv.x weighs the second corner and uv.y the third. With corner depths 0.2, 0.4, 0.6
            // and uv (0.25, 0.5), z is 0.2 + 0.05 + 0.2 = 0.45. A depth outside the range lets a
            // later triangle still match.
            const float z = v[0].z + uv.x * (v[1].z - v[0].z) + uv.y * (v[2].z - v[0].z);
            if (z >= 0.0f && z <= 1.0f) {
                depth = z;
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::vector<DrawCallPath> pickDrawCalls(const Workload& workload, float x, float y) {
    // Rectangles are kept in quarter pixels, so x = 10.3 becomes 41.
    const int32_t px = int32_t(lroundf(x * 4.0f));
    const int32_t py = int32_t(lroundf(y * 4.0f));
    // At least 1, so the division below is defined for a workload that counts no calls.
    const float total = float(std::max<uint32_t>(workload.drawCallCount, 1));
    std::vector<Hit> hits;
    uint32_t n = 0;
    // The recorded count and the vector's size may differ, so the smaller one bounds the loop,
    // here and at both inner levels.
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
    for (uint32_t p = 0; p < pairCount; p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, pair.projections.size());
        for (uint32_t j = 0; j < projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, projection.drawCalls.size());
            // n numbers the calls across all pairs and projections. It advances in the loop header
            // so that the continue for rectangles counts too.
            for (uint32_t k = 0; k < callCount; k++, n++) {
                const DrawCallEntry& entry = projection.drawCalls[k];
                if (projection.type == Projection::Rectangle) {
                    if (entry.call.rect.contains(px, py)) {
                        // Of 4 calls, the first gets depth 1.0 and the last 0.25, so later
                        // rectangles sort nearer.
                        hits.push_back({{p, j, k}, 1.0f - float(n) / total});
                    }
                    continue;
                }
                float depth = 0.0f;
                if (firstTriangleHit(workload.drawData, projection, entry, x, y, depth)) {
                    hits.push_back({{p, j, k}, depth});
                }
            }
        }
    }
    // Stable, so calls of equal depth stay in draw order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    std::vector<DrawCallPath> paths;
    for (const Hit& hit : hits) {
        const auto same = [&](const DrawCallPath& listed) {
            return listed.pair == hit.path.pair && listed.projection == hit.path.projection &&
                   listed.call == hit.path.call;
        };
        if (std::find_if(paths.begin(), paths.end(), same) == paths.end()) {
            paths.push_back(hit.path);
        }
    }
    return paths;
}

void rightClick(DebuggerInspector& inspector, const Workload& workload, float x, float y) {
    std::vector<DrawCallPath> paths = pickDrawCalls(workload, x, y);
    if (paths.empty()) {
        return;
    }
    inspector.popupCallIndices = std::move(paths);
    ImGui::OpenPopup(DrawCallPopupId);
}

bool drawCallPopup(DebuggerInspector& inspector, Workload& workload) {
    // Cleared on each call, so a hover lasts only while an entry is under the mouse.
    inspector.hovered.reset();
    if (!ImGui::BeginPopup(DrawCallPopupId)) {
        inspector.popupCallIndices.clear();
        return inspector.focusRequested;
    }
    for (const DrawCallPath& path : inspector.popupCallIndices) {
        // The list is kept between frames, so a path may not resolve in the workload given now.
        if (findDrawCall(workload, path) == nullptr) {
            continue;
        }
        const std::string label = framebufferPairLabel(path.pair) + " - " +
                                  projectionLabel(workload, path.pair, path.projection) + " - Call #" +
                                  std::to_string(path.call);
        const bool chosen = ImGui::Selectable(label.c_str());
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(workload, path.pair, path.projection, path.call);
            inspector.hovered = path;
        }
        if (chosen) {
            inspector.focus = path;
            // -1 drops any load or tile selected under the previously focused call.
            inspector.focusLoadIndex = -1;
            inspector.focusTileIndex = -1;
            inspector.focusRequested = true;
            ImGui::CloseCurrentPopup();
            // A successful BeginPopup needs its EndPopup on this early return as well.
            ImGui::EndPopup();
            return true;
        }
    }
    ImGui::EndPopup();
    return inspector.focusRequested;
}

} // namespace RO64
