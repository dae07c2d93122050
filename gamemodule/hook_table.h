// The recompiler's hook sites under construction: lines of C keyed by function and address,
// kept in the order in which each site was first touched.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gamemodule {

using HookKey = std::pair<std::string, uint32_t>;  // function name, guest address

struct HookTable {
    std::map<HookKey, std::vector<std::string>> lines;
    std::vector<HookKey> order;
};

// The lines at the site; a new site is created empty and appended to the order.
std::vector<std::string>& hook_lines_at(HookTable& table, const std::string& function, uint32_t address);

// Puts the text in front of whatever the site already holds.
void prepend_hook(HookTable& table, const std::string& function, uint32_t address, const std::string& text);

// A line that calls the safe point; such lines go behind all others at their site.
bool is_safe_point_line(const std::string& line);

// The hooks text: the [patches] table with its ignored routines, then one [[patches.hook]]
// entry per site in creation order, separated by empty lines.
std::string hooks_text(const HookTable& table);

}  // namespace gamemodule
