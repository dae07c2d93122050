// Hashing a 12 MiB ROM-sized file: this program's SHA-256 against sha256sum and
// openssl dgst -sha256 on the same file in the same run, and the portable engine (for
// processors without SHA extensions) against openssl's own code with those masked.
//
//   sha256_bench [ROUNDS]     run the comparison (default 15 rounds)
//   sha256_bench --hash FILE       print the digest of FILE, mapped (a timed child process)
//   sha256_bench --hash-read FILE  the same with FILE read into memory first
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

// openssl speed's SHA-256 throughput over 16 KiB buffers, in MB/s, with the SHA extensions
// masked out of the processor's capabilities (OPENSSL_ia32cap, second word: CPUID leaf 7
// EBX bit 29); 0 when openssl cannot be run.
double openssl_speed_without_sha_extensions(const fs::path& dir) {
    const fs::path log = dir / "openssl-speed.txt";
    std::error_code ignored;
    fs::remove(log, ignored);
    const int status = platform::run_program_logged_with_environment(
        {"/usr/bin/openssl", "speed", "-seconds", "1", "-bytes", "16384", "-evp", "sha256"}, dir, log,
        {"OPENSSL_ia32cap=:~0x20000000"});
    if (status != 0) return 0;
    std::ifstream in(log);
    std::string line;
    double thousands = 0;
    while (std::getline(in, line))
        if (line.rfind("sha256 ", 0) == 0) thousands = std::atof(line.c_str() + line.find_first_not_of(' ', 6));
    return thousands / 1e3;   // openssl prints thousands of bytes per second
}

} // namespace

// The child process as the ROM check works: the whole file read into a buffer first.
int hash_file_read(const char* file) {
    const std::vector<uint8_t> bytes = read_all(file);
    std::printf("%s  %s\n", sha256_hex(bytes).c_str(), file);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hash") return hash_file(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--hash-read") return hash_file_read(argv[2]);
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
    double portable_mb = 0;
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
        if (engine == Sha256Engine::portable) portable_mb = image_size / 1e3 / m;
        std::printf("  hash alone in process, %-16s %8.2f ms   %.0f MB/s\n",
                    engine == Sha256Engine::portable ? "portable" : "SHA extensions", m, image_size / 1e3 / m);
    }

    // The reference for the portable engine: openssl's own code on this processor with its
    // SHA extensions masked, as it runs on processors without them (its throughput over
    // 16 KiB buffers, in process), against the portable engine's hash-alone median.
    std::vector<double> openssl_mb;
    for (int r = 0; r < std::max(3, rounds / 3); ++r) {
        const double mb = openssl_speed_without_sha_extensions(dir);
        if (mb > 0) openssl_mb.push_back(mb);
    }
    if (openssl_mb.empty()) {
        std::printf("  openssl speed without SHA extensions: not available\n");
    } else {
        const double reference = median(openssl_mb);
        std::printf("  openssl sha256 without SHA extensions     %8.0f MB/s\n", reference);
        std::printf("portable_vs_openssl_without_sha_extensions %.2f\n", reference / portable_mb);
    }

    fs::remove_all(dir);
    return 0;
}
