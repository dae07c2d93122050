/*
 * Maps an attribute's bit number, not a mask, to a fixed string literal that the caller must not
 * free.
 */
#include "ro64/hle/workload/draw_status.h"

namespace RO64 {

const char* drawAttributeName(uint32_t attribute) {
    // The enum has a fixed underlying type, so casting a number without an enumerator is valid and
    // reaches the default.
    switch (DrawAttribute(attribute)) {
    case DrawAttribute::Zero:
        return "Zero";
    case DrawAttribute::UID:
        return "UID";
    case DrawAttribute::Tris:
        return "Tris";
    case DrawAttribute::Scissor:
        return "Scissor";
    case DrawAttribute::Combine:
        return "Combine";
    case DrawAttribute::Texture:
        return "Texture";
    case DrawAttribute::OtherMode:
        return "OtherMode";
    case DrawAttribute::GeometryMode:
        return "GeometryMode";
    case DrawAttribute::PrimColor:
        return "PrimColor";
    case DrawAttribute::EnvColor:
        return "EnvColor";
    case DrawAttribute::FogColor:
        return "FogColor";
    case DrawAttribute::FillColor:
        return "FillColor";
    case DrawAttribute::BlendColor:
        return "BlendColor";
    case DrawAttribute::Lights:
        return "Lights";
    // This is bit 26; its neighbours 21 to 25 and 27 have no case and reach the default.
    case DrawAttribute::Extended:
        return "Extended";
    default:
        // The attributes added with the extended commands have no text of their own.
        return "Unknown";
    }
}

} // namespace RO64
