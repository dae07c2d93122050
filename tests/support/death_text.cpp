/*
 * Puts a backslash before each regular-expression character and copies other text, newlines
 * included, so a[1] becomes a\[1\].
 */
#include "tests/support/death_text.h"

#include <cstring>

namespace test_support {

std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\n";
            continue;
        }
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace test_support
