// The video interface's registers as the game left them at a screen update, and what they
// say about the framebuffer shown: its address, pixel size, dimensions, gamma and scaling.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct VIFramebufferSize {
    uint32_t width = 0;
    uint32_t height = 0;

    constexpr bool operator==(const VIFramebufferSize&) const = default;
};

// The fourteen registers in hardware order.
struct VIRegisterSnapshot {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t vSync = 0;
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hStart = 0;
    uint32_t vStart = 0;
    uint32_t vBurst = 0;
    uint32_t xScale = 0;
    uint32_t yScale = 0;

    bool operator==(const VIRegisterSnapshot&) const = default;

    // Equal width, start and end fields of hStart and vStart, and scale and offset fields
    // of xScale and yScale.
    bool sameDisplayArea(const VIRegisterSnapshot& other) const;
    // The address the framebuffer starts at: the origin register points one line in (two
    // for the odd field of an interlaced picture).
    uint32_t fbAddress() const;
    // 2 for a 16-bit framebuffer, 3 for a 32-bit one, 0 when the VI shows nothing.
    uint32_t fbSiz() const;
    // The framebuffer's size in pixels; 0 × 0 when the mode has no width or scale to
    // derive it from (a blank or half-set mode).
    VIFramebufferSize fbDimensions() const;
    float gamma() const;
    bool visible() const;
    // The subpixel offsets (in pixels) and the inverse scales; an inverse is 0 when the
    // scale field is 0.
    float xOffsetFactor() const;
    float yOffsetFactor() const;
    float xScaleInverse() const;
    float yScaleInverse() const;
    // The factors by which the VI output multiplies its rectangles: no crop.
    float4 cropFactors() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }

    uint32_t type() const { return status & 0x3u; }
    bool gammaEnabled() const { return (status & 0x8u) != 0; }
    bool serrate() const { return (status & 0x40u) != 0; }
};

static_assert(sizeof(VIRegisterSnapshot) == 14 * 4);

} // namespace RO64
