/*
 * Hands out the demo's paths, which the build sets through macros, and turns a readelf listing
 * into a map from name to address. The reader splits each line at whitespace, skips rows that do
 * not describe a defined symbol, and notes repeated names as it goes. It gives no map, and a
 * reason in error, when the file cannot be opened or no name is left.
 */
#include "tests/support/demo_files.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace test_support {

std::filesystem::path demo_rom_path() { return KESTRUNE_TEST_DEMO_ROM; }

std::filesystem::path demo_symbols_path() { return KESTRUNE_TEST_DEMO_SYMBOLS; }

std::filesystem::path demo_capture_folder() { return KESTRUNE_TEST_DEMO_CAPTURE_DIR; }

std::filesystem::path demo_capture_path(uint32_t task) {
    return demo_capture_folder() / ("task_" + std::to_string(task) + ".bin");
}

std::optional<std::map<std::string, uint32_t>> read_symbol_addresses(const std::filesystem::path& symbols,
                                                                     std::string& error) {
    std::ifstream in(symbols);
    if (!in) {
        error = "cannot read " + symbols.string();
        return std::nullopt;
    }
    // Rows: "Num: Value Size Type Bind Vis Ndx Name".
    std::map<std::string, uint32_t> addresses;
    std::set<std::string> repeated;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::vector<std::string> fields;
        for (std::string field; row >> field;) fields.push_back(field);
        // Heading lines have no number with a colon in front, and UND marks a symbol that this ELF
        // file does not define.
        if (fields.size() < 8 || fields[0].empty() || fields[0].back() != ':' || fields[6] == "UND") continue;
        uint32_t value = 0;
        try {
            size_t used = 0;
            const unsigned long parsed = std::stoul(fields[1], &used, 16);
            if (used != fields[1].size() || parsed > 0xFFFFFFFFul) continue;
            value = static_cast<uint32_t>(parsed);
        } catch (const std::exception&) {
            continue;
        }
        if (!addresses.emplace(fields[7], value).second) repeated.insert(fields[7]);
    }
    // Removal waits until the end, because erasing a name at its second row would let a third row
    // add it again.
    for (const std::string& name : repeated) addresses.erase(name);
    if (addresses.empty()) {
        error = symbols.string() + " lists no symbols";
        return std::nullopt;
    }
    return addresses;
}

} // namespace test_support
