// ro64_spirv_embed IN NAME OUT_CPP OUT_H: writes a SPIR-V module as a C++ array of words, with a
// header that declares it as RO64::ShaderModules::NAME.
#include <cstdio>
#include <string>

#include "ro64/shaders/tools/spirv_file.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: ro64_spirv_embed IN NAME OUT_CPP OUT_H\n", stderr);
        return 2;
    }
    const std::string input = argv[1];
    const std::string name = argv[2];
    std::vector<uint32_t> words;
    std::string error;
    if (!RO64::readSpirvFile(input, words, error)) {
        std::fprintf(stderr, "ro64_spirv_embed: %s\n", error.c_str());
        return 1;
    }

    const std::string header = "#pragma once\n\n// The SPIR-V module " + name + ", generated from " + input +
                               "; do not edit.\n\n#include <cstdint>\n#include <span>\n\nnamespace RO64::ShaderModules "
                               "{\n\nextern const std::span<const uint32_t> " + name + ";\n\n} // namespace "
                               "RO64::ShaderModules\n";
    std::string source = "// The SPIR-V module " + name + ", generated from " + input +
                         "; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace RO64::ShaderModules "
                         "{\n\nnamespace {\nconstexpr uint32_t words[] = {";
    char number[24];
    for (size_t i = 0; i < words.size(); i++) {
        std::snprintf(number, sizeof(number), "%s0x%08x,", (i % 8 == 0) ? "\n    " : " ", words[i]);
        source += number;
    }
    source += "\n};\n} // namespace\n\nextern const std::span<const uint32_t> " + name +
              ";\nconstinit const std::span<const uint32_t> " + name +
              "(words);\n\n} // namespace RO64::ShaderModules\n";

    if (!RO64::writeFileBytes(argv[3], source.data(), source.size(), error) ||
        !RO64::writeFileBytes(argv[4], header.data(), header.size(), error)) {
        std::fprintf(stderr, "ro64_spirv_embed: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
