/*
 * Runs the partition command from a ROM file to the two configuration files and checks its exit
 * code, its output streams and what is left in the output folder. The ROM images are synthetic,
 * and the verifier passed in decides whether an image is accepted. Success is compared with stored
 * golden files; a refusal or a failed write must give code 1, one line on stderr and no
 * configuration files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gamemodule/partition_command.h"
#include "synthetic_image.h"
#include "test_folder.h"

using namespace gamemodule;
namespace fs = std::filesystem;

namespace {

// Stands in for the front end's check: any readable file is accepted as it is.
RomVerifier reading_verifier() {
    return RomVerifier{[](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot open " + path.string();
            return false;
        }
        // Replaces whatever the caller's vector held. An empty file is accepted too and gives an
        // empty image.
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }};
}

struct CommandRun {
    int code;
    std::string out, err;
};

CommandRun partition(const fs::path& rom, const fs::path& out, const RomVerifier& verifier = reading_verifier()) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = run_partition_command(rom.string(), out.string(), verifier);
    // Both captures have to be ended on each run, since GoogleTest allows only one active capture
    // per stream and the next call starts new ones.
    CommandRun r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

const char* const config_files[] = {"full.symbols.toml", "full.hooks.toml"};

}  // namespace

TEST(PartitionCommand, WritesTheGoldenConfiguration) {
    TestFolder folder;
    synth::standard::build_standard_image().save((folder / "rom.z64").string());
    fs::create_directories(folder / "out");
    CommandRun r = partition(folder / "rom.z64", folder / "out");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "partition: 103 functions\n");
    EXPECT_EQ(r.err, "");
    const fs::path golden(TEST_GOLDEN_DIR);
    for (const char* name : config_files) {
        // With the variable set, the fresh output becomes the golden file just before the
        // comparison, which then cannot fail. Such a run renews the files and tests nothing about
        // their contents.
        if (std::getenv("KESTRUNE_UPDATE_GOLDEN")) fs::copy_file(folder / "out" / name, golden / name, fs::copy_options::overwrite_existing);
        EXPECT_EQ(read_file(folder / "out" / name), read_file(golden / name)) << name;
    }
}

TEST(PartitionCommand, RefusedImagesWriteNothing) {
    TestFolder folder;
    synth::ImageBuilder image = synth::standard::build_standard_image();
    image.put(synth::standard::dispatcher_call_sites[11], synth::mips::nop);  // eleven callers
    image.save((folder / "rom.z64").string());
    fs::create_directories(folder / "out");

    CommandRun r = partition(folder / "rom.z64", folder / "out");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "partition FAILED: unexpected sprite dispatcher call count\n");
    EXPECT_EQ(r.out, "");

    // The verifier's own text must reach stderr unchanged behind the prefix.
    RomVerifier rejecting{[](const fs::path&, std::vector<uint8_t>&, std::string& error) {
        error = "rom.z64 is not VXL Kestrune (USA) (SHA-256 0123)";
        return false;
    }};
    r = partition(folder / "rom.z64", folder / "out", rejecting);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "partition FAILED: rom.z64 is not VXL Kestrune (USA) (SHA-256 0123)\n");

    // Covers both runs above, the one refused by the generator and the one refused by the
    // verifier.
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

TEST(PartitionCommand, FailedWritesAreReported) {
    struct Case {
        const char* what;
        // Runs while the output folder does not exist yet, so a case that does nothing leaves it
        // missing; the command is expected not to create it.
        void (*prepare)(const fs::path& out);
        const char* failing_file;
    };
    // In the second case the symbols file could be written and only the hooks file cannot, so the
    // symbols file must be gone afterwards as well.
    const Case cases[] = {
        {"missing output folder", [](const fs::path&) {}, "full.symbols.toml"},
        {"hooks file is a folder", [](const fs::path& out) { fs::create_directories(out / "full.hooks.toml"); },
         "full.hooks.toml"},
        {"device full", [](const fs::path& out) {
             fs::create_directories(out);
             // Linux lets /dev/full be opened and fails the writes, so the error may show only
             // when buffered data is flushed. The final check follows the link to a device, which
             // is no regular file, and so holds whether or not the link is removed.
             fs::create_symlink("/dev/full", out / "full.symbols.toml");
         }, "full.symbols.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        synth::standard::build_standard_image(synth::min_rom_size).save((folder / "rom.z64").string());
        const fs::path out = folder / "out";
        c.prepare(out);
        CommandRun r = partition(folder / "rom.z64", out);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "partition FAILED: cannot write " + (out / c.failing_file).string() + "\n");
        EXPECT_EQ(r.out, "");
        // No half-written pair is left behind.
        for (const char* name : config_files) EXPECT_FALSE(fs::is_regular_file(out / name)) << name;
    }
}
