// Runs RSP programs through UcodeRecomp: translates the words, compiles the C++ with the build
// kit's compiler into a library of its own and loads it. For ucode_exec and its benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrune/rsp.h"

namespace ucode_exec {

class TranslatedProgram {
public:
    // Translates the program (IMEM 0 onwards), compiles and loads it. On failure entry() is
    // null and error() says why (UcodeRecomp's message when it refused the program).
    explicit TranslatedProgram(const std::vector<uint32_t>& words);
    ~TranslatedProgram();
    TranslatedProgram(const TranslatedProgram&) = delete;
    TranslatedProgram& operator=(const TranslatedProgram&) = delete;

    RspUcodeFunction entry() const { return entry_; }
    const std::string& error() const { return error_; }
    bool refused() const { return refused_; }

private:
    std::filesystem::path scratch_;
    void* library_ = nullptr;
    RspUcodeFunction entry_ = nullptr;
    std::string error_;
    bool refused_ = false;
};

}  // namespace ucode_exec
