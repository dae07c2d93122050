// GuestRecomp: translates the game's MIPS code into C sources for the game module.
// Usage: GuestRecomp <full.toml>. Messages go to standard error; exit code 1 on any failure.
#include <cstdio>
#include <exception>

#include "kit/guestrecomp/src/guest_recomp.h"
#include "kit/guestrecomp/src/recomp_error.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GuestRecomp <configuration .toml>\n");
        return 1;
    }
    try {
        const guestrecomp::RecompSummary s = guestrecomp::run_guest_recomp(argv[1]);
        for (const std::string& note : s.notes) std::fprintf(stderr, "GuestRecomp: note: %s\n", note.c_str());
        std::printf("GuestRecomp: %llu functions, %llu instructions\n", (unsigned long long)s.functions,
                    (unsigned long long)s.instructions);
        return 0;
    } catch (const guestrecomp::RecompError& e) {
        std::fprintf(stderr, "GuestRecomp: error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GuestRecomp: error: %s\n", e.what());
    }
    return 1;
}
