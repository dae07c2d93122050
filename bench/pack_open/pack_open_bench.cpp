// Opening a texture pack as the pack loader does: open it, list it, read its database and
// look up every entry's image.
//
//   pack_open_bench              writes a pack of 10,000 images with a 10,000-entry
//                                "ro64.json" as a folder and as a zip (made by the zip tool),
//                                and measures each in a fresh process
//   pack_open_bench PACK         opens PACK (a folder or a zip), loads every file, and
//                                prints how many there are and how many failed to load
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "platform/child_process.h"
#include "ro64/textures/file_system_directory.h"
#include "ro64/textures/file_system_zip.h"
#include "ro64/textures/replacement_database_json.h"
#include "ro64/textures/replacement_database_reader.h"
#include "ro64/textures/replacement_text.h"

namespace fs = std::filesystem;
using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int imageCount = 10000;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory of this process from /proc/self/status, in KiB: all of it, and the
// anonymous part alone (without pages of mapped files).
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

std::unique_ptr<FileSystem> openPack(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return std::make_unique<FileSystemDirectory>(path);
    if (fs::is_regular_file(path, error)) return FileSystemZip::create(path, "");
    return nullptr;
}

// One timed open in this process; prints "<label>_<figure> value" lines.
int measure(const std::string& label, const fs::path& path) {
    const long rssBefore = statusKiB("VmRSS:");
    const long anonBefore = statusKiB("RssAnon:");
    const auto start = Clock::now();

    auto step = Clock::now();
    const std::unique_ptr<FileSystem> pack = openPack(path);
    if (!pack) {
        std::fprintf(stderr, "Cannot open the pack %s\n", path.c_str());
        return 1;
    }
    const double openMs = since(step);

    step = Clock::now();
    size_t listed = 0;
    for (auto it = pack->begin(); it != pack->end(); ++it) listed += (*it).empty() ? 0 : 1;
    const double listMs = since(step);

    step = Clock::now();
    std::vector<uint8_t> text;
    if (!pack->load("ro64.json", text)) {
        std::fprintf(stderr, "The pack has no ro64.json\n");
        return 1;
    }
    const ReplacementDatabase database = parseReplacementDatabase(text);
    text.clear();
    text.shrink_to_fit();
    const double databaseMs = since(step);

    // As the loader resolves an entry's path: the canonical form, then whether it exists.
    step = Clock::now();
    size_t found = 0;
    for (const ReplacementEntry& entry : database.textures) {
        const std::string canonical = pack->makeCanonical(removeKnownExtension(entry.path) + ".png");
        found += !canonical.empty() && pack->exists(canonical);
    }
    const double existsMs = since(step);
    const double totalMs = since(start);

    std::printf("%s_open_ms %.2f\n", label.c_str(), openMs);
    std::printf("%s_list_ms %.2f\n", label.c_str(), listMs);
    std::printf("%s_database_ms %.2f\n", label.c_str(), databaseMs);
    std::printf("%s_exists_ms %.2f\n", label.c_str(), existsMs);
    std::printf("%s_total_ms %.2f\n", label.c_str(), totalMs);
    std::printf("%s_listed %zu\n", label.c_str(), listed);
    std::printf("%s_found %zu\n", label.c_str(), found);
    std::printf("%s_rss_growth_mib %.2f\n", label.c_str(), (statusKiB("VmRSS:") - rssBefore) / 1024.0);
    std::printf("%s_anonymous_rss_growth_mib %.2f\n", label.c_str(), (statusKiB("RssAnon:") - anonBefore) / 1024.0);
    return 0;
}

// Loads every file of a pack given by the user. A damaged pack shows as failed loads.
int loadEverything(const fs::path& path) {
    const std::unique_ptr<FileSystem> pack = openPack(path);
    if (!pack) {
        std::fprintf(stderr, "error: %s cannot be opened as a texture pack\n", path.c_str());
        return 1;
    }
    size_t entries = 0;
    size_t failed = 0;
    std::vector<uint8_t> bytes;
    for (auto it = pack->begin(); it != pack->end(); ++it) {
        ++entries;
        failed += pack->load(*it, bytes) ? 0 : 1;
    }
    std::printf("entries %zu\nfailed %zu\n", entries, failed);
    return 0;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// 10,000 small images in 100 folders, and a database naming each of them.
void writePack(const fs::path& root) {
    ReplacementDatabase database;
    std::string image(200, '\0');
    for (int i = 0; i < imageCount; ++i) {
        const uint64_t hash = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
        const std::string folder = "tex/" + std::to_string(i % 100);
        const std::string name = folder + "/" + hashToText(hash);
        fs::create_directories(root / folder);
        for (size_t b = 0; b < image.size(); ++b) image[b] = char(hash >> (b % 64));
        writeFile(root / (name + ".png"), image);
        database.textures.push_back({name, {hashToText(hash), hashToText(hash).substr(0, 8) + "#0#2"}});
    }
    writeFile(root / "ro64.json", replacementDatabaseText(database));
}

std::string selfPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return self;
}

int generatedPacks() {
    std::string pattern = (fs::temp_directory_path() / "pack-open-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    const fs::path folder = dir / "pack";
    const fs::path zip = dir / "pack.zip";
    writePack(folder);
    const int zipped =
        platform::run_program_logged({"/usr/bin/zip", "-q", "-r", zip.string(), "."}, folder, dir / "zip.log");
    if (zipped != 0) {
        std::fprintf(stderr, "error: the zip tool failed (%d)\n", zipped);
        fs::remove_all(dir);
        return 1;
    }
    std::printf("images %d\nzip_archive_mib %.2f\n", imageCount, fs::file_size(zip) / 1048576.0);
    std::fflush(stdout);
    int result = 0;
    for (const auto& [label, path] : {std::pair{"folder", folder}, std::pair{"zip", zip}}) {
        std::string error;
        const auto child = platform::run_program_for_output(selfPath(), {"--measure", label, path.string()}, error);
        if (!child || child->exit_status != 0) {
            std::fprintf(stderr, "error: measuring the %s failed %s\n", label, error.c_str());
            result = 1;
            continue;
        }
        std::fputs(child->output.c_str(), stdout);
    }
    fs::remove_all(dir);
    bench::printLoadAverage();
    return result;
}

} // namespace

constexpr const char* kUsage =
    "usage: pack_open_bench          a generated pack of 10,000 images, as a folder and as a zip, each\n"
    "                                opened in a fresh process: open, list, database, look-ups\n"
    "       pack_open_bench PACK     opens PACK (a folder or a zip) and loads every file\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    try {
        if (argc == 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3]);
        if (argc == 2) return loadEverything(argv[1]);
        if (argc == 1) return generatedPacks();
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
