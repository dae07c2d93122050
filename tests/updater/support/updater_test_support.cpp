/*
 * Gives the updater tests their surroundings: temporary folders, file access, a services object
 * tied to a folder, and release answers as JSON. Tests typically fill a folder, act on it and
 * compare snapshots, or point the updater at a local server through the environment.
 */
#include "updater_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "test_sha256.h"

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& label) {
    std::string pattern = (fs::temp_directory_path() / ("kestrune-" + label + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the pattern must be writable and holds the
    // real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form does not throw on file system errors, which a destructor must not let
    // out.
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes, unsigned mode) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the bytes before the mode is set. The separate chmod gives exactly that
    // mode, whatever the umask.
    out.close();
    ::chmod(path.c_str(), mode);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        fs::path relative = it->path().lexically_relative(folder);
        // Looks at the first path part alone, so ".update" is left out at the top but "a/.update"
        // is kept. Recursion is switched off so its contents are not visited.
        if (*relative.begin() == ".update") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Must come first, because the checks for files and folders follow links.
        if (it->is_symlink()) {
            files[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            files[relative.string()] = read_file(it->path());
        } else if (it->is_directory()) {
            // The trailing slash marks a folder, so that empty folders show up in a comparison
            // too.
            files[relative.string() + "/"] = "";
        }
    }
    return files;
}

UpdaterServices test_services(const fs::path& program_folder) {
    UpdaterServices services;
    services.sha256_hex = [](const std::uint8_t* data, std::size_t size) { return test_sha256_hex(data, size); };
    // The path is captured by value because the services outlive this call's argument.
    services.data_folder = [program_folder] { return program_folder; };
    services.executable_folder = [program_folder] { return program_folder; };
    services.launched_by_yarrowgate = [] { return false; };
    services.run_tool_logged = platform::run_program_logged;
    return services;
}

bool wait_until(const std::function<bool()>& condition) {
    // 6000 rounds of 5 ms make at least 30 seconds; the check after the loop covers the last
    // sleep.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

void use_update_api(const std::string& base) {
    ::setenv("KESTRUNE_UPDATE_API", base.c_str(), 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
}

nlohmann::json release_json(const std::string& tag, const nlohmann::json& assets) {
    return {{"tag_name", tag},
            {"html_url", "https://github.com/o/r/releases/tag/" + tag},
            {"body", "What is new in " + tag},
            {"assets", assets}};
}

// Leaves out size and digest; tests that need them add the fields themselves.
nlohmann::json asset_json(const std::string& name, const std::string& url) {
    return {{"name", name}, {"browser_download_url", url}};
}
