/*
 * Turns version text into a list of numbers and compares two such lists from left to right, so
 * 1.10 ranks above 1.9.
 */
#include "gamemodule/updater/version.h"

#include <algorithm>

#include "kestrune/build_config.h"

const char* program_version_text() { return KESTRUNE_VERSION; }

std::vector<std::int32_t> parse_version(const std::string& text) {
    std::vector<std::int32_t> numbers;
    std::size_t at = 0;
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) at = 1;
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    while (at < text.size() && is_digit(text[at])) {
        // Groups of more than nine digits have no meaningful value; let them wrap
        // without overflowing a signed integer.
        std::uint32_t value = 0;
        while (at < text.size() && is_digit(text[at])) {
            value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
        }
        numbers.push_back(static_cast<std::int32_t>(value));
        // A dot counts only when something follows it: "v1.2." and "1.2-beta" both give {1, 2},
        // while "1..2" gives {1}.
        if (at >= text.size() || text[at] != '.' || at + 1 == text.size()) break;
        ++at;
    }
    return numbers;
}

bool version_newer(const std::string& candidate, const std::string& current) {
    std::vector<std::int32_t> a = parse_version(candidate);
    std::vector<std::int32_t> b = parse_version(current);
    // A candidate without a leading number is never newer; an unreadable current version compares
    // as all zeros.
    if (a.empty()) return false;
    std::size_t length = std::max(a.size(), b.size());
    // Padding with zeros makes "1.2" equal to "1.2.0".
    a.resize(length, 0);
    b.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}
