#include "frontend/src/settings/settings.h"

#include "frontend/src/settings/data_folder.h"
#include "kestrune/build_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path settings_file_path() { return data_folder() / "kestrune.ini"; }

Settings load_settings() { return load_settings(settings_file_path()); }

Settings load_settings(const fs::path& file) {
    Settings s;
    std::ifstream in(file, std::ios::binary);
    if (!in) return s;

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

    // Write beside the file, flush it to disk, then replace the old file in one step.
    fs::path temporary = file;
    temporary += ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    if (written) {
        written = write_all(fd, text) && ::fsync(fd) == 0;
        written = (::close(fd) == 0) && written;
        if (written) written = ::rename(temporary.c_str(), file.c_str()) == 0;
        if (!written) ::unlink(temporary.c_str());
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
