// The program's version text and the reading and comparison of release versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// This program's version text, as release tags are compared with it.
const char* program_version_text();

// Reads "v1.2.3"-style text into its numbers; stops at the first thing that does not fit.
std::vector<std::int32_t> parse_version(const std::string& text);

// True when the candidate version is newer than the current one.
bool version_newer(const std::string& candidate, const std::string& current);
