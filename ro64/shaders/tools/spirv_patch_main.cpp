// ro64_spirv_patch IN OUT [--dual-source] [--nonuniform-set N]...: the shader build step's patch
// of glslang's output (see spirv_patch.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ro64/shaders/tools/spirv_file.h"
#include "ro64/shaders/tools/spirv_patch.h"

namespace {

// Exit code 2 marks a wrong command line; failures to read, patch or write give 1.
int usage() {
    std::fputs("usage: ro64_spirv_patch IN OUT [--dual-source] [--nonuniform-set N]...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    RO64::SpirvPatchOptions options;
    for (int i = 3; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--dual-source") {
            // The option that follows needs a value after it. As the last argument it fails its
            // own test and ends in the usage message.
            options.dualSource = true;
        } else if (argument == "--nonuniform-set" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long set = std::strtoul(argv[++i], &end, 10);
            // Rejects text without leading digits, text with something after the number such as
            // "3x", and values above 0xFFFF. The last test also catches "-1", which strtoul wraps
            // to its largest value.
            if (end == argv[i] || *end != '\0' || set > 0xFFFF) {
                return usage();
            }
            options.nonUniformSets.push_back(uint32_t(set));
        } else {
            return usage();
        }
    }

    std::vector<uint32_t> words;
    std::string error;
    if (!RO64::readSpirvFile(input, words, error)) {
        std::fprintf(stderr, "ro64_spirv_patch: %s\n", error.c_str());
        return 1;
    }
    error = RO64::patchSpirv(words, options);
    if (!error.empty()) {
        std::fprintf(stderr, "ro64_spirv_patch: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Reached only after a successful patch, so a module that cannot be patched leaves the output
    // path untouched.
    if (!RO64::writeFileBytes(output, words.data(), words.size() * sizeof(uint32_t), error)) {
        std::fprintf(stderr, "ro64_spirv_patch: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
