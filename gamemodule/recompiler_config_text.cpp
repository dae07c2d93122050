/*
 * Assembles the configuration text by plain string concatenation, without a TOML library. The
 * symbols path goes through toml_string, which picks the quoting. The hooks text is appended as
 * raw TOML, so it must already be valid there.
 */
#include "gamemodule/recompiler_config_text.h"

#include <cstdio>

namespace gamemodule {

namespace {

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

}  // namespace

std::string toml_string(std::string_view text) {
    bool literal = true;
    // Tab passes as literal, while one apostrophe forces the other form: it's becomes "it's" in
    // double quotes.
    for (unsigned char c : text)
        if (c == '\'' || is_control(c)) literal = false;
    if (literal) return "'" + std::string(text) + "'";

    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (is_control(c)) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string full_toml_text(std::string_view symbols_file_path, std::string_view hooks_toml) {
    return "[input]\nsymbols_file_path=" + toml_string(symbols_file_path) +
           "\nrom_file_path='rom.z64'\noutput_func_path='generated'\n"
           "recomp_include='#include \"kestrune_full.h\"'\n\n" +
           std::string(hooks_toml);
}

}  // namespace gamemodule
