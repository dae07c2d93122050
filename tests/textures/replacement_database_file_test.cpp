// Saving a database file: the previous file kept under a second name, a planted link never
// written through, and a failed step that leaves "ro64.json" as it was, with one line.
#include "ro64/textures/replacement_database_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ro64/textures/replacement_database_json.h"
#include "tests/frontend/temp_folder.h"

using namespace RO64;
namespace fs = std::filesystem;

namespace {

ReplacementDatabase databaseWithPath(const std::string& path) {
    ReplacementDatabase database;
    ReplacementEntry entry;
    entry.path = path;
    entry.hashes.ro64 = "0000000000000001";
    database.addReplacement(entry);
    return database;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST(ReplacementDatabaseFile, ThePreviousFileIsKeptUnderASecondName) {
    TempFolder temp;
    EXPECT_TRUE(saveReplacementDatabaseFile(temp.path, databaseWithPath("first")));
    EXPECT_FALSE(fs::exists(temp / "ro64.json.old")); // nothing to keep yet
    const ino_t first = inodeOf(temp / "ro64.json");

    EXPECT_TRUE(saveReplacementDatabaseFile(temp.path, databaseWithPath("second")));
    EXPECT_EQ(inodeOf(temp / "ro64.json.old"), first); // the same file, never copied or missing
    EXPECT_EQ(read_file(temp / "ro64.json.old"), replacementDatabaseText(databaseWithPath("first")));
    EXPECT_EQ(read_file(temp / "ro64.json"), replacementDatabaseText(databaseWithPath("second")));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 2);
}

TEST(ReplacementDatabaseFile, ALinkPlantedAsTheNewFileIsReplacedNotFollowed) {
    TempFolder temp;
    write_file(temp / "elsewhere.txt", "keep me");
    fs::create_symlink(temp / "elsewhere.txt", temp / "ro64.json.new");
    EXPECT_TRUE(saveReplacementDatabaseFile(temp.path, databaseWithPath("a")));
    EXPECT_EQ(read_file(temp / "elsewhere.txt"), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / "ro64.json")));
}

TEST(ReplacementDatabaseFile, AFailedSaveLeavesTheDatabaseWithOneLine) {
    TempFolder temp;
    write_file(temp / "ro64.json", "previous");
    fs::create_directory(temp / "ro64.json.new"); // the new file cannot take its place
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabaseFile(temp.path, databaseWithPath("a")));
    // A text that is no UTF-8 cannot be written as JSON.
    EXPECT_FALSE(saveReplacementDatabaseFile(temp.path, databaseWithPath("\xff")));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    EXPECT_EQ(errors.find("JSON writing error: "), errors.find('\n') + 1) << errors;
    EXPECT_EQ(read_file(temp / "ro64.json"), "previous");
    EXPECT_FALSE(fs::exists(temp / "ro64.json.old"));
}

} // namespace
