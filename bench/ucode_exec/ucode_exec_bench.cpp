// Speed of translated RSP microcode: a vector loop of the kind audio microcode runs (loads,
// fractional multiplies and accumulations, clamps, a clip, stores), translated by UcodeRecomp
// and compiled with the kit's compiler, against the reference model interpreting the same
// loop. Prints RSP instructions per second of each, their ratio and the one-minute load average.
// Usage: ucode_exec_bench [ITERATIONS]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "kit/ucode_exec/ucode_runner.h"
#include "tests/kit/ucode/rsp_model.h"

using namespace rsp_model;

namespace {

std::vector<uint32_t> vector_loop(uint16_t iterations) {
    std::vector<uint32_t> w;
    w.push_back(enc::ori(4, 0, iterations));
    w.push_back(enc::ori(5, 0, 0));
    const size_t loop = w.size();
    w.push_back(enc::load(form::Q, 1, 0, 5, 0));
    w.push_back(enc::load(form::Q, 2, 0, 5, 1));
    w.push_back(enc::load(form::Q, 3, 0, 5, 2));
    w.push_back(enc::vector_op(op::VMULF, 4, 1, 2, 0));
    w.push_back(enc::vector_op(op::VMACF, 4, 3, 2, 8));
    w.push_back(enc::vector_op(op::VMADN, 5, 1, 3, 4));
    w.push_back(enc::vector_op(op::VMADH, 6, 2, 3, 0));
    w.push_back(enc::vector_op(op::VMUDM, 7, 4, 5, 2));
    w.push_back(enc::vector_op(op::VMADL, 7, 6, 5, 0));
    w.push_back(enc::vector_op(op::VADD, 8, 7, 4, 0));
    w.push_back(enc::vector_op(op::VSUB, 9, 8, 1, 3));
    w.push_back(enc::vector_op(op::VCH, 10, 9, 2, 0));
    w.push_back(enc::vector_op(op::VCL, 10, 8, 3, 0));
    w.push_back(enc::vector_op(op::VMRG, 11, 10, 9, 0));
    w.push_back(enc::vector_op(op::VAND, 12, 11, 1, 12));
    w.push_back(enc::vector_op(op::VXOR, 13, 12, 4, 0));
    w.push_back(enc::vector_op(op::VSAR, 14, 0, 0, 9));
    w.push_back(enc::store(form::Q, 13, 0, 5, 8));
    w.push_back(enc::store(form::Q, 10, 0, 5, 9));
    w.push_back(enc::addiu(5, 5, 16));
    w.push_back(enc::ori(6, 0, 0));
    w.push_back(enc::addiu(4, 4, -1));
    w.push_back(enc::bgtz(4, int16_t(int(loop) - int(w.size()) - 1)));
    w.push_back(enc::nop);
    w.push_back(enc::brk());
    w.push_back(enc::nop);
    return w;
}

// The DMEM input: a pattern of varied samples.
void fill(uint8_t* big_endian) {
    for (uint32_t a = 0; a < 4096; a++) big_endian[a] = uint8_t(a * 37 + (a >> 5) * 11);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

constexpr const char* kUsage =
    "usage: ucode_exec_bench [ITERATIONS=100]\n"
    "A vector loop of audio microcode, translated by UcodeRecomp and compiled, against the reference\n"
    "model interpreting it. Prints RSP instructions per second of each and their ratio.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const int iterations = argc > 1 ? std::stoi(argv[1]) : 100;
    const std::vector<uint32_t> words = vector_loop(uint16_t(iterations));

    // The model: how many instructions one run executes, and how long the model takes.
    Rsp model;
    uint64_t per_run = 0;
    // Each run starts from the same memories; they are prepared once, outside the timing,
    // so that both sides time the loop and not the making of its input.
    uint8_t image[4096];
    fill(image);
    for (size_t i = 0; i < words.size(); i++) model.imem[i] = words[i];
    const auto model_start = std::chrono::steady_clock::now();
    int model_runs = 0;
    do {
        std::memcpy(model.dmem, image, sizeof image);
        per_run = model.run();
        model_runs++;
    } while (seconds_since(model_start) < 1.0);
    const double model_rate = double(per_run) * model_runs / seconds_since(model_start);

    const ucode_exec::TranslatedProgram translated(words);
    if (!translated.entry()) {
        std::fprintf(stderr, "%s\n", translated.error().c_str());
        return 1;
    }
    static RspState rsp;
    uint8_t swizzled[4096];  // the input in the translated code's layout (byte X at X ^ 3)
    for (uint32_t a = 0; a < 4096; a++) swizzled[a ^ 3] = image[a];
    // As long as the model, so that a busy machine disturbs both alike.
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    do {
        for (int r = 0; r < 1000; r++) {
            std::memcpy(rsp.dmem, swizzled, sizeof swizzled);
            if (translated.entry()(&rsp) != RSP_EXIT_BROKE) return 1;
        }
        runs += 1000;
    } while (seconds_since(start) < 1.0);
    const double translated_rate = double(per_run) * runs / seconds_since(start);

    // Both must have computed the same DMEM.
    for (uint32_t a = 0; a < 4096; a++)
        if (rsp.dmem[a ^ 3] != model.dmem[a]) {
            std::fprintf(stderr, "translated and model DMEM differ at 0x%03X\n", a);
            return 1;
        }
    bench::printLoadAverage();
    std::printf("loop_instructions_per_run %llu\n", static_cast<unsigned long long>(per_run));
    std::printf("translated_instructions_per_second %.0f\n", translated_rate);
    std::printf("model_instructions_per_second %.0f\n", model_rate);
    std::printf("translated_to_model_ratio %.1f\n", translated_rate / model_rate);
    return 0;
}
