// The list of the program's command-line options, as --help prints it and as the line
// about an unknown option is followed by it.
#pragma once

#include <string>

// The usage line, the one-job commands and the run options, one per line with its value
// and what it does.
std::string option_list();

// What the option named word must be followed by ("N", "ROM OUT", ...); empty for an
// option without a required value and for a word that is no option.
std::string required_option_value(const std::string& word);
