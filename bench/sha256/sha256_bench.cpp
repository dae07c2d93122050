// Hashing a 12 MiB ROM-sized file: this program's SHA-256 against sha256sum and
// openssl dgst -sha256 on the same file in the same run, and the portable engine (for
// processors without SHA extensions) against openssl's own code with those masked.
//
//   sha256_bench [ROUNDS]     run the comparison (default 15 rounds)
//   sha256_bench --hash FILE       print the digest of FILE, mapped (a timed child process)
//   sha256_bench --hash-read FILE  the same with FILE read into memory first
//   sha256_bench --portable-vs-openssl ROUNDS  the portable engine against libcrypto (a child)
#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/rom/sha256.h"
#include "platform/child_process.h"
#include "platform/file_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t image_size = 12582912;

// The file in one read, as the ROM check reads it.
std::vector<uint8_t> read_all(const fs::path& file) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) platform::read_file_image(fd, size_t(info.st_size), bytes);
    if (fd >= 0) ::close(fd);
    return bytes;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Tool {
    const char* label;
    std::string program;
    std::vector<std::string> arguments;
    bool available = true;
    std::string digest = {};
    std::vector<double> ms = {};
};

// Runs the tool once, returns milliseconds, keeps the digest it printed.
double run_once(Tool& tool) {
    std::string error;
    const auto start = Clock::now();
    const auto result = platform::run_program_for_output(tool.program, tool.arguments, error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!result || result->exit_status != 0) {
        tool.available = false;
        return 0;
    }
    // "digest  file" (sha256sum, ours) or "SHA2-256(file)= digest" (openssl -r gives the first form).
    tool.digest = result->output.substr(0, 64);
    return ms;
}

// The child process: the file mapped (as the tools read it, without a 12 MiB copy) and
// hashed in one call.
int hash_file(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return 1;
    const size_t size = size_t(info.st_size);
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
    ::close(fd);
    if (map == MAP_FAILED) return 1;
    std::printf("%s  %s\n", sha256_hex({static_cast<const uint8_t*>(map), size}).c_str(), file);
    return 0;
}

// The child process of the portable engine's comparison: the image hashed by the portable
// engine and by openssl's own code (libcrypto, loaded with the program through libcurl),
// in turn, the best time of each. The parent starts it with OPENSSL_ia32cap masking the
// SHA extensions, which libcrypto reads when it loads. Prints "OURS_MS OPENSSL_MS".
int portable_vs_openssl(int rounds) {
    using Digest = int (*)(const void*, size_t, unsigned char*, unsigned int*, const void*, void*);
    using Sha256 = const void* (*)();
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW);
    const auto digest = crypto ? reinterpret_cast<Digest>(dlsym(crypto, "EVP_Digest")) : nullptr;
    const auto sha256 = crypto ? reinterpret_cast<Sha256>(dlsym(crypto, "EVP_sha256")) : nullptr;
    if (!digest || !sha256) return 1;
    std::vector<uint8_t> image(image_size);
    std::mt19937 random(7);
    for (auto& b : image) b = uint8_t(random());
    double ours = 1e9, theirs = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        volatile size_t keep = sha256_hex(image, Sha256Engine::portable).size();
        (void)keep;
        ours = std::min(ours, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        unsigned char md[32];
        unsigned int length = 0;
        start = Clock::now();
        if (digest(image.data(), image.size(), md, &length, sha256(), nullptr) != 1) return 1;
        theirs = std::min(theirs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("%.3f %.3f\n", ours, theirs);
    return 0;
}

} // namespace

// The child process as the ROM check works: the whole file read into a buffer first.
int hash_file_read(const char* file) {
    const std::vector<uint8_t> bytes = read_all(file);
    std::printf("%s  %s\n", sha256_hex(bytes).c_str(), file);
    return 0;
}

constexpr const char* kUsage =
    "usage: sha256_bench [ROUNDS=15]                 this program's SHA-256 against sha256sum and openssl\n"
    "       sha256_bench --hash FILE                 the digest of FILE, mapped\n"
    "       sha256_bench --hash-read FILE            the same with FILE read into memory first\n"
    "       sha256_bench --portable-vs-openssl ROUNDS  the portable engine against libcrypto\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    if (argc == 3 && std::string(argv[1]) == "--hash") return hash_file(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--hash-read") return hash_file_read(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--portable-vs-openssl") return portable_vs_openssl(std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

    std::string pattern = (fs::temp_directory_path() / "sha256-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    const fs::path file = dir / "image.z64";
    std::vector<uint8_t> image(image_size);
    std::mt19937 random(7);
    for (auto& b : image) b = uint8_t(random());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;

    std::vector<Tool> tools = {
        {"kestrune sha256 (mapped, process)", self, {"--hash", file.string()}},
        {"kestrune sha256 (read, process)", self, {"--hash-read", file.string()}},
        {"sha256sum", "sha256sum", {file.string()}},
        {"openssl dgst -sha256", "openssl", {"dgst", "-sha256", "-r", file.string()}},
    };

    // One warm-up pass puts the file in the page cache and finds out which tools exist.
    for (Tool& t : tools) run_once(t);
    for (int r = 0; r < rounds; ++r)
        for (Tool& t : tools)
            if (t.available) t.ms.push_back(run_once(t));

    bench::printLoadAverage();
    std::printf("SHA-256 of a 12 MiB image, %d rounds, tools run in turn (A B C D A B C D ...), medians\n", rounds);
    std::printf("SHA extensions on this processor: %s\n", sha256_cpu_has_sha_extensions() ? "yes" : "no");
    for (const Tool& t : tools) {
        if (!t.available) std::printf("  %-34s not installed\n", t.label);
        else
            std::printf("  %-34s %8.2f ms   digest %s\n", t.label, median(t.ms),
                        t.digest == tools[0].digest ? "matches" : "DIFFERS");
    }
    for (size_t ours = 0; ours < 2; ++ours) {
        if (!tools[ours].available) continue;
        for (size_t other = 2; other < tools.size(); ++other) {
            if (!tools[other].available) continue;
            std::printf("  ratio %s / %s = %.2f\n", tools[ours].label, tools[other].label,
                        median(tools[ours].ms) / median(tools[other].ms));
        }
    }

    // In-process figures: the hash alone, without starting a process or reading the file.
    for (Sha256Engine engine : {Sha256Engine::portable, Sha256Engine::sha_extensions}) {
        if (engine == Sha256Engine::sha_extensions && !sha256_cpu_has_sha_extensions()) continue;
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            volatile size_t keep = sha256_hex(image, engine).size();
            (void)keep;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const double m = median(ms);
        std::printf("  hash alone in process, %-16s %8.2f ms   %.0f MB/s\n",
                    engine == Sha256Engine::portable ? "portable" : "SHA extensions", m, image_size / 1e3 / m);
    }

    // The reference for the portable engine: openssl's own code on this processor with its
    // SHA extensions masked (OPENSSL_ia32cap, second word: CPUID leaf 7 EBX bit 29), as it
    // runs on processors without them; both in one child process, in turn, best of 25.
    const fs::path log = dir / "portable-vs-openssl.txt";
    const int status = platform::run_program_logged_with_environment(
        {self, "--portable-vs-openssl", "25"}, dir, log, {"OPENSSL_ia32cap=:~0x20000000"});
    double ours_ms = 0, openssl_ms = 0;
    if (status == 0 && (std::ifstream(log) >> ours_ms >> openssl_ms) && openssl_ms > 0) {
        std::printf("  portable engine, best of 25                %8.2f ms\n", ours_ms);
        std::printf("  openssl without SHA extensions, best of 25 %8.2f ms\n", openssl_ms);
        std::printf("portable_vs_openssl_without_sha_extensions %.2f\n", ours_ms / openssl_ms);
    } else {
        std::printf("  openssl's libcrypto could not be used for the portable engine's reference\n");
    }

    fs::remove_all(dir);
    return 0;
}
