// UcodeRecomp: translates the game's RSP audio microcode into C++ for the game module.
// Usage: UcodeRecomp <audio_rsp.toml>. Messages go to standard error; exit code 1 on failure.
#include <cstdio>
#include <exception>

#include "kit/ucoderecomp/src/ucode_recomp.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: UcodeRecomp <configuration .toml>\n");
        return 1;
    }
    try {
        const uint64_t n = ucoderecomp::run_ucode_recomp(argv[1]);
        std::printf("UcodeRecomp: %llu instructions\n", static_cast<unsigned long long>(n));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "UcodeRecomp: error: %s\n", e.what());
    }
    return 1;
}
