// The attributes of the draw state that setters mark as changed, and the mask of changed
// attributes that the next primitive copies into the open draw call.
#pragma once

#include <cstdint>

namespace RO64 {

// Bit numbers of the mask. 0 to 2 are never set; 3, 4, 6, 10, 17, 19 and 20 are unused.
enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    ColorImage = 21,  // a new framebuffer pair opened; copies nothing
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRDP = 27,
};

// The debugger's text of an attribute: "Unknown" for the unused bits and for 21 and above.
const char* drawAttributeName(uint32_t attribute);

class DrawStatus {
public:
    // Every attribute changed, so that the first draw copies everything.
    static constexpr uint32_t AllChanged = 0x0FFFFFFF;

    constexpr DrawStatus() = default;
    constexpr explicit DrawStatus(uint32_t mask) : mask_(mask) {}

    void set(DrawAttribute attribute) { mask_ |= 1u << uint32_t(attribute); }
    void clear() { mask_ = 0; }
    constexpr bool isChanged(DrawAttribute attribute) const { return (mask_ & (1u << uint32_t(attribute))) != 0; }
    constexpr bool isAnyChanged() const { return mask_ != 0; }
    constexpr uint32_t mask() const { return mask_; }

private:
    uint32_t mask_ = 0;
};

} // namespace RO64
