#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("KestruneRecomp\n");
        return 0;
    }
    std::fprintf(stderr, "kestrune: nothing to run yet\n");
    return 0;
}
