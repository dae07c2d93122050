#include "integration/src/widescreen_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// The rows the coverage scan looks at: 0 to 108, every second one.
constexpr int32_t kLastScanRow = 108;
constexpr int32_t kScanRowStep = 2;
// Sprites this close to one another count as one run.
constexpr int32_t kRunGap = 6;
// A run reaches an edge when it covers this column (or its mirror at the right).
constexpr int32_t kLeftEdgeColumn = 3;
constexpr int32_t kRightEdgeColumn = 316;

} // namespace

int32_t widescreen_camera_clamp(int32_t camera_x) {
    const double f = static_cast<double>(std::llabs(static_cast<int64_t>(camera_x))) * 0.8 - 226.0;
    if (!(f > 0.0)) return 0;
    const int32_t clamp = static_cast<int32_t>(std::min(std::ceil(f), static_cast<double>(kMaxWidescreenClamp)));
    return camera_x <= 0 ? -clamp : clamp;
}

int32_t widescreen_coverage_need(const std::vector<SpriteCall>& calls, double side_extension) {
    bool left_found = false, right_found = false;
    int32_t left_start = 0; // the largest start of a run that reaches the left edge
    int32_t right_end = 0;  // the smallest end of a run that reaches the right edge
    std::vector<std::pair<int32_t, int32_t>> extents;
    for (int32_t y = 0; y <= kLastScanRow; y += kScanRowStep) {
        extents.clear();
        for (const SpriteCall& call : calls) {
            if (call.screenSpace || (call.flags & kSpritePoint)) continue;
            if (call.top <= y && y <= call.bottom) extents.emplace_back(call.left, call.right);
        }
        std::sort(extents.begin(), extents.end());
        for (size_t i = 0; i < extents.size();) {
            const int32_t start = extents[i].first;
            int32_t end = extents[i].second;
            for (++i; i < extents.size() && static_cast<int64_t>(extents[i].first) <= int64_t{end} + kRunGap; ++i)
                end = std::max(end, extents[i].second);
            if (start > kRightEdgeColumn) continue;
            if (start <= kLeftEdgeColumn && end >= kLeftEdgeColumn) {
                left_start = left_found ? std::max(left_start, start) : start;
                left_found = true;
            }
            if (end >= kRightEdgeColumn) {
                right_end = right_found ? std::min(right_end, end) : end;
                right_found = true;
            }
        }
    }
    constexpr double kNone = -std::numeric_limits<double>::max();
    const double right_gap = right_found ? side_extension + 319.0 - right_end : kNone;
    const double left_gap = left_found ? left_start + side_extension : kNone;
    // Gaps are bounded by the sprite extents (32-bit) plus the side extension (at most 1e6).
    if (right_gap > 0.0 && left_gap <= 0.0) return static_cast<int32_t>(std::ceil(right_gap));
    if (right_gap <= 0.0 && left_gap > 0.0) return -static_cast<int32_t>(std::ceil(left_gap));
    return 0;
}
