/*
 * Shows file dialogs by running an external chooser program, zenity unless setProgram names
 * another, and waiting for it to end. The open, save and folder calls all go through run, which
 * builds the argument list, starts the program and turns its output into a path. The callback then
 * gets that path on the calling thread, before the call returns.
 */
#include "ro64/tools/dialogs/file_dialog.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/child_process.h"

namespace RO64 {

// True from before the chooser starts until the callback has returned.
std::atomic<bool> FileDialog::isOpen{false};

namespace {

// setProgram writes through this reference, so a change takes effect with the next dialog.
std::string& programName() {
    static std::string name = "zenity";
    return name;
}

// Never reset, so only the first failure of the process is printed.
std::atomic<bool> failureReported{false};

// Code points to UTF-8. The filter text came from UTF-8, so every unit is a valid scalar.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t unit : text) {
        const auto c = static_cast<uint32_t>(unit);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // For example, U+00E9 becomes the bytes C3 A9: the upper bits go in the lead byte and
            // the low six in the next one.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return text;
}

// "Image Files | *.dds *.png *.DDS *.PNG": the chooser's patterns are case-sensitive, so
// each extension is also listed in capitals.
std::string filterRow(const FileDialogFilter& filter) {
    std::vector<std::string> extensions;
    const std::string list = narrow(filter.extensions);
    size_t start = 0;
    // For "dds,png" the passes start at 0 and 4, and the next start, 8, lies past the length 7 and
    // ends the loop. An empty list gets one pass, whose empty piece is dropped below.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string extension = list.substr(start, end - start);
        while (!extension.empty() && extension.front() == ' ') {
            extension.erase(extension.begin());
        }
        while (!extension.empty() && extension.back() == ' ') {
            extension.pop_back();
        }
        if (!extension.empty()) {
            extensions.push_back(std::move(extension));
        }
        start = end + 1;
    }
    std::string row = "--file-filter=" + narrow(filter.name) + " |";
    for (const std::string& extension : extensions) {
        row += " *." + extension;
    }
    for (const std::string& extension : extensions) {
        // An extension without lowercase letters is its own capital form and is not listed twice.
        if (upper(extension) != extension) {
            row += " *." + upper(extension);
        }
    }
    return row;
}

void reportOnce(const std::string& why) {
    if (!failureReported.exchange(true)) {
        std::fprintf(stderr, "File dialog could not start: %s\n", why.c_str());
    }
}

std::filesystem::path runChooser(const std::vector<std::string>& arguments) {
    std::string error;
    const std::optional<platform::ChildOutput> result =
        platform::run_program_for_output(programName(), arguments, error);
    if (!result) {
        reportOnce(error);
        return {};
    }
    // Status 1 is the user's cancel, so it yields an empty path without a message, unlike the
    // other nonzero codes.
    if (result->exit_status == 1) {
        return {};  // cancelled
    }
    if (result->exit_status != 0) {
        reportOnce(programName() + " ended with status " + std::to_string(result->exit_status));
        return {};
    }
    std::string chosen = result->output;
    // The chooser ends its answer with a newline. Just one is removed, so the rest of the name
    // stays as it is.
    if (!chosen.empty() && chosen.back() == '\n') {
        chosen.pop_back();
    }
    return std::filesystem::path(chosen);
}

} // namespace

// Each dialog is its own process, so there is nothing to set up here or to release in finish.
int FileDialog::initialize() { return 1; }

void FileDialog::finish() {}

void FileDialog::setProgram(std::string program) { programName() = std::move(program); }

std::vector<std::string> FileDialog::arguments(Mode mode, const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> args = {"--file-selection", "--modal"};
    // Returns before the filters are added, since they do not apply to choosing a directory.
    if (mode == Mode::Folder) {
        args.emplace_back("--directory");
        return args;
    }
    if (mode == Mode::Save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    for (const FileDialogFilter& filter : filters) {
        args.push_back(filterRow(filter));
    }
    return args;
}

void FileDialog::run(Mode mode, const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) {
    isOpen.store(true);
    const std::filesystem::path path = runChooser(arguments(mode, filters));
    // The callback also runs after a cancel or a failure, with an empty path, so it has to check
    // for that.
    if (callback) {
        callback(path);
    }
    isOpen.store(false);
}

void FileDialog::openFolder(const FileDialogCallback& callback) { run(Mode::Folder, {}, callback); }

void FileDialog::openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) {
    run(Mode::Open, filters, callback);
}

void FileDialog::saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) {
    run(Mode::Save, filters, callback);
}

} // namespace RO64
