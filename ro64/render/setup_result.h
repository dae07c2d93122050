// What the application's set-up reports; the renderer context turns every failure into the
// runtime's "no compatible device".
#pragma once

#include <cstdint>

namespace RO64 {

enum class SetupResult : int32_t {
    Success = 0,
    DynamicLibrariesFailed = 1,
    InvalidGraphicsAPI = 2,  // Metal, or a value outside the enumeration
    GraphicsAPIFailed = 3,   // no render interface
    GraphicsDeviceFailed = 4,
};

} // namespace RO64
