// The synthetic game module: hand-written guest functions that follow the recompiled
// calling convention and reach the program only through its exported interface.
// Guest addresses of its functions and data, shared with the tests.
#pragma once

#include <cstdint>

namespace synthetic_game {

// Section 0 (vram 0x80001000).
constexpr uint32_t kSection0 = 0x80001000u;
constexpr uint32_t kAddArgs = 0x80001000u;       // r2 = r4 + r5
constexpr uint32_t kIndirectCall = 0x80001010u;  // calls the function at r4 with r4 = r5, r5 = r6; keeps its r2
constexpr uint32_t kToPhysical = 0x80001020u;    // r2 = osVirtualToPhysical(r4)
constexpr uint32_t kStoreMarker = 0x80001030u;   // guest word kMarkerWord = r4

// Section 1 (vram 0x80100000): one function at the section start.
constexpr uint32_t kSection1 = 0x80100000u;
constexpr uint32_t kSection1First = 0x80100000u; // guest word kMarkerWord = r4 + 1

constexpr uint32_t kMarkerWord = 0x80010000u;

} // namespace synthetic_game
