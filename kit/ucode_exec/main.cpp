// ucode_exec: runs an RSP program through UcodeRecomp, for checking the translator against
// other models of the RSP. Usage: ucode_exec PROGRAM.bin DMEM.bin OUT.bin
// PROGRAM.bin holds big-endian instruction words loaded at IMEM 0, DMEM.bin a 4 KiB image.
// The program is translated, compiled with the build kit's compiler, run from IMEM 0 until
// BREAK, and the final DMEM written to OUT.bin. A program that cannot be translated ends
// with exit code 1 and UcodeRecomp's message.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kestrune/rsp.h"
#include "kit/guestrecomp/src/recomp_error.h"
#include "kit/ucoderecomp/src/ucode_recomp.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t memory_size = 0x1000;

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "ucode_exec: %s\n", message.c_str());
    return 1;
}

// A scratch folder removed when the run ends.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "ucode_exec_XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: ucode_exec PROGRAM.bin DMEM.bin OUT.bin");
    std::vector<uint8_t> program, dmem;
    if (!read_file(argv[1], program)) return fail(std::string("cannot read ") + argv[1]);
    if (!read_file(argv[2], dmem)) return fail(std::string("cannot read ") + argv[2]);
    if (program.empty() || program.size() % 4 || program.size() > memory_size)
        return fail("the program must be 4 to 4096 bytes of whole instruction words");
    if (dmem.size() != memory_size) return fail("the DMEM image must be 4096 bytes");

    std::vector<uint32_t> words(program.size() / 4);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint32_t(program[4 * i]) << 24 | uint32_t(program[4 * i + 1]) << 16 |
                   uint32_t(program[4 * i + 2]) << 8 | program[4 * i + 3];
    ucoderecomp::UcodeConfig config;
    config.text_address = 0;
    config.text_size = uint32_t(program.size());
    config.entry_address = 0;
    config.function_name = "ucode_exec_program";
    ucoderecomp::UcodeResult translated;
    try {
        translated = ucoderecomp::translate_ucode(config, words);
    } catch (const guestrecomp::RecompError& e) {
        return fail(std::string("UcodeRecomp: ") + e.what());
    }

    ScratchFolder scratch;
    if (scratch.path.empty()) return fail("cannot make a scratch folder");
    const fs::path source = scratch.path / "program.cpp", library = scratch.path / "program.so";
    {
        std::ofstream out(source, std::ios::binary);
        out << translated.code;
        if (!out) return fail("cannot write the translated program");
    }
    const std::vector<std::string> compile{UCODE_EXEC_ZIG, "c++", "-target", "x86_64-linux-gnu", "-O2", "-std=c++20",
                                           "-fPIC", "-shared", "-nostdlib++", "-I" UCODE_EXEC_SDK_INCLUDE,
                                           source.string(), "-o", library.string()};
    const fs::path log = scratch.path / "compile.log";
    if (platform::run_program_logged_with_environment(compile, scratch.path, log,
                                                      {"ZIG_GLOBAL_CACHE_DIR=" UCODE_EXEC_ZIG_CACHE,
                                                       "ZIG_LOCAL_CACHE_DIR=" UCODE_EXEC_ZIG_CACHE}) != 0) {
        std::ifstream in(log);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        return fail("the translated program does not compile");
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(std::string("cannot load the translated program: ") + dlerror());
    auto run = reinterpret_cast<RspUcodeFunction>(dlsym(handle, "ucode_exec_program"));
    if (!run) return fail("the translated program has no entry");

    // DMEM and IMEM keep 32-bit words in host order (the byte at X at X ^ 3).
    static RspState rsp;
    for (uint32_t a = 0; a < memory_size; a++) rsp.dmem[a ^ 3] = dmem[a];
    for (uint32_t a = 0; a < program.size(); a++) rsp.imem[a ^ 3] = program[a];
    if (run(&rsp) != RSP_EXIT_BROKE) return fail("the program did not end with BREAK");
    for (uint32_t a = 0; a < memory_size; a++) dmem[a] = rsp.dmem[a ^ 3];

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dmem.data()), std::streamsize(dmem.size()));
    out.close();
    if (!out) return fail(std::string("cannot write ") + argv[3]);
    return 0;
}
