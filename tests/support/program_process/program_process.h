// The program itself in a test: a scratch copy of the built program folder and the program
// started there with its log in a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

std::string read_text_file(const std::filesystem::path& file);

// A fresh copy of the built program folder under the test scratch folder, named after
// `name` and the process id, without the log and settings of an earlier run. A game module
// already built in the program folder is copied along; else the copy holds the build kit
// and the first start builds the module.
std::filesystem::path copy_program_folder(const std::string& name);

// The program started in `folder` with standard output and error in folder/run.log (or the
// log file named, for two programs in one folder). The destructor ends it with SIGTERM when
// it still runs.
class ProgramProcess {
public:
    ProgramProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                   const std::string& log_name = "run.log");
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string log() const { return read_text_file(log_); }
    // Waits until the log holds `text`; false when the program ended or the time ran out.
    bool wait_for_log(const std::string& text, std::chrono::seconds limit);
    // Whether the program still runs.
    bool running();
    // Waits for the program to end by itself; its exit code as stop() gives it.
    int wait();
    // SIGTERM, then the exit code (128 + signal when a signal ended it); -1 when not started.
    int stop();

private:
    int reap(int options);

    pid_t pid_ = -1;
    int exit_code_ = -1;
    std::filesystem::path log_;
};

} // namespace test_support
