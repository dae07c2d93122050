#pragma once

// Every benchmark's usage on --help: the command lines it takes and what it prints.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Prints the usage on standard output and ends the program with 0 when any argument is
// --help or -h; returns otherwise.
inline void exitWithUsageOnHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
    }
}

} // namespace bench
