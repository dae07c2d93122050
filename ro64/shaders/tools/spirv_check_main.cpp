// ro64_spirv_check IN: fails when the program's SPIR-V parser rejects a module, so that a module
// meant for specialization at run time cannot be built unless the program can specialize it.
#include <cstdio>
#include <string>

#include "ro64/shaders/spirv/spirv_shader.h"
#include "ro64/shaders/tools/spirv_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ro64_spirv_check IN\n", stderr);
        return 2;
    }
    std::vector<uint32_t> words;
    std::string error;
    if (!RO64::readSpirvFile(argv[1], words, error)) {
        std::fprintf(stderr, "ro64_spirv_check: %s\n", error.c_str());
        return 1;
    }
    // The parser has printed its reason on standard error.
    RO64::SpirvShader shader;
    if (!shader.parse(words.data(), words.size() * sizeof(uint32_t))) {
        std::fprintf(stderr, "ro64_spirv_check: %s cannot be specialized by the program's SPIR-V parser\n", argv[1]);
        return 1;
    }
    return 0;
}
