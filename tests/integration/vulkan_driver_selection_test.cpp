// Choosing the render GPU: the loader's driver manifests, the adapters their drivers report
// (asked in a child process), and the selection with its descriptions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/src/vulkan_drivers/driver_manifests.h"
#include "integration/src/vulkan_drivers/vulkan_driver_selection.h"
#include "platform/environment_publish.h"

namespace fs = std::filesystem;

namespace {

// The only adapter that a scan is expected to find in these tests. The comparisons use the whole
// name, LLVM version and bit width included, so another build of the driver fails them. The second
// field is the manifest's file name without its folder.
const DisplayAdapter kLavapipe{"llvmpipe (LLVM 15.0.6, 256 bits)", "lvp_icd.json"};

// Sets or removes a variable for one test and puts back what was there.
class ScopedVariable {
public:
    // A null value removes the variable. The old value is copied into a string before the change,
    // because setenv and unsetenv may invalidate the pointer that getenv returned. Only the
    // pointer to the name is kept, so the name must outlive the object; the callers pass string
    // literals.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    // Empty optional means the variable was not set, which differs from being set to an empty
    // string: the destructor removes it in the first case and writes the empty string back in the
    // second.
    std::optional<std::string> old_;
};

class DriverFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("vulkan_drivers_" + std::to_string(getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path manifest(const std::string& folder, const std::string& name, const std::string& library = "x.so") {
        const fs::path path = root_ / folder / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can read it.
        std::ofstream(path) << R"({"file_format_version": "1.0.0", "ICD": {"library_path": ")" << library
                            << R"(", "api_version": "1.3.0"}})";
        return path;
    }
    fs::path root_;
};

TEST_F(DriverFolders, ManifestsInTheLoadersOrder) {
    const fs::path a = manifest("config/vulkan/icd.d", "b_icd.json");
    const fs::path b = manifest("config/vulkan/icd.d", "a_icd.json");
    manifest("config/vulkan/icd.d", "notes.txt");
    const fs::path c = manifest("dirs1/vulkan/icd.d", "c_icd.json");
    const fs::path d = manifest("data/vulkan/icd.d", "d_icd.json");
    const fs::path e = manifest("dirs2/vulkan/icd.d", "e_icd.json");
    const fs::path listed = manifest("listed", "l_icd.json");

    std::map<std::string, std::string> variables = {
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CONFIG_DIRS", (root_ / "dirs1").string() + ":" + (root_ / "missing").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_DATA_DIRS", (root_ / "dirs2").string()},
    };
    // Looks in the map at each call, so the variables added further down take effect without
    // building a new lookup.
    auto environment = [&](const char* name) -> const char* {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    };
    std::vector<fs::path> found = vulkan_driver_manifests(environment);
    // The real /etc folder lies between the configuration and data folders.
    ASSERT_GE(found.size(), 5u);
    // Within a folder the order is by file name, not by creation: b holds a_icd.json and so comes
    // before a, which holds b_icd.json. The text file is left out. Checking only the first three
    // and last two entries allows any number of system manifests between them.
    EXPECT_EQ(std::vector<fs::path>(found.begin(), found.begin() + 3), (std::vector<fs::path>{b, a, c}));
    EXPECT_EQ(std::vector<fs::path>(found.end() - 2, found.end()), (std::vector<fs::path>{d, e}));

    // The older variable names files and folders; the newer one wins over it.
    variables["VK_ICD_FILENAMES"] = listed.string() + ":" + (root_ / "dirs1/vulkan/icd.d").string() + "::/nowhere";
    // The folder entry expands to c, while the empty entry and the missing path add nothing. The
    // manifests of the default folders are gone too, so the variable replaces that search.
    EXPECT_EQ(vulkan_driver_manifests(environment), (std::vector<fs::path>{listed, c}));
    variables["VK_DRIVER_FILES"] = e.string();
    EXPECT_EQ(vulkan_driver_manifests(environment), (std::vector<fs::path>{e}));
}

TEST_F(DriverFolders, AdaptersAreTheDevicesThatEachDriverReports) {
    // A driver that cannot be loaded and a file that is no manifest give no adapter.
    const fs::path broken = manifest("icd", "broken_icd.json", "libno_such_driver.so");
    const fs::path garbage = root_ / "icd" / "garbage_icd.json";
    std::ofstream(garbage) << "{ not json";
    const fs::path lavapipe = manifest("icd", "lvp_icd.json", "libvulkan_lvp.so");
    DisplayAdapterScan scan;
    // The two bad files come first to show that they do not stop the later ones, and the good
    // manifest is passed twice but must give one adapter.
    scan.start({broken, garbage, lavapipe, lavapipe});
    const std::vector<DisplayAdapter> adapters = scan.adapters();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, kLavapipe.name);
    EXPECT_EQ(adapters[0].driverManifest, kLavapipe.driverManifest);
}

// The ids of this process's child processes, from every thread's list.
std::vector<std::string> child_processes() {
    // Linux lists a child under the thread that started it, and a finished child stays listed
    // until it is waited for.
    std::vector<std::string> ids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string id; children >> id;) ids.push_back(id);
    }
    return ids;
}

TEST(DisplayAdapters, TheChildIsReapedWhenNobodyAsks) {
    DisplayAdapterScan scan;
    scan.start(vulkan_driver_manifests([](const char* name) { return std::getenv(name); }));
    // Without this check, a scan that started no child at all would pass the wait below.
    ASSERT_FALSE(child_processes().empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The scan is still in scope and adapters() is never called, so the reaping can depend on
    // neither that call nor the destructor.
    while (!child_processes().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(child_processes().empty()) << "a zombie is left";
}

TEST(DisplayAdapters, OnThisMachineOnlyLavapipeHasADevice) {
    DisplayAdapterScan scan;
    scan.start(vulkan_driver_manifests([](const char* name) { return std::getenv(name); }));
    const std::vector<DisplayAdapter> adapters = scan.adapters();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, kLavapipe.name);
    EXPECT_EQ(adapters[0].driverManifest, kLavapipe.driverManifest);
    EXPECT_TRUE(DisplayAdapterScan().adapters().empty()) << "a scan that was never started";
}

TEST(VulkanDriverSelection, NamesAutomaticSearchesAndSelects) {
    // A preset value would win over the names tried here. The destructor also undoes the selection
    // made at the end, so it does not reach later tests.
    ScopedVariable unset("VK_LOADER_DRIVERS_SELECT", nullptr);
    const auto adapters = [] { return std::vector<DisplayAdapter>{{"Other GPU", ""}, kLavapipe}; };
    struct Case {
        const char* name;
        bool selected;
        const char* description;
    };
    const Case cases[] = {
        {"", false, "automatic"},
        {"AUTO", false, "automatic"},
        {"Auto", false, "automatic"},
        {"automatic", false, "\"automatic\" not found on this system: automatic"},
        {"radeon", false, "\"radeon\" not found on this system: automatic"},
        {"other", false, "\"other\" not found on this system: automatic"},   // no driver manifest
    };
    for (const Case& c : cases) {
        std::string description;
        EXPECT_EQ(select_vulkan_driver_from(c.name, description, adapters), c.selected) << c.name;
        EXPECT_EQ(description, c.description);
        EXPECT_EQ(std::getenv("VK_LOADER_DRIVERS_SELECT"), nullptr);
    }

    std::string description;
    // The search ignores case and accepts part of a name: LLVMPIPE finds the adapter whose name
    // begins with llvmpipe. The variable then gets a star followed by the manifest's file name.
    EXPECT_TRUE(select_vulkan_driver_from("LLVMPIPE", description, adapters));
    EXPECT_EQ(description, "Vulkan on \"llvmpipe (LLVM 15.0.6, 256 bits)\" (driver lvp_icd.json)");
    ASSERT_NE(std::getenv("VK_LOADER_DRIVERS_SELECT"), nullptr);
    EXPECT_STREQ(std::getenv("VK_LOADER_DRIVERS_SELECT"), "*lvp_icd.json");
}

TEST(VulkanDriverSelection, APresetVariableWinsWithoutAScan) {
    ScopedVariable preset("VK_LOADER_DRIVERS_SELECT", "*lvp*");
    std::string description;
    // The result is true although no adapter was matched against radeon, since the preset already
    // decides the driver. The callback fails the test if it is called.
    EXPECT_TRUE(select_vulkan_driver_from("radeon", description, []() -> std::vector<DisplayAdapter> {
        ADD_FAILURE() << "the adapters were asked for";
        return {};
    }));
    EXPECT_EQ(description, "Vulkan, VK_LOADER_DRIVERS_SELECT already set to *lvp*");
    EXPECT_STREQ(std::getenv("VK_LOADER_DRIVERS_SELECT"), "*lvp*");
}

TEST(EnvironmentPublish, ReadersOnOtherThreadsSeeTheOldOrTheNewValue) {
    // Both variables are set before the readers start, so a null seen by a reader can only come
    // from publishing. They are restored after the join, when no reader is left to race with
    // setenv.
    ScopedVariable variable("KESTRUNE_TEST_PUBLISHED", "0");
    ScopedVariable neighbour("KESTRUNE_TEST_NEIGHBOUR", "kept");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; i++) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const char* value = std::getenv("KESTRUNE_TEST_PUBLISHED");
                const char* kept = std::getenv("KESTRUNE_TEST_NEIGHBOUR");
                // Copying the neighbour reads through the returned pointer while other values are
                // being published, so this also checks that an unrelated entry stays intact.
                if (!value || !kept || std::string(kept) != "kept") bad++;
            }
        });
    }
    for (int i = 1; i <= 200; i++) platform::publish_environment_variable("KESTRUNE_TEST_PUBLISHED", std::to_string(i));
    done = true;
    // The readers use the local counters by reference, so they must end before the result is read
    // and the locals go away.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_STREQ(std::getenv("KESTRUNE_TEST_PUBLISHED"), "200");
}

} // namespace
