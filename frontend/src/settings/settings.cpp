#include "frontend/src/settings/settings.h"

#include "frontend/src/settings/data_folder.h"
#include "kestrune/build_config.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path settings_file_path() { return data_folder() / "kestrune.ini"; }

Settings load_settings() { return load_settings(settings_file_path()); }

Settings load_settings(const fs::path& file) {
    Settings s;
    // Read without waiting: a named pipe or a device in the file's place must not hold the
    // program before it has a window or a log.
    const platform::RegularFileRead read = platform::read_regular_file(file);
    if (!read.text) {
        if (!read.missing)
            std::fprintf(stderr, "SETTINGS %s not read (%s): the defaults are used\n", file.c_str(),
                         read.problem.c_str());
        return s;
    }
    std::istringstream in(*read.text);

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        const int n = std::atoi(value.c_str());

        if (key == "rom") s.rom = fs::path(value);
        else if (key == "fullscreen") {
            if (value == "1" && s.window_mode == 0) s.window_mode = 1;
        }
        else if (key == "window_mode") s.window_mode = std::clamp(n, 0, 2);
        else if (key == "widescreen") s.widescreen = value == "1";
        else if (key == "resolution") s.resolution = n;
        else if (key == "msaa") s.msaa = n;
        else if (key == "skip_launcher") s.skip_launcher = value == "1";
        else if (key == "master_volume") s.master_volume = std::clamp(n, 0, 100);
        else if (key == "audio_device") s.audio_device = value;
        else if (key == "render_gpu") s.render_gpu = value;
        else if (key.starts_with("cheat.")) {
            if (value == "1") s.cheats.insert(key.substr(6));
        }
        else s.other_keys[key] = value;
    }
    return s;
}

namespace {

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Writes all of data to fd; false on any error.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) return false;
        done += size_t(n);
    }
    return true;
}

// The file a chain of symbolic links ends at (the path itself when it is no link).
fs::path link_target(fs::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
        const fs::path next = fs::read_symlink(file, ec);
        if (ec) return file;
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    return file;
}

// Writes text beside the file under a name of its own (so that processes saving at once
// never write into one temporary file), flushes it to disk and renames it over the file
// in one step. The file keeps its permissions. On any failure the temporary file goes and
// the old file stays as it was.
bool replace_file(const fs::path& file, const std::string& text) {
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old_file;
    const mode_t mode = ::stat(file.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
    bool written = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (written) written = ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!written) ::unlink(temporary.c_str());
    return written;
}

} // namespace

bool save_settings(const Settings& settings) { return save_settings(settings, settings_file_path()); }

bool save_settings(const Settings& s, const fs::path& file, std::string* error) {
    std::string text;
    std::string refused;

    // One "key=value" line, unless the line would read back as something else.
    auto line = [&](const std::string& key, const std::string& value) {
        if (has_line_break(key) || has_line_break(value) || key.find('=') != std::string::npos) {
            std::string shown = key;
            for (char& c : shown)
                if (c == '\r' || c == '\n') c = '?';
            std::fprintf(stderr, "SETTINGS %s not saved: a line break in its name or value, or \"=\" in its name\n",
                         shown.c_str());
            refused += refused.empty() ? shown : ", " + shown;
            return;
        }
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };

    text += "# KestruneRecomp settings (written by version " KESTRUNE_VERSION ")\n";
    line("rom", s.rom.string());
    line("window_mode", std::to_string(s.window_mode));
    line("widescreen", s.widescreen ? "1" : "0");
    line("resolution", std::to_string(s.resolution));
    line("msaa", std::to_string(s.msaa));
    line("skip_launcher", s.skip_launcher ? "1" : "0");
    line("master_volume", std::to_string(s.master_volume));
    line("audio_device", s.audio_device);
    line("render_gpu", s.render_gpu);
    for (const std::string& id : s.cheats) line("cheat." + id, "1");
    for (const auto& [key, value] : s.other_keys) line(key, value);

    // A link keeps its link: the file it names is replaced. Something that is no regular
    // file is never replaced.
    const fs::path target = link_target(file);
    bool written = false;
    if (platform::is_other_than_regular_file(target)) {
        std::fprintf(stderr, "SETTINGS %s not saved: not a regular file\n", target.c_str());
    } else {
        written = replace_file(target, text);
    }
    if (error) {
        error->clear();
        if (!refused.empty()) *error = "settings left out (a line break in the name or value, or \"=\" in the name): " + refused;
        if (!written) *error += (error->empty() ? "" : "; ") + ("cannot write " + file.string());
    }
    return written && refused.empty();
}

std::string get_setting(const Settings& settings, const std::string& key) {
    auto it = settings.other_keys.find(key);
    return it == settings.other_keys.end() ? std::string() : it->second;
}
