/*
 * Sets the open state of the next header or node just before drawing it, because ImGui applies
 * that state to one item only.
 */
#include "ro64/tools/debugger/debugger_tree_nodes.h"

#include <cstdarg>

#include <imgui.h>

namespace RO64 {

namespace DebuggerTree {
bool forceOpen = false;
} // namespace DebuggerTree

void setNextDebuggerItemOpen(std::optional<bool> forced) {
    // A forced state wins over forceOpen, even when it is false, which closes the item.
    if (forced.has_value()) {
        ImGui::SetNextItemOpen(*forced);
    } else if (DebuggerTree::forceOpen) {
        ImGui::SetNextItemOpen(true);
    }
}

bool debuggerHeader(const char* label, std::optional<bool> forced) {
    setNextDebuggerItemOpen(forced);
    return ImGui::CollapsingHeader(label);
}

bool debuggerNode(const char* id, std::optional<bool> forced, const char* format, ...) {
    setNextDebuggerItemOpen(forced);
    va_list args;
    va_start(args, format);
    const bool open = ImGui::TreeNodeV(id, format, args);
    va_end(args);
    return open;
}

} // namespace RO64
