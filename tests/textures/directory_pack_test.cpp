// A folder as a pack: what counts as one of its files, and listing a tree with a folder
// that cannot be read.
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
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
// would block a reader for good, a link to a folder outside, and links to folders inside
// it, one of which leads back out.
class DirectoryPackTest : public testing::Test {
protected:
    void SetUp() override {
        writeTree(temp.path, {{"pack/a.png", "A"}, {"pack/sub/b.png", "BB"}, {"outside.png", "secret"}});
        fs::create_symlink("sub/b.png", root / "inner.png");
        fs::create_symlink("../outside.png", root / "link.png");
        fs::create_symlink(temp / "outside.png", root / "absolute.png");
        fs::create_directory_symlink(temp.path, root / "linkdir");
        fs::create_directory_symlink("sub", root / "sublink");
        fs::create_directory_symlink("../..", root / "sub/up");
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
        {"linkdir/pack/a.png", "a.png", "A"},
        {"sublink/b.png", "sub/b.png", "BB"},
        {"sublink/up/outside.png", "", ""},
        {"sub/up/pack/sub/b.png", "sub/b.png", "BB"},
        {"sub/up/outside.png", "", ""},
        {"a.png/b.png", "a.png/b.png", ""},
        {"fifo.png", "fifo.png", ""},
        {"sub", "sub", ""},
        {"", ".", ""},
        {"missing.png", "missing.png", ""},
    };
    // Twice over: the second round finds the folders already looked up.
    for (int round = 0; round < 2; round++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.path << " (round " << round << ")");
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
// user nobody when the tests run as root, who may read any folder). A listing with a hole
// would pass for the whole pack: it fails instead, naming the folder, and prints nothing.
TEST(DirectoryPack, AFolderThatCannotBeReadFailsTheListing) {
    TempFolder temp;
    const fs::path locked = writeLockedPack(temp.path, {{"a.png", "A"}, {"z/c.png", "C"}});
    const int verdict = runAsNobody(
        [&] {
            const FileSystemDirectory pack(temp / "pack");
            try {
                listing(pack);
            } catch (const fs::filesystem_error& error) {
                return error.path1() == locked && error.code() == std::errc::permission_denied ? 0 : 3;
            }
            return 1;
        },
        temp / "stderr.txt");
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(read_file(temp / "stderr.txt"), "");
}

} // namespace
