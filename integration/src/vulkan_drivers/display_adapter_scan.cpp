/*
 * Asks the Vulkan drivers for their devices in a forked child and collects the answers over a
 * pipe. start() forks and launches the reader thread, which gathers text until end of file or the
 * deadline, reaps the child and parses the lines into adapters_. adapters() joins that thread
 * before it touches the result, so adapters_ needs no lock; childMutex_ guards the child's id
 * between reader and destructor. The free functions at the end share one scan under a mutex of
 * their own.
 */
#include "integration/src/vulkan_drivers/display_adapter_scan.h"

#include "integration/src/vulkan_drivers/driver_manifests.h"

#include <volk.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One line per device: the device name, a tab, the manifest's file name.
void write_answer(int fd, std::string name, const std::string& manifest) {
    // A tab or newline inside the device name would make parse_answers split the line in the wrong
    // place.
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    const std::string line = name + "\t" + manifest + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// In the child: an instance that sees only this manifest's driver, and its devices.
void ask_driver(const fs::path& manifest, int fd) {
    const std::string file = manifest.filename().string();
    // Set before vkCreateInstance because the loader reads these variables then. The child has its
    // own copy of the environment, and each manifest overwrites the values of the one before.
    setenv("VK_DRIVER_FILES", manifest.c_str(), 1);
    setenv("VK_LOADER_DRIVERS_SELECT", ("*" + file).c_str(), 1);
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_LOADER_DRIVERS_DISABLE");

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return;
    // Until this call volk's instance-level pointers, vkEnumeratePhysicalDevices among them, are
    // unset or left from the previous manifest's instance.
    volkLoadInstanceOnly(instance);
    uint32_t count = 0;
    std::vector<VkPhysicalDevice> devices;
    if (vkEnumeratePhysicalDevices(instance, &count, nullptr) == VK_SUCCESS) {
        devices.resize(count);
        // Errors are negative; VK_INCOMPLETE is positive and passes, with count then holding the
        // number of devices written.
        if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0) count = 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(devices[i], &properties);
        write_answer(fd, properties.deviceName, file);
    }
    vkDestroyInstance(instance, nullptr);
}

[[noreturn]] void run_child(const std::vector<fs::path>& manifests, int fd) {
    // Drivers talk on the standard streams; that is not the program's output.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
    }
    // Only devices are asked for: no layers.
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("VK_LOADER_LAYERS_ENABLE");
    if (volkInitialize() == VK_SUCCESS) {
        for (const fs::path& manifest : manifests) ask_driver(manifest, fd);
    }
    // Skips the exit handlers and static destructors inherited from the parent, and closes the
    // pipe, which the reader sees as end of file.
    _exit(0);
}

std::vector<DisplayAdapter> parse_answers(const std::string& text) {
    std::vector<DisplayAdapter> adapters;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;   // a line cut off by a crash is left out
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        DisplayAdapter adapter{line.substr(0, tab), line.substr(tab + 1)};
        // Two identical cards on one driver become one entry, while the same device name reported
        // through two manifests stays as two.
        const bool seen = std::any_of(adapters.begin(), adapters.end(), [&](const DisplayAdapter& a) {
            return a.name == adapter.name && a.driverManifest == adapter.driverManifest;
        });
        if (!seen) adapters.push_back(std::move(adapter));
    }
    return adapters;
}

} // namespace

DisplayAdapterScan::~DisplayAdapterScan() {
    if (!reader_.joinable()) return;
    {
        // A child not reaped yet is still this process's child: its id is not anyone else's.
        std::lock_guard lock(childMutex_);
        // The child's death closes its end of the pipe, which wakes the reader, so the join need
        // not wait out the timeout.
        if (child_ > 0) kill(child_, SIGKILL);
    }
    reader_.join();
}

void DisplayAdapterScan::start(const std::vector<fs::path>& manifests) {
    if (started_) return;
    // Set before anything can fail: a failed pipe or fork is not tried again, and adapters() stays
    // empty.
    started_ = true;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        run_child(manifests, pipe_fds[1]);
    }
    // While the parent held this end open, the reader would never see end of file and would run
    // into the timeout.
    close(pipe_fds[1]);
    if (pid < 0) {
        close(pipe_fds[0]);
        return;
    }
    // Stored before the thread exists, so the reader finds it set without taking the lock.
    child_ = pid;
    // The child is reaped as soon as it ends, whether or not anyone asks for the adapters.
    reader_ = std::thread([this, answers = pipe_fds[0]] { readAnswers(answers); });
}

void DisplayAdapterScan::readAnswers(int answers) {
    std::string text;
    // One deadline covers the whole answer: after 7 of the 10 seconds, poll waits at most 3000 ms
    // more, however many lines have arrived.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    bool finished = false;
    while (!finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{answers, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Both a timeout (0) and an error leave finished false, which gets the child killed below.
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = read(answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) finished = true;
        else text.append(buffer, static_cast<size_t>(n));
    }
    close(answers);
    {
        std::lock_guard lock(childMutex_);
        // Comes before waitpid, which would otherwise block for as long as a hung driver does.
        if (!finished) kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
        child_ = -1;
    }
    adapters_ = parse_answers(text);
}

const std::vector<DisplayAdapter>& DisplayAdapterScan::adapters() {
    // Later calls find nothing to join and return at once.
    if (reader_.joinable()) reader_.join();
    return adapters_;
}

namespace {

std::mutex program_scan_mutex;

DisplayAdapterScan& program_scan() {
    // Never destroyed: the process may end on another thread while it is read.
    static DisplayAdapterScan* scan = new DisplayAdapterScan;
    return *scan;
}

} // namespace

void start_display_adapter_scan() {
    const char* select = std::getenv("VK_LOADER_DRIVERS_SELECT");
    // With the variable preset, select_vulkan_driver_from returns before it asks for adapters, so
    // a scan would go unused.
    if (select && *select) return;
    std::lock_guard lock(program_scan_mutex);
    program_scan().start(vulkan_driver_manifests([](const char* name) { return std::getenv(name); }));
}

std::vector<DisplayAdapter> list_display_adapters() {
    // Held during the join too, so a second caller waits with the first; the result is returned as
    // a copy.
    std::lock_guard lock(program_scan_mutex);
    return program_scan().adapters();
}
