// The persisted settings and the settings file "kestrune.ini" in the data folder.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

struct Settings {
    std::filesystem::path rom;
    int window_mode = 0;                 // 0 windowed, 1 borderless desktop fullscreen, 2 exclusive
    bool widescreen = true;
    int resolution = 0;                  // internal height in lines, 0 = automatic
    int msaa = 0;
    bool skip_launcher = false;
    int master_volume = 100;             // percent, 0 to 100
    std::string audio_device;            // empty = default device
    std::string render_gpu;              // empty = automatic
    std::set<std::string> cheats;        // enabled cheat ids
    std::map<std::string, std::string> other_keys;
};

// data folder / "kestrune.ini"
std::filesystem::path settings_file_path();

// Reads the settings file; everything absent (or a file that cannot be opened) reads as
// the defaults. Something other than a regular file (a named pipe, a folder) is not
// opened for reading at all: a line on standard error says so, and the defaults hold.
Settings load_settings();
Settings load_settings(const std::filesystem::path& file);

// Writes the whole record. The file is written under a temporary name of its own and
// renamed over the old one, so a crash never leaves half a file and two processes saving
// at once leave one whole file of either. A link stays a link: the file it names is
// written. Something other than a regular file there is left alone, with a line on
// standard error, and the result is false. A key or value holding a line break
// (or a key holding "=") would change what the file says when read back: such an entry is
// left out, reported on standard error and in error, and the result is false. False
// also when the file could not be written; the old file then stays as it was.
bool save_settings(const Settings& settings);
bool save_settings(const Settings& settings, const std::filesystem::path& file, std::string* error = nullptr);

// The value of key in other_keys, or an empty text.
std::string get_setting(const Settings& settings, const std::string& key);
