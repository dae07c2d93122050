/*
 * Holds the command-line options as tables and answers two questions from them: the full help
 * text, and which value an option must have. Both answers read the same rows, so a changed value
 * text alters the help and the answer about required values together. The variants table is the
 * exception: it is searched for values but not printed. Parsing the options happens elsewhere.
 */
#include "frontend/src/startup/option_list.h"

#include <iterator>
#include <string_view>

namespace {

// The views point at string literals, which live as long as the program, so the tables can be
// constexpr and own no memory.
struct OptionHelp {
    std::string_view name;
    std::string_view value;        // empty: none; in brackets: may be left out
    std::string_view description;
};

// Rows are printed in the order they stand here. A value text may name several words, as "ROM OUT"
// does, and is returned whole by required_option_value.
constexpr OptionHelp one_job_commands[] = {
    {"--help", "", "print this list and end"},
    {"--version", "", "print the program's version and end"},
    {"--prepare", "[ROM]", "build the game files from the ROM, with progress lines for an outside launcher"},
    {"--partition", "ROM OUT", "write the recompiler configuration of the ROM into the folder OUT"},
    {"--check-update", "[OWNER/NAME]", "ask the release service whether a newer version exists"},
    {"--install-update", "[OWNER/NAME]", "install the newer version when there is one"},
};

// The first character of the value text carries meaning: "[W:H]" for --widescreen marks a value
// that may be left out, while "N" for --msaa marks one that must follow. An option with a required
// value must therefore not have its text begin with a bracket.
constexpr OptionHelp run_options[] = {
    {"--launcher", "", "show the launcher even when the settings skip it"},
    {"--no-launcher", "", "start the game without the launcher"},
    {"--background", "", "no launcher, menu, settings file or focus; game files built with progress in the log"},
    {"--focus", "", "raise the game window and let it take the focus"},
    {"--console", "", "log to the terminal instead of kestrune.log"},
    {"--fullscreen", "", "open the game window fullscreen"},
    {"--windowed", "", "open the game window as a window (wins over every fullscreen choice)"},
    {"--widescreen", "[W:H]", "play in widescreen (16:9 unless given)"},
    {"--aspect", "expand|original|W:H", "aspect ratio of the picture"},
    {"--refresh", "display|original|HZ", "refresh rate of the picture (HZ from 10 to 1000)"},
    {"--resolution", "X", "render at X times 240 lines (0 to 32; 0: as the window's size allows)"},
    {"--msaa", "N", "multisample anti-aliasing with N samples (0, 2, 4 or 8)"},
    {"--upscale-2d", "original|scaled|all", "which 2D sprites are drawn at the render resolution"},
    {"--three-point", "on|off", "the console's three-point texture filtering"},
    {"--graphics-api", "vulkan", "the graphics interface (Vulkan is the only one on Linux)"},
    {"--render-gpu", "NAME", "render on the GPU of that name"},
    {"--present-blocking", "", "wait for each picture to be shown"},
    {"--dl-check", "", "check the game's display lists"},
    {"--developer-mode", "", "the renderer's developer keys: F1 inspector, F2 to F4 debug switches"},
    {"--dl-delay-ms", "N", "wait N ms before each display list"},
    {"--no-controller", "", "no controller in port 1"},
    {"--no-keyboard", "", "the keyboard plays for no one"},
    {"--keyboard-player", "N", "the keyboard plays as player N (1 to 4)"},
    {"--controllers", "N", "4: the game always sees four controllers"},
    {"--pad-order", "DDDD", "the players of the gamepads in order, such as 1324"},
    {"--virtual-pad", "[N]", "attach N virtual gamepads (1 to 4)"},
    {"--cheat", "ID", "switch a cheat on (repeatable; replaces the settings' cheats)"},
    {"--pak-dir", "DIR", "keep the controller paks in DIR"},
    {"--wav", "PATH", "record the game's sound into a WAV file"},
    {"--input-trace", "", "log every change of controller 1's input"},
    {"--sample", "N", "log the stacks of all threads after N seconds"},
    {"--perf", "PATH", "write the renderer's performance events to PATH"},
    {"--profile-gfx", "PATH", "sample the Gfx thread into PATH"},
    {"--dump-ram", "TIME:PATH", "write the game's 8 MiB of RAM to PATH at TIME"},
    {"--dump-dl", "TIME:PATH", "write the display list of TIME to PATH"},
    {"--press", "SECONDS:BUTTON", "press an N64 button of controller 1 (also --press-frame, --press-poll)"},
    {"--key-press", "VI:KEY", "press a keyboard key (also --key-poll POLL:KEY)"},
    {"--pad-press", "VI:CONTROL[@PAD]", "press a virtual gamepad's control (also --pad-poll)"},
};

// The variants that the list names in their main option's line.
constexpr OptionHelp variants[] = {
    {"--press-frame", "VI:BUTTON", ""},
    {"--press-poll", "POLL:BUTTON", ""},
    {"--key-poll", "POLL:KEY", ""},
    {"--pad-poll", "POLL:CONTROL[@PAD]", ""},
};

// Appends one line for each row of the half-open range from first to last; text that is already
// there is kept, which lets option_list put headings between the tables.
void add_lines(std::string& text, const OptionHelp* first, const OptionHelp* last) {
    for (const OptionHelp* o = first; o != last; ++o) {
        std::string head = "  " + std::string(o->name);
        if (!o->value.empty()) head += " " + std::string(o->value);
        // Descriptions start after 36 characters. The head "  --help" has 8 and gets 28 spaces,
        // and the one for --upscale-2d has 34 and gets 2. A head of 36 or more is not cut; two
        // spaces keep it apart from its description.
        if (head.size() < 36) head.resize(36, ' ');
        else head += "  ";
        text += head + std::string(o->description) + "\n";
    }
}

} // namespace

std::string option_list() {
    std::string text =
        "Usage: kestrune [OPTION]... [ROM]\n"
        "Plays VXL Kestrune from your ROM image (.z64, .n64 or .v64); without ROM, the one in the settings.\n"
        "\nCommands that do one job and end:\n";
    add_lines(text, std::begin(one_job_commands), std::end(one_job_commands));
    text += "\nOptions:\n";
    add_lines(text, std::begin(run_options), std::end(run_options));
    // The exit codes are written out by hand here, so a change to what run_program returns has to
    // be repeated in this text.
    text += "\nThe picture's options go to the renderer; where it draws with lavapipe (software Vulkan), --msaa\n"
            "stays at one sample.\n"
            "\nExit status: 0 when the game or the launcher is closed (also on SIGINT and SIGTERM); 1 when\n"
            "start-up fails (no ROM, no game files, no graphics device), the reason printed and, unless\n"
            "--background, shown in a message box; 2 for an unknown option, an option without its value or\n"
            "a value out of its range. The commands that do one job have codes of their own.\n";
    return text;
}

// Compares the whole word, dashes included. "--pak-dir" gives "DIR" and "--press-frame" gives
// "VI:BUTTON"; "--widescreen", "--console" and an unknown word all give an empty string.
std::string required_option_value(const std::string& word) {
    // The tables are arrays of different lengths and so of different types. The auto reference
    // accepts each one without decaying it to a pointer, which the range-based loop needs.
    auto find = [&](const auto& table) -> std::string {
        for (const OptionHelp& o : table)
            if (o.name == word && !o.value.empty() && o.value[0] != '[') return std::string(o.value);
        return {};
    };
    // The three searches have finished before the loop begins, and it takes the first one that
    // found something. The strings live until the loop ends; returning one copies it.
    for (const std::string& value : {find(one_job_commands), find(run_options), find(variants)})
        if (!value.empty()) return value;
    return {};
}
