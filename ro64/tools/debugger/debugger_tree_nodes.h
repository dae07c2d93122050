// The debugger's collapsing headers and tree nodes, opened or closed by a pending focus
// request, or all opened by a switch so that a logged tree holds every line.
#pragma once

#include <optional>

namespace RO64 {

namespace DebuggerTree {
// Opens every header and node that no focus request forces; for logging the whole tree.
extern bool forceOpen;
} // namespace DebuggerTree

// Applies a forced state (from a focus request) or the force-open switch to the next item.
void setNextDebuggerItemOpen(std::optional<bool> forced);
// A collapsing header that leaves its lines in a log.
bool debuggerHeader(const char* label, std::optional<bool> forced = std::nullopt);
// A tree node with an id of its own and a formatted label.
bool debuggerNode(const char* id, std::optional<bool> forced, const char* format, ...);

} // namespace RO64
