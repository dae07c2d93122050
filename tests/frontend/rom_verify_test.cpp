/*
 * Checks how a ROM file is accepted or refused and how the search picks one from several places. A
 * synthetic image stands for the game, and its digest is passed in as the expected one, so no real
 * ROM is needed. The first group of tests calls verify_rom on single files and compares exact
 * texts. The second runs the search through a fixture whose message box and file dialog are fakes,
 * which record into and read from globals that are cleared before each test. The fixture also
 * changes the current folder, because relative paths and the last candidate depend on it.
 */
#include "frontend/src/rom/rom_verify.h"
#include "frontend/src/rom/sha256.h"

#include "tests/frontend/synthetic_rom.h"
#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exchanges the bytes of each pair, so 1 2 3 4 becomes 2 1 4 3. Applying it twice gives the input
// back, and an odd last byte stays where it is.
std::vector<uint8_t> swapped16(std::vector<uint8_t> image) {
    for (size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    return image;
}

// Reverses each group of four, so 1 2 3 4 becomes 4 3 2 1. The bound is written i + 3 < size
// because size() - 3 would wrap for a very short image.
std::vector<uint8_t> swapped32(std::vector<uint8_t> image) {
    for (size_t i = 0; i + 3 < image.size(); i += 4) {
        std::swap(image[i], image[i + 3]);
        std::swap(image[i + 1], image[i + 2]);
    }
    return image;
}

void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read as soon as the function returns.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The image this test treats as the game; its digest is the one the checks expect.
const std::vector<uint8_t>& game() {
    // Built once and returned by reference. Calls such as game().begin() and game().end()
    // therefore refer to the same vector and may be used as one range.
    static const std::vector<uint8_t> image = synthetic_rom(1);
    return image;
}
const std::string& game_digest() {
    // Taken over the .z64 byte order, so a swapped file can match only after its bytes have been
    // put back in order.
    static const std::string digest = sha256_hex(game());
    return digest;
}

TEST(VerifyRom, AcceptsTheImageInAllThreeByteOrdersDecidedByContent) {
    TempFolder dir;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"native.z64", game()},
        {"swapped.v64", swapped16(game())},
        {"little.n64", swapped32(game())},
        {"native-named.n64", game()},       // the extension plays no part
        {"swapped-named.z64", swapped16(game())},
        {"no-extension", swapped32(game())},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        write_bytes(dir / name, bytes);
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(verify_rom(dir / name, image, error, game_digest())) << error;
        EXPECT_EQ(error, "");
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of
        // bytes.
        EXPECT_TRUE(image == game());
    }
}

TEST(VerifyRom, RefusalsGiveTheirExactTexts) {
    TempFolder dir;
    const std::vector<uint8_t> other = synthetic_rom(2);
    std::vector<uint8_t> one_more = game();
    one_more.push_back(0);
    std::vector<uint8_t> bad_header = game();
    // Only the first byte changes. The size stays right, so the file gets past the size test and
    // is refused for its header.
    bad_header[0] = 0x12;

    write_bytes(dir / "big.z64", one_more);
    write_bytes(dir / "short.z64", std::vector<uint8_t>(game().begin(), game().end() - 1));
    write_bytes(dir / "empty.z64", {});
    write_bytes(dir / "other.z64", other);
    write_bytes(dir / "other.v64", swapped16(other));
    write_bytes(dir / "junk.z64", bad_header);
    fs::create_directory(dir / "folder.z64");
    // The content is the right image, so only the name can be the cause of the refusal.
    write_bytes(dir / "line\nbreak.z64", game());

    // Most texts give the bare file name, but the missing file and the one with a control
    // character are shown with their full path. For other.v64 the digest is that of the unswapped
    // image, which shows that hashing comes after the reordering.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir / "big.z64", "big.z64 is not a 12 MiB N64 ROM"},
        {dir / "short.z64", "short.z64 is not a 12 MiB N64 ROM"},
        {dir / "empty.z64", "empty.z64 is not a 12 MiB N64 ROM"},
        {dir / "folder.z64", "folder.z64 is not a 12 MiB N64 ROM"},
        {dir / "other.z64", "other.z64 is not VXL Kestrune (USA) (SHA-256 " + sha256_hex(other) + ")"},
        {dir / "other.v64", "other.v64 is not VXL Kestrune (USA) (SHA-256 " + sha256_hex(other) + ")"},
        {dir / "junk.z64", "junk.z64 is not an N64 ROM image"},
        {dir / "missing.z64", "cannot open " + (dir / "missing.z64").string()},
        {dir / "line\nbreak.z64", "the ROM path contains control characters: " + (dir / "line?break.z64").string()},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.string());
        // Filled beforehand so that the check for an empty image proves that a refusal clears it.
        std::vector<uint8_t> image{1, 2, 3};
        std::string error;
        EXPECT_FALSE(verify_rom(path, image, error, game_digest()));
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(image.empty());
    }
    // The digest is shown in lower case.
    std::vector<uint8_t> image;
    std::string error;
    verify_rom(dir / "other.z64", image, error, game_digest());
    const size_t at = error.find("(SHA-256 ");
    ASSERT_NE(at, std::string::npos);
    // 9 is the length of "(SHA-256 ", and a SHA-256 digest is 64 hex digits.
    const std::string digest = error.substr(at + 9, 64);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
}

TEST(VerifyRom, AHugeFileOrANamedPipeIsRefusedWithoutBeingRead) {
    TempFolder dir;
    // A sparse file of 64 GiB: reading it before checking the size would not end here.
    const int fd = ::open((dir / "huge.z64").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 64 << 30 does not fit in a 32-bit int. ftruncate
    // sets the length without writing data.
    ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
    ::close(fd);
    // A blocking open of a pipe for reading waits for a writer, and none ever comes here, so the
    // refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo((dir / "pipe.z64").c_str(), 0644), 0);

    for (const char* name : {"huge.z64", "pipe.z64"}) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(verify_rom(dir / name, image, error, game_digest()));
        EXPECT_EQ(error, std::string(name) + " is not a 12 MiB N64 ROM");
        // An image that was filled and then cleared would also be empty; a capacity of 0 shows
        // that no buffer was left behind.
        EXPECT_EQ(image.capacity(), 0u);
    }
}

// ---------------------------------------------------------------- the search

struct Shown {
    MessageIcon icon;
    std::string text;
};
std::vector<Shown> boxes;
// The answers the fake dialog will give, in order. An empty optional stands for a cancelled
// dialog.
std::deque<std::optional<fs::path>> picks;
int pick_calls = 0;

void fake_box(MessageIcon icon, const std::string& text) { boxes.push_back({icon, text}); }
std::optional<fs::path> fake_pick() {
    ++pick_calls;
    // A used-up list counts as a cancel, so a search that keeps asking ends and does not hang the
    // test.
    if (picks.empty()) return std::nullopt;
    auto next = picks.front();
    picks.pop_front();
    return next;
}

class FindAndVerifyRom : public ::testing::Test {
protected:
    // Must stay the first member: program and work are built from it, and members are initialized
    // in the order they are declared.
    TempFolder dir;
    fs::path program = dir / "program";
    fs::path work = dir / "work";
    fs::path previous_folder = fs::current_path();
    std::string log;

    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(work);
        // "../rom/..." is looked up from the current folder.
        fs::current_path(work);
        boxes.clear();
        picks.clear();
        pick_calls = 0;
    }
    // Leaves the temporary folder before dir is destroyed, so the process is not left in a folder
    // that is being removed.
    void TearDown() override { fs::current_path(previous_folder); }

    // Runs one search with the fakes in place. settings_rom goes in as the saved path and comes
    // out as the chosen one. log holds the standard error of this call only, while boxes and
    // pick_calls add up over the calls of a test.
    bool find(const fs::path& command_line, fs::path& settings_rom, bool dialog, std::vector<uint8_t>& image) {
        RomSearch search;
        search.program_folder = program;
        search.expected_sha256 = game_digest();
        search.show_message = fake_box;
        search.pick_file = fake_pick;
        testing::internal::CaptureStderr();
        const bool ok = find_and_verify_rom(command_line, settings_rom, dialog, image, search);
        log = testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(FindAndVerifyRom, CommandLinePathIsTriedAlone) {
    // A good ROM beside the program: if the search went on past the command line path, the two
    // failures below would turn into successes.
    write_bytes(program / "VXL Kestrune (USA).z64", game());
    std::vector<uint8_t> image;

    // Missing: "ROM not found", no other candidate, no dialog.
    fs::path settings_rom;
    EXPECT_FALSE(find("missing.z64", settings_rom, true, image));
    EXPECT_EQ(log, "ERROR: ROM not found: missing.z64\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::error);
    EXPECT_EQ(boxes[0].text, "ROM not found: missing.z64");
    EXPECT_EQ(pick_calls, 0);
    EXPECT_EQ(settings_rom, "");

    // Present but wrong: only its own line.
    boxes.clear();
    // One byte more than a ROM image, so the size test refuses it.
    write_bytes(work / "big.z64", std::vector<uint8_t>(rom_image_size + 1, 0));
    EXPECT_FALSE(find("big.z64", settings_rom, true, image));
    // The collected text already ends in a newline and the log adds another. The "not found" text
    // above has none, so its log line ends in just one.
    EXPECT_EQ(log, "ERROR: big.z64 is not a 12 MiB N64 ROM\n\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "big.z64 is not a 12 MiB N64 ROM\n");

    // Good: the settings take it, made absolute.
    boxes.clear();
    write_bytes(work / "mine.v64", swapped16(game()));
    EXPECT_TRUE(find("mine.v64", settings_rom, false, image));
    EXPECT_EQ(settings_rom, work / "mine.v64");
    EXPECT_TRUE(image == game());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log, "");
}

TEST_F(FindAndVerifyRom, NothingAnywhereWithoutADialogSaysSoAndNothingMore) {
    fs::path settings_rom;
    std::vector<uint8_t> image;
    EXPECT_FALSE(find("", settings_rom, false, image));
    EXPECT_EQ(log, "ERROR: No VXL Kestrune (USA) ROM found.\n\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::error);
    EXPECT_EQ(boxes[0].text, "No VXL Kestrune (USA) ROM found.\n");
    EXPECT_EQ(pick_calls, 0);
}

TEST_F(FindAndVerifyRom, CandidatesAreTriedInOrderAndEachRejectedFileIsNamed) {
    fs::path settings_rom = dir / "settings.z64";
    write_bytes(settings_rom, synthetic_rom(2));
    write_bytes(program / "VXL Kestrune (USA).z64", std::vector<uint8_t>(100, 0));
    std::vector<uint8_t> image;

    EXPECT_FALSE(find("", settings_rom, false, image));
    // One line for each rejected file, in the order tried: the settings' path, then the .z64
    // beside the program. Candidates that do not exist add no line.
    const std::string collected = "settings.z64 is not VXL Kestrune (USA) (SHA-256 " + sha256_hex(synthetic_rom(2)) +
                                  ")\nVXL Kestrune (USA).z64 is not a 12 MiB N64 ROM\n";
    EXPECT_EQ(boxes.back().text, "No VXL Kestrune (USA) ROM found.\n" + collected);
    EXPECT_EQ(log, "ERROR: No VXL Kestrune (USA) ROM found.\n" + collected + "\n");

    // The .n64 beside the program comes before the .v64 and the ../rom copy.
    write_bytes(program / "VXL Kestrune (USA).n64", swapped32(game()));
    write_bytes(program / "VXL Kestrune (USA).v64", swapped16(game()));
    // The settings still name the wrong ROM, and the bad .z64 is still there. Both are passed
    // over, and the path that worked replaces the one in settings_rom.
    EXPECT_TRUE(find("", settings_rom, false, image));
    EXPECT_EQ(settings_rom, program / "VXL Kestrune (USA).n64");

    // The settings' path is first of all.
    write_bytes(dir / "settings.z64", game());
    settings_rom = dir / "settings.z64";
    EXPECT_TRUE(find("", settings_rom, false, image));
    EXPECT_EQ(settings_rom, dir / "settings.z64");
}

TEST_F(FindAndVerifyRom, RomFolderBesideTheCurrentFolderIsTheLastCandidate) {
    // The current folder is work, so ../rom is this folder.
    fs::create_directories(dir / "rom");
    write_bytes(dir / "rom" / "VXL Kestrune (USA).z64", game());
    fs::path settings_rom;
    std::vector<uint8_t> image;
    EXPECT_TRUE(find("", settings_rom, false, image));
    // The stored path is absolute but may still contain "..", so both sides are resolved before
    // they are compared.
    EXPECT_EQ(fs::canonical(settings_rom), fs::canonical(dir / "rom" / "VXL Kestrune (USA).z64"));
    EXPECT_TRUE(settings_rom.is_absolute());
}

TEST_F(FindAndVerifyRom, DialogAsksAgainAfterABadFileAndACancelEndsSilently) {
    fs::path settings_rom;
    std::vector<uint8_t> image;

    // With the dialog allowed, an empty search goes straight to the question. A cancel then gives
    // no box and no log line, unlike the search without a dialog.
    picks = {std::nullopt};
    EXPECT_FALSE(find("", settings_rom, true, image));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log, "");
    EXPECT_EQ(pick_calls, 1);

    // The right size but all zeros, so it passes the size test and fails on the header.
    write_bytes(dir / "junk.z64", std::vector<uint8_t>(rom_image_size, 0));
    write_bytes(dir / "picked.n64", swapped32(game()));
    picks = {dir / "junk.z64", dir / "nowhere.z64", dir / "picked.n64"};
    EXPECT_TRUE(find("", settings_rom, true, image));
    EXPECT_EQ(settings_rom, dir / "picked.n64");
    EXPECT_TRUE(image == game());
    // One warning for each bad pick, holding the reason and the request to choose again; the good
    // third pick adds none.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::warning);
    EXPECT_EQ(boxes[0].text,
              "junk.z64 is not an N64 ROM image\n\nChoose your VXL Kestrune (USA) ROM (.z64, .n64 or .v64).");
    EXPECT_EQ(boxes[1].text, "cannot open " + (dir / "nowhere.z64").string() +
                                 "\n\nChoose your VXL Kestrune (USA) ROM (.z64, .n64 or .v64).");

    // A picked name with a line break in it is refused like any bad file.
    write_bytes(dir / "two\nlines.z64", game());
    boxes.clear();
    picks = {dir / "two\nlines.z64", std::nullopt};
    // The search before stored picked.n64 here. Left in place, it would be found first and the
    // dialog would not open.
    settings_rom.clear();
    EXPECT_FALSE(find("", settings_rom, true, image));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("the ROM path contains control characters: ", 0), 0u);
    EXPECT_EQ(settings_rom, "");
}

} // namespace
