// The game-code recompiler's configuration file (full.toml) as the first-start build writes it.
#pragma once

#include <string>
#include <string_view>

namespace gamemodule {

// A TOML string holding the text exactly: a literal string in single quotes when the text
// allows one (no single quote, no control character but tab), otherwise a basic string in
// double quotes with backslash escapes.
std::string toml_string(std::string_view text);

// "[input]" with the symbols file's absolute path (UTF-8), rom.z64, the output folder
// "generated" and the include line of every generated source, an empty line, then the
// hooks text unchanged.
std::string full_toml_text(std::string_view symbols_file_path, std::string_view hooks_toml);

}  // namespace gamemodule
