// A folder as a pack: what counts as one of its files, and listing a tree with a folder
// that cannot be read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ro64/textures/file_system_directory.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;
namespace fs = std::filesystem;

namespace {

std::set<std::string> listing(const FileSystem& pack) {
    std::set<std::string> names;
    for (auto it = pack.begin(); it != pack.end(); ++it) names.insert(*it);
    return names;
}

// A pack with a link to one of its own files, links and a path out of it, a FIFO that
// would block a reader for good, and a link to a folder outside.
class DirectoryPackTest : public testing::Test {
protected:
    void SetUp() override {
        writeTree(temp.path, {{"pack/a.png", "A"}, {"pack/sub/b.png", "BB"}, {"outside.png", "secret"}});
        fs::create_symlink("sub/b.png", root / "inner.png");
        fs::create_symlink("../outside.png", root / "link.png");
        fs::create_symlink(temp / "outside.png", root / "absolute.png");
        fs::create_directory_symlink(temp.path, root / "linkdir");
        ASSERT_EQ(::mkfifo((root / "fifo.png").c_str(), 0644), 0);
    }

    TempFolder temp;
    fs::path root = temp / "pack";
};

TEST_F(DirectoryPackTest, OnlyRegularFilesInsideThePackAreItsFiles) {
    const FileSystemDirectory pack(root);
    EXPECT_EQ(listing(pack), (std::set<std::string>{"a.png", "sub/b.png", "inner.png"}));

    struct Case {
        std::string path;
        std::string canonical;
        std::string bytes; // empty: no file of the pack
    };
    const Case cases[] = {
        {"a.png", "a.png", "A"},
        {"sub/../a.png", "a.png", "A"},
        {"./sub/b.png", "sub/b.png", "BB"},
        {"inner.png", "sub/b.png", "BB"},
        {"../outside.png", "", ""},
        {"sub/../../outside.png", "", ""},
        {"../pack/a.png", "a.png", "A"},
        {(temp / "outside.png").string(), "", ""},
        {"link.png", "", ""},
        {"absolute.png", "", ""},
        {"linkdir/outside.png", "", ""},
        {"fifo.png", "fifo.png", ""},
        {"sub", "sub", ""},
        {"", ".", ""},
        {"missing.png", "missing.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pack.makeCanonical(c.path), c.canonical);
        EXPECT_EQ(pack.exists(c.path), !c.bytes.empty());
        EXPECT_EQ(pack.getSize(c.path), c.bytes.size());
        std::vector<uint8_t> bytes(c.bytes.empty() ? 8 : c.bytes.size());
        EXPECT_EQ(pack.load(c.path, bytes.data(), bytes.size()), !c.bytes.empty());
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        }
    }
}

TEST_F(DirectoryPackTest, AFileThatChangedSizeSinceItWasMeasuredFailsToLoad) {
    const FileSystemDirectory pack(root);
    std::vector<uint8_t> bytes(pack.getSize("sub/b.png"), 0xEE);
    ASSERT_TRUE(pack.load("sub/b.png", bytes.data(), bytes.size()));
    write_file(root / "sub/b.png", "B");
    EXPECT_FALSE(pack.load("sub/b.png", bytes.data(), bytes.size()));
    write_file(root / "sub/b.png", "BBB");
    EXPECT_FALSE(pack.load("sub/b.png", bytes.data(), bytes.size()));
}

TEST(DirectoryPack, AnEmptyOrMissingFolderListsNothing) {
    TempFolder temp;
    const FileSystemDirectory empty(temp.path);
    EXPECT_TRUE(empty.begin() == empty.end());
    testing::internal::CaptureStderr();
    const FileSystemDirectory missing(temp / "missing");
    EXPECT_TRUE(missing.begin() == missing.end());
    EXPECT_FALSE(missing.exists("a.png"));
    testing::internal::GetCapturedStderr();
}

// The listing runs in a child process without the rights to the locked folder (as the
// user nobody when the tests run as root, who may read any folder).
TEST(DirectoryPack, AFolderThatCannotBeReadIsSkippedWithOneLine) {
    TempFolder temp;
    writeTree(temp / "pack", {{"a.png", "A"}, {"locked/b.png", "B"}, {"z/c.png", "C"}});
    fs::permissions(temp.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(temp / "pack/locked", fs::perms::none);
    const int messages = ::open((temp / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(messages, 0);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(messages, STDERR_FILENO);
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(2);
        const FileSystemDirectory pack(temp / "pack");
        ::_exit(listing(pack) == std::set<std::string>{"a.png", "z/c.png"} ? 0 : 1);
    }
    ::close(messages);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(temp / "pack/locked", fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = read_file(temp / "stderr.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find((temp / "pack/locked").string()), std::string::npos) << text;
}

} // namespace
