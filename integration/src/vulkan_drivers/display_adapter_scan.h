// The system's display adapters: the Vulkan devices that each driver manifest's driver
// reports, one entry per device. The drivers are asked in a child process, one Vulkan
// instance per manifest restricted to it through the loader's variables, so that the
// program's own environment never changes while other threads may read it and a driver
// that crashes takes only the child down.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct DisplayAdapter {
    std::string name;            // the device name the driver reports
    std::string driverManifest;  // the manifest's file name, without its folder
};

class DisplayAdapterScan {
public:
    static constexpr std::chrono::seconds kAnswerTimeout{10};

    DisplayAdapterScan() = default;
    DisplayAdapterScan(const DisplayAdapterScan&) = delete;
    DisplayAdapterScan& operator=(const DisplayAdapterScan&) = delete;
    // Ends a child that is still running and waits for the reader.
    ~DisplayAdapterScan();

    // Forks the child that asks the drivers of `manifests`, in order, and starts the thread
    // that reads its answers and reaps it. The child uses the Vulkan loader after fork
    // without exec, which is sound only while the process has one thread: call this before
    // the first thread starts. Only the first call starts a scan.
    void start(const std::vector<std::filesystem::path>& manifests);

    // The adapters, in manifest order without repeats, once the child has answered (at most
    // kAnswerTimeout, then it is killed and what it had answered is kept); empty when no
    // scan was started or the child could not be made.
    const std::vector<DisplayAdapter>& adapters();

private:
    void readAnswers(int answers);

    bool started_ = false;
    std::mutex childMutex_;
    pid_t child_ = -1;   // until the reader reaped it
    std::thread reader_;
    std::vector<DisplayAdapter> adapters_;
};

// The program's scan: started by main before its first thread when the loader is not
// already restricted (VK_LOADER_DRIVERS_SELECT set), then shared.
void start_display_adapter_scan();
// The adapters of the program's scan; empty when it was not started.
std::vector<DisplayAdapter> list_display_adapters();
