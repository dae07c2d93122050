// The shader build step's commands for every module (compile, patch where asked, optimise,
// validate, check where asked), run again in a temporary folder: modules in parallel, each
// module's commands in order. Prints the wall time of the whole set and of the slowest module.
//
//   shader_build_bench [--threads N] [COMMANDS_FILE]   threads default to the hardware's
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "bench/load_average.h"
#include "bench/usage.h"

// The program reads the command list into one Module per name, then starts a pool of threads that
// claim modules through a shared atomic index and run each command as a child process. A module is
// written only by the thread that claimed it, and main reads the results after joining the pool,
// so the modules need no lock. The work folder is made before the list is read, because its path
// goes into the arguments, and it is removed once the pool has finished.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Command = std::vector<std::string>;

struct Module {
    std::string name;
    std::vector<Command> commands;
    // Wall time of the module's commands, up to and including the first that fails.
    double seconds = 0.0;
    bool failed = false;
};

// One line per command: the module's name, then the arguments, separated by tabs; @WORK@ stands
// for the intermediate folder.
std::vector<Module> readCommands(const std::string& path, const std::string& work) {
    std::ifstream file(path);
    std::vector<Module> modules;
    // Holds indices and not pointers, since push_back may move the modules. The lines of one
    // module need not be adjacent, and modules keep the order in which their names first appear.
    std::map<std::string, size_t> byName;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) {
            continue;
        }
        Command arguments;
        size_t start = 0;
        // With <=, a line that ends in a tab still yields a last, empty argument. For "a\tb", of
        // length 3, the arguments start at 0 and 2; then end is 3, start becomes 4 and the loop
        // stops.
        while (start <= line.size()) {
            const size_t end = std::min(line.find('\t', start), line.size());
            std::string argument = line.substr(start, end - start);
            // The marker may stand inside a longer argument and occur more than once. The search
            // begins again at the front after each replacement, so work must not contain the
            // marker itself.
            for (size_t at = argument.find("@WORK@"); at != std::string::npos; at = argument.find("@WORK@")) {
                argument.replace(at, 6, work);
            }
            arguments.push_back(argument);
            start = end + 1;
        }
        const std::string name = arguments.front();
        arguments.erase(arguments.begin());
        auto [it, added] = byName.emplace(name, modules.size());
        if (added) {
            modules.push_back({name, {}});
        }
        modules[it->second].commands.push_back(arguments);
    }
    return modules;
}

// Runs a command with its output discarded; true when it exits with 0.
bool runCommand(const Command& command) {
    // The pointers borrow the strings of command, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the command's first argument has to be a path to the
    // program. It reports failure through its return value, not through errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so the wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

constexpr const char* kUsage =
    "usage: shader_build_bench [--threads N] [COMMANDS_FILE]\n"
    "The shader build step's commands of every module, run again in a temporary folder, modules in\n"
    "parallel (threads default to the hardware's). Prints the total and the slowest module's time.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // hardware_concurrency may return 0 when the number is unknown.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string commandsPath = KESTRUNE_SHADER_BUILD_COMMANDS;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        } else {
            commandsPath = argv[i];
        }
    }
    char workTemplate[] = "/tmp/shader_build_bench.XXXXXX";
    // mkdtemp writes the folder's final name over the X's, so the template has to be a writable
    // array.
    if (mkdtemp(workTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = workTemplate;
    std::vector<Module> modules = readCommands(commandsPath, work);
    if (modules.empty()) {
        std::fprintf(stderr, "no commands in %s\n", commandsPath.c_str());
        std::filesystem::remove_all(work);
        return 1;
    }

    std::atomic<size_t> next{0};
    const auto worker = [&]() {
        // Each index goes to one thread. With 3 modules and 2 threads, indices 0 to 2 run modules,
        // and 3 and 4 end the two threads.
        for (size_t i = next++; i < modules.size(); i = next++) {
            Module& module = modules[i];
            const Clock::time_point start = Clock::now();
            for (const Command& command : module.commands) {
                if (!runCommand(command)) {
                    module.failed = true;
                    // A failure skips the rest of this module only; the thread goes on to claim
                    // further modules.
                    break;
                }
            }
            module.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    };
    // The total includes starting and joining the threads.
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) {
        pool.emplace_back(worker);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove_all(work);

    bool failed = false;
    for (const Module& module : modules) {
        if (module.failed) {
            std::fprintf(stderr, "%s: a build command failed\n", module.name.c_str());
            failed = true;
        }
    }
    // The list is known not to be empty here, so there is an element to dereference; on a tie the
    // earlier module is taken.
    const Module& slowest = *std::max_element(modules.begin(), modules.end(),
                                              [](const Module& a, const Module& b) { return a.seconds < b.seconds; });
    bench::printLoadAverage();
    std::printf("shader_build_modules %zu\n", modules.size());
    std::printf("shader_build_threads %u\n", threads);
    std::printf("shader_build_total_seconds %.3f\n", total);
    std::printf("shader_build_slowest_module_seconds %.3f\n", slowest.seconds);
    std::printf("shader_build_slowest_module %s\n", slowest.name.c_str());
    return failed ? 1 : 0;
}
