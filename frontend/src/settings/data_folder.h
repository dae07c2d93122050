// The data folder, where the program keeps its settings, logs, saves and the built game
// module, and the program's own folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folder of the running program file (from /proc/self/exe).
std::filesystem::path executable_folder();

// The data folder, decided on the first call and kept for the life of the process.
const std::filesystem::path& data_folder();

// What the decision depends on, so that it can be made for any environment.
struct DataFolderInputs {
    std::optional<std::string> yarrowgate_data;   // YARROWGATE_DATA
    std::filesystem::path program_folder;
    std::optional<std::string> xdg_data_home;     // XDG_DATA_HOME
    std::optional<std::string> home;              // HOME
};

struct DataFolderChoice {
    std::filesystem::path folder;
    std::string notes;                            // "DATA moved ..." lines for the log
};

// The outside launcher's YARROWGATE_DATA (created; old files of the program's folder are
// moved into it); else the program's folder when the probe "kestrune.ini.tmp" can be
// created there; else $XDG_DATA_HOME (default ~/.local/share) + "/VXLKestruneRecomp"
// (created), or the program's folder when there is no such folder.
DataFolderChoice resolve_data_folder(const DataFolderInputs& inputs);

// Moves "kestrune.ini", "saves" and "kestrune_data" from one folder to the other when
// the source exists and the target does not; returns one note line per move tried.
std::string migrate_data_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Empty when the program can keep its files in folder: it is a folder (made when it was
// missing) and a file can be created in it. Otherwise the start-up error that says why,
// with the path and the system's text.
std::string data_folder_problem(const std::filesystem::path& folder);

// The runtime's folder for cartridge saves: "kestrune_data" under the current folder
// until start-up sets it to data folder / "kestrune_data".
extern std::filesystem::path runtime_data_folder;

// Notes collected while the data folder was decided, before the log existed; the log
// opener writes them once it is open. Returns them and empties the store.
std::string take_pending_log_notes();
