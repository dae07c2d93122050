/*
 * Finds a ROM and accepts it only by content, never by its extension. find_and_verify_rom walks
 * the candidates and hands each to verify_rom, which checks path, size, header and digest in that
 * order and leaves native bytes in image. The first candidate that passes ends the search and
 * becomes settings_rom. Errors of files that exist are gathered on the way for one final message.
 */
#include "frontend/src/rom/rom_verify.h"

#include "frontend/src/rom/file_dialog.h"
#include "frontend/src/rom/sha256.h"
#include "frontend/src/settings/data_folder.h"
#include "platform/file_image.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control_characters(const std::string& text) {
    for (unsigned char c : text)
        if (is_control(c)) return true;
    return false;
}

// The path for a message: control characters (a line break in a file name) shown as "?".
std::string printable(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text)
        if (is_control(static_cast<unsigned char>(c))) c = '?';
    return text;
}

// RomSearch::pick_file is a plain pointer to a function without parameters, so this wrapper
// supplies the default dialog program.
std::optional<fs::path> pick_with_zenity() { return pick_rom_file(); }

} // namespace

bool verify_rom(const fs::path& path, std::vector<uint8_t>& image, std::string& error,
                std::string_view expected_sha256) {
    image.clear();
    if (has_control_characters(path.string())) {
        error = "the ROM path contains control characters: " + printable(path);
        return false;
    }

    // Non-blocking, so that a named pipe given as the ROM cannot hold the program at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open " + path.string();
        return false;
    }
    const std::string name = path.filename().string();
    const std::string wrong_size = name + " is not a 12 MiB N64 ROM";

    // The size decides before anything is read, so a huge file is never loaded.
    struct stat info {};
    // Checking the open descriptor, not the path, ties the result to the very file that is read
    // below. Pipes, folders and devices fail the regular-file test.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) != rom_image_size) {
        ::close(fd);
        error = wrong_size;
        return false;
    }
    const bool complete = platform::read_file_image(fd, rom_image_size, image);
    ::close(fd);
    if (!complete) {
        error = wrong_size;
        return false;
    }

    // The first four bytes reveal the order. A native image starts 80 37 12 40; with 16-bit units
    // swapped it reads 37 80 40 12, and as little-endian words 40 12 37 80. The loops below undo
    // this over the whole image, and since 12582912 is divisible by four, no index passes the end.
    const uint32_t word = (uint32_t(image[0]) << 24) | (uint32_t(image[1]) << 16) | (uint32_t(image[2]) << 8) | image[3];
    if (word == 0x37804012) {
        for (size_t i = 0; i < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    } else if (word == 0x40123780) {
        for (size_t i = 0; i < image.size(); i += 4) {
            std::swap(image[i], image[i + 3]);
            std::swap(image[i + 1], image[i + 2]);
        }
    } else if (word != 0x80371240) {
        image.clear();
        error = name + " is not an N64 ROM image";
        return false;
    }

    const std::string digest = sha256_hex(image);
    // The digest is taken after the swap, so one expected value serves all three orders. The
    // comparison is exact text, so the expected digest must be in lower case, as sha256_hex writes
    // it.
    if (digest != expected_sha256) {
        image.clear();
        error = name + " is not VXL Kestrune (USA) (SHA-256 " + digest + ")";
        return false;
    }
    return true;
}

RomSearch default_rom_search() {
    RomSearch search;
    search.program_folder = executable_folder();
    search.pick_file = pick_with_zenity;
    return search;
}

gamemodule::RomVerifier make_build_rom_verifier(const std::string& expected_sha256) {
    gamemodule::RomVerifier verifier;
    // The digest is captured by value because verify_rom takes only a view, and the verifier may
    // outlive the caller's string.
    verifier.verify_rom = [expected_sha256](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        return verify_rom(path, image, error, expected_sha256);
    };
    return verifier;
}

bool find_and_verify_rom(const fs::path& command_line_rom, fs::path& settings_rom, bool dialog_allowed,
                         std::vector<uint8_t>& image, const RomSearch& search) {
    std::string collected;
    auto try_candidate = [&](const fs::path& candidate) {
        std::string error;
        if (verify_rom(candidate, image, error, search.expected_sha256)) return true;
        std::error_code ec;
        // A candidate that does not exist is skipped silently; only a file that is there but fails
        // adds its error. The error code overload keeps exists from throwing.
        if (fs::exists(candidate, ec)) collected += error + "\n";
        return false;
    };
    auto report = [&](MessageIcon icon, const std::string& message) {
        if (search.show_message) search.show_message(icon, message);
    };
    // A relative path would change its meaning with the working directory, so an absolute one is
    // stored; if the conversion fails, the path is kept as given.
    auto made_absolute = [](const fs::path& p) {
        std::error_code ec;
        fs::path absolute = fs::absolute(p, ec);
        return ec ? p : absolute;
    };

    if (!command_line_rom.empty()) {
        if (try_candidate(command_line_rom)) {
            settings_rom = made_absolute(command_line_rom);
            return true;
        }
        // Nothing was collected when the file does not exist, so that case gets its own message.
        const std::string message = !collected.empty() ? collected : "ROM not found: " + printable(command_line_rom);
        std::fprintf(stderr, "ERROR: %s\n", message.c_str());
        report(MessageIcon::error, message);
        return false;
    }

    // The array holds a copy of settings_rom, so assigning to settings_rom inside the loop does
    // not disturb the candidate being read. The last entry is relative to the working directory,
    // not to the program folder.
    const fs::path candidates[] = {
        settings_rom,
        search.program_folder / "VXL Kestrune (USA).z64",
        search.program_folder / "VXL Kestrune (USA).n64",
        search.program_folder / "VXL Kestrune (USA).v64",
        fs::path("..") / "rom" / "VXL Kestrune (USA).z64",
    };
    for (const fs::path& candidate : candidates) {
        if (candidate.empty()) continue;
        if (try_candidate(candidate)) {
            settings_rom = made_absolute(candidate);
            return true;
        }
    }

    if (dialog_allowed) {
        for (;;) {
            // A missing pick_file counts as an empty choice. The loop leaves only by returning, so
            // the report after it is reached only when the dialog is not allowed.
            const std::optional<fs::path> chosen = search.pick_file ? search.pick_file() : std::nullopt;
            if (!chosen) return false;
            std::string error;
            if (verify_rom(*chosen, image, error, search.expected_sha256)) {
                settings_rom = *chosen;
                return true;
            }
            report(MessageIcon::warning, error + "\n\nChoose your VXL Kestrune (USA) ROM (.z64, .n64 or .v64).");
        }
    }

    const std::string message = "No VXL Kestrune (USA) ROM found.\n" + collected;
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    report(MessageIcon::error, message);
    return false;
}
