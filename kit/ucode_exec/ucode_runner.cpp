/*
 * Builds a callable host function from RSP instruction words: the constructor translates them to
 * C++, compiles that text into a shared library in a scratch folder of its own, loads the library
 * and looks up the function. Each step needs the one before it, and a failing step records its
 * message and returns with the entry still null. The destructor unloads the library before it
 * deletes the folder, so the entry pointer must not be called after the object is gone.
 */
#include "kit/ucode_exec/ucode_runner.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "kit/guestrecomp/src/recomp_error.h"
#include "kit/ucoderecomp/src/ucode_recomp.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace ucode_exec {

TranslatedProgram::TranslatedProgram(const std::vector<uint32_t>& words) {
    ucoderecomp::UcodeConfig config;
    config.text_address = 0;
    config.text_size = uint32_t(words.size() * 4);
    config.entry_address = 0;
    config.function_name = "ucode_exec_program";
    ucoderecomp::UcodeResult translated;
    try {
        translated = ucoderecomp::translate_ucode(config, words);
    } catch (const guestrecomp::RecompError& e) {
        // Only this path sets refused_, which lets a caller tell a program the translator rejects
        // from a failure of the folder, compiler or loader.
        error_ = std::string("UcodeRecomp: ") + e.what();
        refused_ = true;
        return;
    }

    std::string pattern = (fs::temp_directory_path() / "ucode_exec_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a scratch folder";
        return;
    }
    scratch_ = pattern;
    const fs::path source = scratch_ / "program.cpp", library = scratch_ / "program.so", log = scratch_ / "log.txt";
    {
        std::ofstream out(source, std::ios::binary);
        out << translated.code;
        if (!out) {
            error_ = "cannot write the translated program";
            return;
        }
    }
    const std::vector<std::string> compile{UCODE_EXEC_ZIG, "c++", "-target", "x86_64-linux-gnu", "-O2", "-std=c++20",
                                           "-fPIC", "-msse4.1", "-shared", "-nostdlib++", "-I" UCODE_EXEC_SDK_INCLUDE,
                                           source.string(), "-o", library.string()};
    if (platform::run_program_logged_with_environment(
            compile, scratch_, log,
            {"ZIG_GLOBAL_CACHE_DIR=" UCODE_EXEC_ZIG_CACHE, "ZIG_LOCAL_CACHE_DIR=" UCODE_EXEC_ZIG_CACHE}) != 0) {
        std::ifstream in(log);
        error_ = "the translated program does not compile:\n" + std::string(std::istreambuf_iterator<char>(in), {});
        return;
    }
    // RTLD_LOCAL keeps the fixed symbol name of several loaded programs apart.
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error_ = std::string("cannot load the translated program: ") + dlerror();
        return;
    }
    entry_ = reinterpret_cast<RspUcodeFunction>(dlsym(library_, "ucode_exec_program"));
    if (!entry_) error_ = "the translated program has no entry";
}

TranslatedProgram::~TranslatedProgram() {
    if (library_) dlclose(library_);
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

}  // namespace ucode_exec
