// The program's command line, read in two passes: the first looks for a one-job command,
// the second fills the run options and the extras that only start-up uses.
#pragma once

#include "frontend/src/settings/run_options.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum class OneJobKind { partition, install_update, check_update, prepare, version, help };

// A one-job command and its arguments: --partition ROM OUT; --install-update [REPO] and
// --check-update [REPO] (empty REPO: the default repository); --prepare [ROM] (may be
// empty); --version and --help (none).
struct OneJobCommand {
    OneJobKind kind = OneJobKind::version;
    std::string name;                    // the option word, e.g. "--prepare"
    std::vector<std::string> arguments;
};

// What the second pass keeps for start-up besides the run options.
struct CommandLineExtras {
    bool background = false;
    bool focus = false;
    bool launcher = false;
    bool no_launcher = false;
    bool console = false;
    bool fullscreen = false;
    bool windowed = false;
    bool graphics_api_given = false;
    std::optional<std::string> render_gpu;
    std::optional<std::string> pad_order;
    std::optional<std::string> pak_dir;
    int sample_seconds = 0;
    int virtual_pads = 0;
    int keyboard_player = 0;
    int controllers = 0;
    std::set<std::string> cheats;
    std::string rom_path;                // the last bare word; empty when none
    // A word beginning with "--" that is no option, or an option without the value it
    // needs: never a ROM path. Start-up names it with the list of options and ends with 2.
    std::string refused_option;
    // The refused option has a value outside its range (or no number where one is needed):
    // start-up names the range instead of listing every option.
    bool refused_value = false;

    // Values for the diagnostics, applied by start-up once the pass succeeded.
    bool input_trace = false;
    std::optional<std::string> wav_path;
    std::optional<std::string> perf_path;
    std::optional<std::string> profile_gfx_path;
};

// The scripted-input and dump parsers that the option pass calls for each item. An
// entry that is not set rejects every item, which ends start-up with the usage text.
struct ScriptedOptionParsers {
    // Mask of an N64 button name, 0 when the name is unknown.
    uint32_t (*n64_button_mask)(const std::string& name) = nullptr;
    // Parses the time text with the option's clock unit and appends the N64 press.
    bool (*add_n64_press)(const std::string& time_text, int unit, uint32_t mask) = nullptr;
    // Parses one host press item (TIME:KEY or TIME:CONTROL[@PAD]) and appends it.
    bool (*add_host_press)(const std::string& item, int unit, bool is_pad) = nullptr;
    // Parses one TIME:PATH value and appends a RAM or display-list dump request.
    bool (*add_dump_request)(bool display_list, const std::string& value) = nullptr;
};

extern const char* const n64_press_usage;
extern const char* const bad_press_time_text;
extern const char* const host_press_usage;
extern const char* const dump_usage;

// The words of the command line, the program's name first.
std::vector<std::string> command_line_words(int argc, const char* const* argv);

// First pass: the first one-job command among the words after the program's name.
std::optional<OneJobCommand> find_one_job_command(const std::vector<std::string>& words);

// Second pass: fills the options and the extras. On a malformed scripted-input or dump
// value returns false with its usage text in error (start-up then ends with code 1). On a
// refused option returns false with refused_option set and the reason in error; a value
// that --resolution, --refresh or --msaa cannot take also sets refused_value, and the
// reason names the range.
bool parse_run_options(const std::vector<std::string>& words, RunOptions& options,
                       CommandLineExtras& extras, const ScriptedOptionParsers& parsers,
                       std::string& error);

// A press value START..END/STEP:REST expands to one item per step ("%f" times); any other
// value, a step that is not positive or a start above the end gives the value itself.
// At most 100000 items are made.
std::vector<std::string> expand_press_range(const std::string& value);
