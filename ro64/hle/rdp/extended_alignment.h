// Where extended commands place rectangles and scissors: coordinates relative to a fraction
// of the colour image's width, with offsets and bounds.
#pragma once

#include <climits>
#include <cstdint>

namespace RO64 {

// An origin below 0x800 places a coordinate relative to origin / 1024 of the colour-image
// width; 0x800 and above leave it where it is.
struct ExtendedAlignment {
    static constexpr uint16_t OriginNone = 0x800;

    uint16_t leftOrigin = OriginNone;
    uint16_t rightOrigin = OriginNone;
    int32_t offsetUlx = 0;
    int32_t offsetUly = 0;
    int32_t offsetLrx = 0;
    int32_t offsetLry = 0;
    int32_t boundLeft = INT_MIN;
    int32_t boundTop = INT_MIN;
    int32_t boundRight = INT_MAX;
    int32_t boundBottom = INT_MAX;

    bool operator==(const ExtendedAlignment&) const = default;
};

} // namespace RO64
