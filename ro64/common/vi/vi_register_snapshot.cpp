/*
 * Derives the shown picture from raw register values by masking out bit fields, without changing
 * the snapshot. The type and serrate bits of status steer the address and size calculations, while
 * the scale fields turn the active screen area into framebuffer pixels. Half-set registers yield
 * zeros instead of a division by zero.
 */
#include "ro64/common/vi/vi_register_snapshot.h"

#include <cmath>

namespace RO64 {

namespace {

constexpr uint32_t kTypeBlank = 0;
constexpr uint32_t kType16Bit = 2;
constexpr uint32_t kType32Bit = 3;

uint32_t startField(uint32_t reg) { return (reg >> 16) & 0x3FFu; }
uint32_t endField(uint32_t reg) { return reg & 0x3FFu; }
uint32_t scaleField(uint32_t reg) { return reg & 0xFFFu; }
uint32_t offsetField(uint32_t reg) { return (reg >> 16) & 0xFFFu; }

float inverseScale(uint32_t reg) {
    const uint32_t scale = scaleField(reg);
    // The field counts 1024ths, so 0x200 gives 2.
    return scale == 0 ? 0.0f : 1024.0f / float(scale);
}

} // namespace

bool VIRegisterSnapshot::sameDisplayArea(const VIRegisterSnapshot& other) const {
    // The masks drop the bits outside the fields, so a difference there does not count as a new
    // area.
    constexpr uint32_t startEnd = 0x03FF03FFu;
    constexpr uint32_t scaleOffset = 0x0FFF0FFFu;
    return width == other.width && (hStart & startEnd) == (other.hStart & startEnd) &&
           (vStart & startEnd) == (other.vStart & startEnd) &&
           (xScale & scaleOffset) == (other.xScale & scaleOffset) &&
           (yScale & scaleOffset) == (other.yScale & scaleOffset);
}

uint32_t VIRegisterSnapshot::fbAddress() const {
    uint32_t line;
    switch (type()) {
    case kType16Bit: line = width * 2; break;
    case kType32Bit: line = width * 4; break;
    default: return origin;
    }
    // With a width of 320 at 16 bits a line is 640 bytes, so origin 0x100280 gives 0x100000; in
    // the odd field of a serrated mode 1280 bytes are taken off.
    const uint32_t back = (serrate() && (current & 1u) != 0) ? line * 2 : line;
    // An origin smaller than the step back is returned unchanged, as the subtraction would wrap.
    return origin < back ? origin : origin - back;
}

uint32_t VIRegisterSnapshot::fbSiz() const {
    switch (type()) {
    case kType16Bit: return 2;
    case kType32Bit: return 3;
    default: return 0;
    }
}

VIFramebufferSize VIRegisterSnapshot::fbDimensions() const {
    const uint32_t xScaleField = scaleField(xScale);
    const uint32_t yScaleField = scaleField(yScale);
    if (width == 0 || xScaleField == 0 || yScaleField == 0) {
        return {};
    }
    uint32_t w = width;
    if (serrate()) {
        const float hActive = float(int32_t(endField(hStart)) - int32_t(startField(hStart)));
        // The right side is the number of framebuffer pixels that a line really shows. With width
        // 640, 640 active pixels and an x scale of 0x200 that is 320, below 640 / 1.875 = 341.3,
        // so the width is taken as a doubled stride and halved.
        if (float(width) / 1.875f > hActive / (1024.0f / float(xScaleField))) {
            w = width / 2;
        }
    }
    const float vActive = float(int32_t(endField(vStart)) - int32_t(startField(vStart)));
    // A halved w also halves the divisor and so doubles the line count. For a vertical range of 37
    // to 511, y scale 0x400 and an unhalved width, 474 / 2 gives 237.
    const float d = std::round(vActive / ((float(w) / float(width)) * (1024.0f / float(yScaleField)) * 2.0f));
    // A start after the end gives a negative count: no picture, as with a zero one.
    if (w == 0 || !(d > 0.0f)) {
        return {};
    }
    // Heights come out as multiples of four: 237 becomes 4 * round(59.75) = 240.
    return {w, uint32_t(4.0f * std::round((d + 2.0f) / 4.0f))};
}

float VIRegisterSnapshot::gamma() const { return gammaEnabled() ? 1.0f / 2.2f : 1.0f; }

// A horizontal start of 0 counts as hidden, whatever the type.
bool VIRegisterSnapshot::visible() const { return type() != kTypeBlank && startField(hStart) != 0; }

float VIRegisterSnapshot::xOffsetFactor() const { return float(offsetField(xScale)) / 1024.0f; }
float VIRegisterSnapshot::yOffsetFactor() const { return float(offsetField(yScale)) / 1024.0f; }
float VIRegisterSnapshot::xScaleInverse() const { return inverseScale(xScale); }
float VIRegisterSnapshot::yScaleInverse() const { return inverseScale(yScale); }

} // namespace RO64
