// ucode_exec: runs an RSP program through UcodeRecomp, for checking the translator against
// other models of the RSP. Usage: ucode_exec PROGRAM.bin DMEM.bin OUT.bin
// PROGRAM.bin holds big-endian instruction words loaded at IMEM 0, DMEM.bin a 4 KiB image.
// The program is translated, compiled with the build kit's compiler, run from IMEM 0 until
// BREAK, and the final DMEM written to OUT.bin. A program that cannot be translated ends
// with exit code 1 and UcodeRecomp's message.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kestrune/rsp.h"
#include "kit/ucode_exec/ucode_runner.h"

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
    const ucode_exec::TranslatedProgram translated(words);
    if (!translated.entry()) return fail(translated.error());
    RspUcodeFunction run = translated.entry();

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
