/*
 * Turns argv into words, finds a command that does one job, and reads the other options into
 * RunOptions and CommandLineExtras. parse_run_options() walks the words once, with an index that
 * its value() lambda moves forward, and stops at the first word it refuses, leaving the reason in
 * error; what earlier words set stays set. Scripted presses and dumps go to the callbacks in
 * ScriptedOptionParsers, and press ranges are first expanded into single items. A missing callback
 * there counts as a refusal.
 */
#include "frontend/src/startup/command_line.h"

#include "frontend/src/startup/option_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

const char* const n64_press_usage =
    "--press SECONDS:BUTTON / --press-frame VI:BUTTON / --press-poll POLL:BUTTON "
    "(A,B,Z,START,DU,DD,DL,DR,L,R,CU,CD,CL,CR,SL,SR,SU,SD)";
const char* const bad_press_time_text = "bad press time";
const char* const host_press_usage =
    "--key-press VI:KEY (Linux only; letter, digit, RETURN, LEFT, RIGHT, UP, DOWN, LSHIFT, SPACE) / "
    "--pad-press VI:CONTROL[@PAD] (A,B,X,Y,START,BACK,LB,RB,DU,DD,DL,DR, LX+ LX- LY+ LY- RX+ RX- RY+ "
    "RY- LT RT; PAD 1-4 with --virtual-pad N)";
const char* const dump_usage = "--dump-ram/--dump-dl TIME:PATH";

std::vector<std::string> command_line_words(int argc, const char* const* argv) {
    std::vector<std::string> words;
    // A null entry becomes an empty word, so the positions still match argv.
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    return words;
}

std::optional<OneJobCommand> find_one_job_command(const std::vector<std::string>& words) {
    const size_t count = words.size();
    // An optional repository: the next word unless there is none or it is another option.
    auto optional_repo = [&](size_t i) {
        if (i + 1 < count && !words[i + 1].starts_with('-')) return words[i + 1];
        return std::string();
    };
    // Starts at 1 to pass over the program's name. The first match in word order wins, so "--help
    // --version" asks for help.
    for (size_t i = 1; i < count; ++i) {
        const std::string& word = words[i];
        if (word == "--partition") {
            // With fewer than two words after it, this is no job and the search goes on;
            // parse_run_options() has no branch for the word and would refuse it.
            if (i + 2 < count) return OneJobCommand{OneJobKind::partition, word, {words[i + 1], words[i + 2]}};
        } else if (word == "--install-update") {
            return OneJobCommand{OneJobKind::install_update, word, {optional_repo(i)}};
        } else if (word == "--check-update") {
            return OneJobCommand{OneJobKind::check_update, word, {optional_repo(i)}};
        } else if (word == "--prepare") {
            // The argument list has one entry in either case, an empty one when the option is the
            // last word.
            return OneJobCommand{OneJobKind::prepare, word, {i + 1 < count ? words[i + 1] : std::string()}};
        } else if (word == "--version") {
            return OneJobCommand{OneJobKind::version, word, {}};
        } else if (word == "--help") {
            return OneJobCommand{OneJobKind::help, word, {}};
        }
    }
    return std::nullopt;
}

// Expands "START..END/STEP:REST" into one item per step. "10..12/1:A" splits into head "10", end
// part "12/1" and tail ":A", and gives "10.000000:A", "11.000000:A" and "12.000000:A".
std::vector<std::string> expand_press_range(const std::string& value) {
    const size_t colon = value.find(':');
    const size_t dots = value.find("..");
    // Without dots ahead of the first colon the value is no range and comes back as a single item,
    // so callers can loop over either form.
    if (value.size() < 2 || dots == std::string::npos || colon == std::string::npos || colon < dots)
        return {value};

    const std::string head = value.substr(0, dots);
    const std::string end_part = value.substr(dots + 2, colon - (dots + 2));
    const std::string tail = value.substr(colon);

    // Walks back over digits and dots to find where the start number begins. Text before it is
    // kept and put in front of each item: "x10" gives prefix "x" and start 10.
    size_t run = head.size();
    while (run > 0 && std::string_view("0123456789.").find(head[run - 1]) != std::string_view::npos) --run;
    const std::string prefix = head.substr(0, run);
    double at = std::atof(head.c_str() + run);

    const size_t slash = end_part.find('/');
    const double end = std::atof(end_part.substr(0, slash).c_str());
    // A range without "/STEP" gets step 0, which skips the loop below and returns the value
    // unchanged.
    const double step = slash == std::string::npos ? 0.0 : std::atof(end_part.c_str() + slash + 1);

    std::vector<std::string> items;
    if (step > 0) {
        // The largest double prints with %f as 309 digits, a point and six decimals, so it fits.
        char number[512];
        // The cap bounds the list for tiny steps, and ends the loop when at is so large that
        // adding step no longer changes it.
        while (end >= at && items.size() < 100000) {
            std::snprintf(number, sizeof number, "%f", at);
            items.push_back(prefix + number + tail);
            at += step;
        }
    }
    // A step of zero or less, or an end below the start, yields the original text, so the result
    // is never empty and the press parser judges that text.
    if (items.empty()) items.push_back(value);
    return items;
}

namespace {

// W:H or a plain ratio. Only a finite, positive ratio is taken: a zero height or a value
// that is no number would leave the widescreen geometry undefined.
void read_ratio(const std::string& value, double& ratio) {
    double r;
    const size_t colon = value.find(':');
    if (colon != std::string::npos)
        r = std::atof(value.substr(0, colon).c_str()) / std::atof(value.c_str() + colon + 1);
    else
        r = std::atof(value.c_str());
    // "16:9" stores about 1.778. "4:0" divides to infinity and "0:0" to NaN, so both leave ratio
    // at its former value.
    if (std::isfinite(r) && r > 0) ratio = r;
}

// The whole word as a number; nothing when it is no number or has anything after it.
template <typename T> std::optional<T> whole_number(const std::string& word) {
    T value{};
    const char* end = word.data() + word.size();
    // from_chars ignores the locale and takes no leading space or plus sign. For "120Hz" it
    // succeeds but stops at "H", which is why stop is compared with the end as well.
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<double> resolution_scale(const std::string& value) {
    const std::optional<double> scale = whole_number<double>(value);
    // The range test is written as a negation so that NaN, which from_chars can read from "nan"
    // and which fails both comparisons, is refused too.
    if (!scale || !(*scale >= 0.0 && *scale <= max_resolution_scale)) return std::nullopt;
    return scale;
}

std::optional<int> refresh_hz(const std::string& value) {
    const std::optional<int> hz = whole_number<int>(value);
    if (!hz || *hz < min_refresh_hz || *hz > max_refresh_hz) return std::nullopt;
    return hz;
}

std::optional<int> msaa_samples(const std::string& value) {
    const std::optional<int> samples = whole_number<int>(value);
    if (!samples || !valid_msaa_samples(*samples)) return std::nullopt;
    return samples;
}

// The reason for a value outside the option's range.
std::string range_error(const std::string& option, const std::string& value) {
    // The callers pass --resolution, --refresh or --msaa, so the last branch stands for --msaa. A
    // value that is no number at all gets this message too.
    std::string range;
    if (option == "--resolution")
        range = "a scale from 0 to " + std::to_string(int(max_resolution_scale)) +
                " (times 240 lines; 0: the window's own size)";
    else if (option == "--refresh")
        range = "display, original or a rate from " + std::to_string(min_refresh_hz) + " to " +
                std::to_string(max_refresh_hz) + " Hz";
    else
        range = "0, 2, 4 or 8 samples";
    return option + " " + value + " is out of range: it takes " + range;
}

bool starts_with_digit(const std::string& word) { return !word.empty() && word[0] >= '0' && word[0] <= '9'; }

// Adds each item of a press range: "2.5:A" is split into the time "2.5" and the mask for "A". unit
// is 0 for --press, 1 for --press-frame and 2 for --press-poll. Items are handed over one at a
// time, so those accepted before a failing one have already been passed to the parser.
bool add_n64_presses(const std::string& value, int unit, const ScriptedOptionParsers& parsers, std::string& error) {
    for (const std::string& item : expand_press_range(value)) {
        const size_t colon = item.find(':');
        const uint32_t mask = colon == std::string::npos || !parsers.n64_button_mask
                                  ? 0
                                  : parsers.n64_button_mask(item.substr(colon + 1));
        // Mask 0 stands for a missing colon, a missing callback or a name that the callback maps
        // to 0; the three share one usage text.
        if (mask == 0) {
            error = n64_press_usage;
            return false;
        }
        if (!parsers.add_n64_press || !parsers.add_n64_press(item.substr(0, colon), unit, mask)) {
            error = bad_press_time_text;
            return false;
        }
    }
    return true;
}

bool add_host_presses(const std::string& option, const std::string& value, const ScriptedOptionParsers& parsers,
                      std::string& error) {
    // The unit and the device are read from the option's name: --key-poll gives unit 2 and no pad,
    // --pad-press gives unit 1 and a pad. The numbers match those of the N64 presses. Unlike
    // there, the whole item is passed on, colon included.
    const int unit = option.find("poll") != std::string::npos ? 2 : 1;
    const bool is_pad = option.find("pad") != std::string::npos;
    for (const std::string& item : expand_press_range(value)) {
        if (!parsers.add_host_press || !parsers.add_host_press(item, unit, is_pad)) {
            error = host_press_usage;
            return false;
        }
    }
    return true;
}

} // namespace

bool parse_run_options(const std::vector<std::string>& words, RunOptions& o, CommandLineExtras& x,
                       const ScriptedOptionParsers& parsers, std::string& error) {
    const size_t count = words.size();
    // Returns false so that callers can return its result directly. refused_value separates a bad
    // value from an unknown option or a missing value, where it is not set.
    auto refuse_value = [&](const std::string& option, const std::string& value) {
        x.refused_option = option;
        x.refused_value = true;
        error = range_error(option, value);
        return false;
    };
    for (size_t i = 1; i < count; ++i) {
        const std::string& w = words[i];
        // An option that needs a value but stands last fails its own test and falls through to the
        // "--" branch at the end, which reports the missing value.
        const bool has_value = i + 1 < count;
        // Takes the option's value; only called once has_value was checked.
        auto value = [&]() -> const std::string& { return words[++i]; };

        if (w == "--no-controller") o.pad1_present = 0;
        else if (w == "--sample" && has_value) x.sample_seconds = std::atoi(value().c_str());
        else if (w == "--wav" && has_value) x.wav_path = value();
        else if (w == "--input-trace") x.input_trace = true;
        else if (w == "--perf" && has_value) x.perf_path = value();
        else if (w == "--profile-gfx" && has_value) x.profile_gfx_path = value();
        else if (w == "--virtual-pad") {
            x.virtual_pads = 1;
            // The count is optional, so the next word is consumed only if it starts with a digit;
            // otherwise it is read as a word of its own, such as a ROM path. "0" becomes 1 pad and
            // "9" becomes 4.
            if (has_value && starts_with_digit(words[i + 1])) {
                const int n = std::atoi(value().c_str());
                x.virtual_pads = n < 1 ? 1 : n > 4 ? 4 : n;
            }
        }
        else if (w == "--keyboard-player" && has_value) x.keyboard_player = std::atoi(value().c_str());
        else if (w == "--controllers" && has_value) x.controllers = std::atoi(value().c_str());
        else if (w == "--pad-order" && has_value) x.pad_order = value();
        else if (w == "--no-keyboard") o.keyboard_enabled = 0;
        else if (w == "--cheat" && has_value) x.cheats.insert(value());
        else if (w == "--launcher") x.launcher = true;
        else if (w == "--no-launcher") x.no_launcher = true;
        else if (w == "--console") x.console = true;
        else if (w == "--aspect" && has_value) {
            const std::string& v = value();
            if (v == "expand") o.aspect_mode = 1;
            else if (v != "original") {
                // The custom mode is chosen even when read_ratio() refuses the text; the ratio
                // then stays as it was, 16:9 unless an earlier option changed it.
                o.aspect_mode = 2;
                read_ratio(v, o.aspect_ratio);
            }
        }
        else if (w == "--refresh" && has_value) {
            const std::string& v = value();
            if (v == "display") o.refresh_mode = 1;
            else if (v != "original") {
                const std::optional<int> hz = refresh_hz(v);
                if (!hz) return refuse_value(w, v);
                o.refresh_mode = 2;
                o.refresh_hz = *hz;
            }
        }
        else if (w == "--widescreen") {
            o.widescreen = 1;
            // Set before the optional ratio is read, so a plain --widescreen means 16:9 even after
            // an --aspect with another ratio.
            o.aspect_ratio = 16.0 / 9.0;
            if (has_value && starts_with_digit(words[i + 1])) read_ratio(value(), o.aspect_ratio);
        }
        else if (w == "--msaa" && has_value) {
            const std::optional<int> samples = msaa_samples(value());
            // value() has already moved i onto the value, so words[i] is the text to report;
            // calling value() again would take the following word.
            if (!samples) return refuse_value(w, words[i]);
            o.msaa = *samples;
        }
        else if (w == "--pak-dir" && has_value) x.pak_dir = value();
        else if (w == "--upscale-2d" && has_value) {
            const std::string& v = value();
            // Other texts give -1, the renderer default, which also lets apply_settings_at_start()
            // fill in a saved choice.
            o.upscale_2d = v == "original" ? 0 : v == "scaled" ? 1 : v == "all" ? 2 : -1;
        }
        else if (w == "--three-point" && has_value) o.three_point = value() == "off" ? 0 : 1;
        else if (w == "--render-gpu" && has_value) x.render_gpu = value();
        else if (w == "--present-blocking") o.present_blocking = 1;
        else if (w == "--dl-check") o.dl_check = 1;
        else if (w == "--developer-mode") o.developer_mode = 1;
        else if (w == "--dl-delay-ms" && has_value) o.dl_delay_ms = std::atoi(value().c_str());
        else if (w == "--graphics-api" && has_value) {
            o.use_vulkan = value() == "vulkan";
            x.graphics_api_given = true;
        }
        else if (w == "--resolution" && has_value) {
            const std::optional<double> scale = resolution_scale(value());
            if (!scale) return refuse_value(w, words[i]);
            o.resolution_scale = *scale;
        }
        else if (w == "--fullscreen") x.fullscreen = true;
        else if (w == "--windowed") x.windowed = true;
        else if ((w == "--dump-ram" || w == "--dump-dl") && has_value) {
            const bool display_list = w == "--dump-dl";
            if (!parsers.add_dump_request || !parsers.add_dump_request(display_list, value())) {
                error = dump_usage;
                return false;
            }
        }
        else if (w == "--background") x.background = true;
        else if (w == "--focus") x.focus = true;
        else if ((w == "--press" || w == "--press-frame" || w == "--press-poll") && has_value) {
            const int unit = w == "--press" ? 0 : w == "--press-frame" ? 1 : 2;
            if (!add_n64_presses(value(), unit, parsers, error)) return false;
        }
        else if ((w == "--key-press" || w == "--key-poll" || w == "--pad-press" || w == "--pad-poll") && has_value) {
            if (!add_host_presses(w, value(), parsers, error)) return false;
        }
        else if (w.starts_with("--")) {
            // Reached by unknown options and by known ones without their value; an empty answer
            // from required_option_value() marks the unknown ones. Words that do not start with
            // "--" go to the branch below instead, where the last one becomes the ROM path.
            x.refused_option = w;
            const std::string value = required_option_value(w);
            error = value.empty() ? "unknown option " + w : w + " needs its value: " + w + " " + value;
            return false;
        }
        else x.rom_path = w;
    }
    return true;
}
