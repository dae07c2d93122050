// The names that ro64.json gives the replacement database's enumerations, in the order of
// their members.
#pragma once

#include <array>
#include <string_view>

namespace RO64 {

inline constexpr std::array<std::string_view, 4> replacementOperationNames = {"preload", "stream", "stall", "auto"};
inline constexpr std::array<std::string_view, 3> replacementShiftNames = {"none", "half", "auto"};
inline constexpr std::array<std::string_view, 2> replacementAutoPathNames = {"ro64", "rice"};

} // namespace RO64
