// Reads the generator's hooks text back into its sites, for tests that look at single sites.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// One hook site as read back from the generator's text. A single pass over the lines opens an
// entry at each hook header and fills the latest entry from the key lines after it; hook_sites
// then indexes the entries by function and address.
struct HookEntry {
    std::string func;
    uint32_t vram = 0;
    std::string text;  // as written, escapes included
};

inline std::vector<HookEntry> read_hook_entries(const std::string& hooks) {
    std::vector<HookEntry> entries;
    std::istringstream in(hooks);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[[patches.hook]]") {
            entries.emplace_back();
        } else if (!entries.empty() && line.rfind("func=\"", 0) == 0) {
            // Drops the 6-character prefix and the closing quote: func="abc" has 10 characters, so
            // 3 are kept from position 6.
            entries.back().func = line.substr(6, line.size() - 7);
        } else if (!entries.empty() && line.rfind("before_vram=0x", 0) == 0) {
            entries.back().vram = uint32_t(std::stoul(line.substr(14), nullptr, 16));
        } else if (!entries.empty() && line.rfind("text=\"", 0) == 0) {
            entries.back().text = line.substr(6, line.size() - 7);
        }
    }
    return entries;
}

inline std::map<std::pair<std::string, uint32_t>, std::string> hook_sites(const std::string& hooks) {
    std::map<std::pair<std::string, uint32_t>, std::string> sites;
    // A repeated site keeps only its last text.
    for (const HookEntry& e : read_hook_entries(hooks)) sites[{e.func, e.vram}] = e.text;
    return sites;
}
