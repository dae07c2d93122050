// GuestRecomp throughput: translates a synthetic code image of about 100,000 instructions
// (functions with a compiled-code mix of loads, stores, arithmetic, float operations,
// branches and calls), writes the generated folder, and compiles it with the kit's zig as the
// first-start build does (one compiler per source, on every hardware thread). Prints guest
// instructions per second and the translation's share of the compile time.
// Usage: guestrecomp_bench [FUNCTIONS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "kit/guestrecomp/src/guest_recomp.h"
#include "platform/child_process.h"

using namespace guestrecomp;

namespace {

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) { return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn; }
uint32_t f_type(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t fn) { return 17u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | fn; }

constexpr uint32_t base = 0x80000400;
constexpr uint32_t body_blocks = 12;  // of 8 instructions each

// One function of 4 + 8 * body_blocks + 6 words; calls the next one.
void emit_function(std::vector<uint32_t>& w, uint32_t next) {
    w.push_back(i_type(9, 29, 29, -32));             // addiu sp, sp, -32
    w.push_back(i_type(43, 29, 31, 28));             // sw ra, 28(sp)
    w.push_back(i_type(43, 29, 16, 24));             // sw s0, 24(sp)
    w.push_back(r_type(4, 0, 16, 0, 37));            // or s0, a0, zero
    for (uint32_t b = 0; b < body_blocks; b++) {
        w.push_back(i_type(35, 16, 8, 4 * b));       // lw t0, 4b(s0)
        w.push_back(r_type(8, 5, 9, 0, 33));         // addu t1, t0, a1
        w.push_back(r_type(0, 9, 10, 3, 0));         // sll t2, t1, 3
        w.push_back(i_type(49, 16, 4, 64));          // lwc1 f4, 64(s0)
        w.push_back(f_type(16, 4, 4, 6, 2));         // mul.s f6, f4, f4
        w.push_back(i_type(10, 10, 1, 100));         // slti at, t2, 100
        w.push_back(i_type(4, 1, 0, 1));             // beq at, zero, +1 (skip next)
        w.push_back(i_type(43, 16, 10, 4 * b));      // sw t2, 4b(s0)   (delay slot)
    }
    w.push_back(3u << 26 | ((next >> 2) & 0x03FFFFFF));  // jal next
    w.push_back(0);                                   // nop
    w.push_back(i_type(35, 29, 31, 28));             // lw ra, 28(sp)
    w.push_back(i_type(35, 29, 16, 24));             // lw s0, 24(sp)
    w.push_back(0x03E00008);                          // jr ra
    w.push_back(i_type(9, 29, 29, 32));              // addiu sp, sp, 32
}

}  // namespace

constexpr const char* kUsage =
    "usage: guestrecomp_bench [FUNCTIONS=943]\n"
    "GuestRecomp on a synthetic code image of about 100,000 instructions, then the kit's zig over the\n"
    "generated folder. Prints guest instructions per second and the translation's share of the compile.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const uint32_t functions = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 943;
    const uint32_t words_per_function = 4 + 8 * body_blocks + 6;
    std::vector<uint32_t> words;
    words.reserve(size_t(functions) * words_per_function);
    Section section{"bench", 0x1000, base, functions * words_per_function * 4, {}};
    for (uint32_t f = 0; f < functions; f++) {
        const uint32_t start = base + f * words_per_function * 4;
        const uint32_t next = f + 1 < functions ? start + words_per_function * 4 : base;
        char name[32];
        std::snprintf(name, sizeof name, "func_%08X", start);
        section.functions.push_back({name, start, words_per_function * 4});
        emit_function(words, next);
    }
    std::vector<uint8_t> rom(0x1000, 0);
    rom[0] = 0x80; rom[1] = 0x37; rom[8] = 0x80; rom[10] = 0x04;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) rom.push_back(static_cast<uint8_t>(w >> (24 - 8 * i)));

    CodeImage image(std::move(rom), {section}, {});
    RecompConfig config;
    config.include_text = "#include \"kestrune_full.h\"";
    config.output_dir = std::filesystem::temp_directory_path() / ("guestrecomp_bench_" + std::to_string(::getpid()));

    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    TranslatedProgram program = translate_program(image, config);
    const auto t1 = clock::now();
    const uint64_t files = write_program(image, config, program);
    const auto t2 = clock::now();

    // The compile, as the first start runs it.
    std::vector<std::filesystem::path> sources;
    for (const auto& e : std::filesystem::directory_iterator(config.output_dir))
        if (e.path().extension() == ".c") sources.push_back(e.path());
    std::vector<std::string> flags{"-target", "x86_64-linux-gnu", "-O2", "-fwrapv", "-fno-strict-aliasing", "-msse4.1",
                                   "-w", "-fPIC", "-I" BENCH_SDK_INCLUDE, "-std=c11"};
    {
        std::ifstream cflags(BENCH_SDK_CFLAGS);
        for (std::string line; std::getline(cflags, line);)
            if (!line.empty() && line[0] == '-') flags.push_back(line);
    }
    // A cache of this run's own: the compile is timed cold, as a first start has it.
    const std::string cache = (config.output_dir / "zig-cache").string();
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto c0 = clock::now();
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); w++)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < sources.size();) {
                std::vector<std::string> args{BENCH_ZIG, "cc"};
                args.insert(args.end(), flags.begin(), flags.end());
                args.insert(args.end(), {"-c", sources[i].string(), "-o", sources[i].string() + ".o"});
                if (platform::run_program_logged_with_environment(args, config.output_dir, config.output_dir / "compile.log",
                                                                  {"ZIG_GLOBAL_CACHE_DIR=" + cache, "ZIG_LOCAL_CACHE_DIR=" + cache}) != 0)
                    failed = true;
            }
        });
    for (std::thread& t : workers) t.join();
    const auto c1 = clock::now();
    std::filesystem::remove_all(config.output_dir);
    if (failed) {
        std::fprintf(stderr, "the generated code did not compile\n");
        return 1;
    }

    const double translate_s = std::chrono::duration<double>(t1 - t0).count();
    const double total_s = std::chrono::duration<double>(t2 - t0).count();
    const double compile_s = std::chrono::duration<double>(c1 - c0).count();
    const double n = static_cast<double>(program.summary.instructions);
    bench::printLoadAverage();
    std::printf("instructions %.0f\n", n);
    std::printf("generated_files %llu\n", static_cast<unsigned long long>(files));
    std::printf("translate_s %.3f\n", translate_s);
    std::printf("translate_instructions_per_second %.0f\n", n / translate_s);
    std::printf("translate_and_write_s %.3f\n", total_s);
    std::printf("compile_s %.2f\n", compile_s);
    std::printf("compile_threads %u\n", std::max(1u, std::thread::hardware_concurrency()));
    std::printf("translate_share_of_compile_percent %.1f\n", 100.0 * total_s / compile_s);
    return 0;
}
