// A stand-in build tool for the tool runner's tests. Prints its arguments one per line in
// brackets, its working folder, an environment variable and whether standard input is empty,
// writes one line to standard error, and exits with the code given by "--exit N".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        std::printf("arg[%s]\n", argv[i]);
        if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) code = std::atoi(argv[i + 1]);
    }
    char cwd[4096];
    std::printf("cwd[%s]\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    const char* probe = std::getenv("KESTRUNE_PROBE_VALUE");
    std::printf("env[%s]\n", probe ? probe : "(unset)");
    char c;
    std::printf("stdin[%s]\n", read(0, &c, 1) == 0 ? "empty" : "data");
    std::fflush(stdout);
    std::fprintf(stderr, "probe stderr\n");
    return code;
}
