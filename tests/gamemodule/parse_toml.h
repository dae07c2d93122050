// Parsing a generated TOML text in tests: the document, or nothing with the parser's reason.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>

inline std::optional<toml::table> parse_toml(const std::string& text, std::string& error) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        error = std::string(e.description());
        return std::nullopt;
    }
}
