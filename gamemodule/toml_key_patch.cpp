/*
 * Streams the template to the output one line at a time, swapping in the pairs' values on the way.
 */
#include "gamemodule/toml_key_patch.h"

#include <fstream>

namespace gamemodule {

bool patch_toml_keys(const std::filesystem::path& template_file, const std::filesystem::path& output_file,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::ifstream in(template_file);
    if (!in) return false;
    std::ofstream out(output_file, std::ios::trunc);
    if (!out) return false;

    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string key;
            // Only spaces are dropped, so "  a b = 1" has the key "ab", and a commented-out "# key
            // = 1" becomes "#key" and does not match "key".
            for (char c : line.substr(0, equals))
                if (c != ' ') key += c;
            for (const auto& [name, value] : pairs) {
                if (name != key) continue;
                line = name + " = '" + value + "'";
                break;
            }
        }
        // The last line gets a newline even when the template had none.
        out << line << '\n';
    }
    return true;
}

}  // namespace gamemodule
