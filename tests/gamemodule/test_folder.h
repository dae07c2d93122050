// A fresh folder for one test, removed with its content afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TestFolder {
public:
    // The name is made of suite, test and process id, so tests running in parallel processes do
    // not meet. Two folders alive at once in the same test would share one path, and the second
    // would empty the first.
    TestFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kestrune_gm_") + (info ? info->test_suite_name() : "x") + "_" +
                           (info ? info->name() : "x") + "_" + std::to_string(getpid());
        // Parameterised tests have slashes in their names, which would create nested folders.
        for (char& c : name)
            if (c == '/') c = '_';
#ifdef TEST_SCRATCH_DIR
        // Inside the build tree: the loader's tests map libraries from here, which a
        // temporary folder mounted without execution rights would refuse.
        path_ = std::filesystem::path(TEST_SCRATCH_DIR) / name;
#else
        path_ = std::filesystem::temp_directory_path() / name;
#endif
        // A run that was killed may have left this folder behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ignored;
        // Gives back rights a test may have taken away, so that the removal can succeed; errors
        // are ignored because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A missing file reads as empty text.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces an existing file.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
