/*
 * Collects lines of C per hook site and renders them as the recompiler's TOML. The map finds a
 * site's lines by key while the order vector remembers when the site was created, so each key must
 * be in both. hook_lines_at keeps them in step, and hooks_text relies on it.
 */
#include "gamemodule/hook_table.h"

#include <algorithm>

#include "gamemodule/hex_text.h"

namespace gamemodule {

std::vector<std::string>& hook_lines_at(HookTable& table, const std::string& function, uint32_t address) {
    HookKey key{function, address};
    auto [it, created] = table.lines.try_emplace(key);
    if (created) table.order.push_back(std::move(key));
    return it->second;
}

void prepend_hook(HookTable& table, const std::string& function, uint32_t address, const std::string& text) {
    std::vector<std::string>& site = hook_lines_at(table, function, address);
    site.insert(site.begin(), text);
}

bool is_safe_point_line(const std::string& line) {
    static const std::string prefix = "kestrune_safe_point";
    // 19 is the length of the prefix.
    return line.size() >= 19 && line.compare(0, prefix.size(), prefix) == 0;
}

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The text ends up in a quoted TOML string, so puts("a") is written as puts(\"a\").
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string hooks_text(const HookTable& table) {
    std::string entries;
    for (size_t index = 0; index < table.order.size(); ++index) {
        const HookKey& key = table.order[index];
        std::vector<std::string> sorted = table.lines.at(key);
        // Works on a copy and keeps the relative order within both groups.
        std::stable_partition(sorted.begin(), sorted.end(),
                              [](const std::string& line) { return !is_safe_point_line(line); });
        std::string joined;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i != 0) joined += ' ';
            joined += sorted[i];
        }
        if (index != 0) entries += '\n';
        entries += "[[patches.hook]]\nfunc=\"" + key.first + "\"\nbefore_vram=0x" + hex_text(key.second, false) +
                   "\ntext=\"" + escaped(joined) + "\"\n";
    }
    return "[patches]\nignored=[\"main_context_restore\",\"main_stack_enter\"]\n\n" + entries;
}

}  // namespace gamemodule
