// The file dialogs against a stand-in chooser that logs its arguments and answers with an
// exit code: the real one, under a virtual display, never closes.
#include "ro64/tools/dialogs/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RO64::FileDialog;
using RO64::FileDialogFilter;

// Gives each test its own temporary folder for the chooser script and its argument log. The
// chooser program is state shared by all dialogs, so TearDown sets it back even after a failed
// test.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // folder's name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "kestrune-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        FileDialog::setProgram("zenity");
        fs::remove_all(folder);
    }

    // A chooser that writes each argument and a NUL to the log, prints `output` and exits
    // with `code`.
    void fakeChooser(int code, const std::string& output) {
        const fs::path script = folder / "chooser";
        std::ofstream out(script);
        // The log is opened for appending, so arguments of successive runs pile up until the file
        // is removed. Paths and output go between single quotes in the script and so must not
        // contain one themselves.
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << (folder / "argv").string() << "'; done\n";
        if (!output.empty()) {
            // The newline after the path is not part of the choice, and the dialog has to strip
            // it.
            out << "printf '%s\\n' '" << output << "'\n";
        }
        out << "exit " << code << "\n";
        // Closing first flushes the script and avoids a refusal by the system to execute a file
        // that is still open for writing.
        out.close();
        chmod(script.c_str(), 0755);
        FileDialog::setProgram(script.string());
    }

    // Splits the log at each NUL, which keeps arguments with spaces whole: "a b", NUL, "c", NUL
    // gives two entries. Without a log file the list is empty.
    std::vector<std::string> loggedArguments() const {
        std::ifstream in(folder / "argv", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            args.push_back(text.substr(start, end - start));
        }
        return args;
    }

    fs::path folder;
};

struct Call {
    int count = 0;
    fs::path path;
    bool openInside = false;
};

TEST_F(FileDialogTest, EachOperationCallsBackOnceWithTheChoiceOrEmpty) {
    const std::string chosen = "/tmp/d\xc3\xa9j\xc3\xa0 vu/t\xc3\xaate de mort.png";  // spaces and UTF-8
    struct Case {
        const char* name;
        int exitCode;
        std::string output;
        fs::path expected;
    };
    // The exit code decides before the output does: the last case prints a path but exits with
    // 255, so the callback still gets an empty path.
    const Case cases[] = {
        {"chosen", 0, chosen, fs::path(chosen)},
        {"cancelled", 1, "", {}},
        {"failed", 5, "", {}},
        {"failed with 255", 255, "/ignored", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeChooser(c.exitCode, c.output);
        using Operation = void (*)(const RO64::FileDialogCallback&);
        const Operation operations[] = {
            [](const RO64::FileDialogCallback& cb) { FileDialog::openFolder(cb); },
            [](const RO64::FileDialogCallback& cb) { FileDialog::openFile({{"PNG Files", "png"}}, cb); },
            [](const RO64::FileDialogCallback& cb) { FileDialog::saveFile({{"BIN Files", "bin"}}, cb); },
        };
        for (Operation operation : operations) {
            Call call;
            // The callback captures a local by reference and the checks follow at once, so it must
            // run before the operation returns. The open flag is still set inside it and cleared
            // afterwards.
            operation([&call](const fs::path& path) {
                call.count++;
                call.path = path;
                call.openInside = FileDialog::isOpen.load();
            });
            EXPECT_EQ(call.count, 1);
            EXPECT_EQ(call.path, c.expected);
            EXPECT_TRUE(call.openInside);
            EXPECT_FALSE(FileDialog::isOpen.load());
        }
    }
}

// A program that cannot be started must end like a cancelled dialog: one callback, an empty path
// and the open flag cleared.
TEST_F(FileDialogTest, NoChooserProgramGivesAnEmptyPath) {
    FileDialog::setProgram((folder / "no-such-chooser").string());
    Call call;
    FileDialog::openFile({}, [&call](const fs::path& path) {
        call.count++;
        call.path = path;
    });
    EXPECT_EQ(call.count, 1);
    EXPECT_TRUE(call.path.empty());
    EXPECT_FALSE(FileDialog::isOpen.load());
}

TEST_F(FileDialogTest, ArgumentsOfEachKindOfDialog) {
    using Args = std::vector<std::string>;
    fakeChooser(1, "");
    // The empty braces pass a callback with no target, which the dialog must not call.
    FileDialog::openFolder({});
    EXPECT_EQ(loggedArguments(), (Args{"--file-selection", "--modal", "--directory"}));

    // Removes the previous run's arguments, which the appending script would otherwise leave in
    // front of the new ones.
    fs::remove(folder / "argv");
    FileDialog::openFile({}, {});
    EXPECT_EQ(loggedArguments(), (Args{"--file-selection", "--modal"})) << "no rows, no filter";

    fs::remove(folder / "argv");
    // Each comma-separated extension becomes a pattern, first all in lower case and then all in
    // upper case, so "dds,png" yields four patterns.
    FileDialog::saveFile({{"Image Files", "dds,png"}, {"T\xc3\xa9l\xc3\xa9 HLSL", "hlsl"}}, {});
    EXPECT_EQ(loggedArguments(),
              (Args{"--file-selection", "--modal", "--save", "--confirm-overwrite",
                    "--file-filter=Image Files | *.dds *.png *.DDS *.PNG",
                    "--file-filter=T\xc3\xa9l\xc3\xa9 HLSL | *.hlsl *.HLSL"}));
}

TEST_F(FileDialogTest, InitializeReportsSuccess) {
    EXPECT_EQ(FileDialog::initialize(), 1);
    FileDialog::finish();
}

} // namespace
