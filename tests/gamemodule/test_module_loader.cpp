/*
 * Drives the module loader against real shared libraries, and against a few things that are not
 * libraries, placed in temporary folders under the file name the loader looks for. A typical test
 * installs a variant, calls load_game_module and checks the returned record or the exact error
 * text. A refused module must not influence the next attempt, so several tests fail first and then
 * succeed. An accepted record is kept for later calls, so a test that expects a refusal needs a
 * process in which no load has succeeded yet.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "gamemodule/module_loader.h"
#include "test_folder.h"

using namespace gamemodule;
namespace fs = std::filesystem;

namespace {

fs::path test_module(const std::string& kind) { return fs::path(TEST_MODULE_DIR) / ("test_module_" + kind + ".so"); }

// Puts a module into a folder the way a build installs it: written beside, then renamed over.
fs::path install(const std::string& kind, const fs::path& folder) {
    fs::create_directories(folder);
    fs::path target = folder / "kestrune_game.so";
    fs::copy_file(test_module(kind), folder / "kestrune_game.so.new", fs::copy_options::overwrite_existing);
    // The rename gives the path a new file in one step and leaves the old one intact for whoever
    // still has it mapped. Copying straight over the target would change the bytes under a loaded
    // library.
    fs::rename(folder / "kestrune_game.so.new", target);
    return target;
}

bool resident(const fs::path& path) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle still
    // counts as a reference. It is closed again so that the probe does not itself keep the library
    // in memory.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

class ModuleLoader : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: data and program are built from
    // root, and where from both of them, so the order must stay.
    TestFolder root;
    fs::path data = root / "data";
    fs::path program = root / "program";
    GameModuleLocations where{data, program, TEST_EXPECTED_DIGEST};

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(program);
    }
};

}  // namespace

TEST_F(ModuleLoader, FailureTexts) {
    const std::string version_text =
        "The game module was built for a different version of this program; rebuild it from your ROM.";
    const std::string rom_text = "The game module was built from a different ROM image.";
    struct Case {
        const char* kind;  // installed into the data folder; empty: nothing, "text": not a library
        std::string expected;
    };
    // Each bad module differs from the good one in a single respect, so its text can be put down
    // to one check. A null record is reported like a wrong version, and a null digest like a
    // different one. The missing text names the path in the program folder, the last place
    // searched.
    const Case cases[] = {
        {"", "The game module is missing:\n" + (program / "kestrune_game.so").string() +
                 "\n\nIt is built from your own VXL Kestrune ROM (see the README)."},
        {"no_export", "The game module could not be loaded:\n" + (data / "kestrune_game.so").string()},
        {"wrong_version", version_text},
        {"null_record", version_text},
        {"other_digest", rom_text},
        {"null_digest", rom_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Removing a file that does not exist is no error, so this also works in the first round.
        fs::remove(data / "kestrune_game.so");
        if (*c.kind) install(c.kind, data);
        std::string error;
        EXPECT_EQ(load_game_module(where, error), nullptr);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(game_module_api(), nullptr);
        EXPECT_FALSE(resident(data / "kestrune_game.so")) << "a failed load frees the library";
        std::cout << "[" << (*c.kind ? c.kind : "missing") << "]\n" << error << "\n";
    }
}

TEST_F(ModuleLoader, NotALibrary) {
    write_file(data / "kestrune_game.so", "this is not a shared object\n");
    std::string error;
    EXPECT_EQ(load_game_module(where, error), nullptr);
    const std::string head = "The game module could not be loaded:\n" + (data / "kestrune_game.so").string() + "\n";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. It is an ASSERT because substr below throws if the text is shorter than the head.
    ASSERT_EQ(error.rfind(head, 0), 0u) << error;
    std::string detail = error.substr(head.size());
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(detail.find('\n'), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "kestrune_game.so"));
    std::cout << "[not a library]\n" << error << "\n";
}

// A named pipe where the module should be is not opened (the loader would wait for a
// writer); nor is a folder.
TEST_F(ModuleLoader, SomethingOtherThanAFileIsRefusedWithoutOpeningIt) {
    ASSERT_EQ(::mkfifo((data / "kestrune_game.so").c_str(), 0644), 0);
    // Neither folder holds a regular file, so the loader cannot get past the pipe to something it
    // could accept.
    fs::create_directories(program / "kestrune_game.so");
    // The load runs in a child process, so a blocked open cannot hang the tests: after ten seconds
    // the alarm kills the child by signal, which is not an exit with code 0. The pattern is
    // matched against the child's stderr, with .* standing for the temporary folder.
    EXPECT_EXIT(
        {
            alarm(10);
            std::string error;
            const GameModuleApi* api = load_game_module(where, error);
            std::cerr << error << "\n";
            _exit(api ? 1 : 0);
        },
        testing::ExitedWithCode(0), "The game module is not a regular file:\n.*/data/kestrune_game.so\n");
    fs::remove(data / "kestrune_game.so");
    std::string error;
    EXPECT_EQ(load_game_module(where, error), nullptr);
    EXPECT_EQ(error, "The game module is not a regular file:\n" + (program / "kestrune_game.so").string());
}

TEST_F(ModuleLoader, AcceptsAndKeepsTheRecord) {
    install("good", data);
    // The marker shows that a successful load leaves the caller's error string alone.
    std::string error = "untouched";
    const GameModuleApi* api = load_game_module(where, error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(api->api_version, 1u);
    EXPECT_STREQ(api->rom_sha256, TEST_EXPECTED_DIGEST);
    EXPECT_EQ(game_module_api(), api);

    // Later calls return the same record at once, whatever lies on disk now.
    fs::remove(data / "kestrune_game.so");
    // Both folders are empty by now, so a fresh search would end in the missing-module text.
    EXPECT_EQ(load_game_module(where, error), api);
    EXPECT_EQ(error, "untouched");
}

TEST_F(ModuleLoader, DataFolderBeforeProgramFolder) {
    install("other_digest", data);
    install("good", program);
    std::string error;
    // A module that is present but refused ends the search. Only its absence, as after the removal
    // below, lets the program folder have its turn.
    EXPECT_EQ(load_game_module(where, error), nullptr);
    EXPECT_EQ(error, "The game module was built from a different ROM image.");

    fs::remove(data / "kestrune_game.so");
    EXPECT_NE(load_game_module(where, error), nullptr) << error;
}

TEST_F(ModuleLoader, RelativeFoldersLoadByAbsolutePath) {
    // A bare file name would send the dynamic loader searching the library path.
    install("no_export", data);
    // The working directory belongs to the whole process. The checks up to the restore are
    // EXPECTs, so a failing one does not skip it.
    fs::path previous = fs::current_path();
    fs::current_path(data);
    std::string error;
    GameModuleLocations here{"", "", TEST_EXPECTED_DIGEST};
    EXPECT_EQ(load_game_module(here, error), nullptr);
    EXPECT_EQ(error, "The game module could not be loaded:\n" + (data / "kestrune_game.so").string());
    install("good", data);
    EXPECT_NE(load_game_module(here, error), nullptr) << error;
    fs::current_path(previous);
}

TEST_F(ModuleLoader, ModuleRebuiltAtTheSamePathIsLoadedAfresh) {
    install("wrong_version", data);
    std::string error;
    EXPECT_EQ(load_game_module(where, error), nullptr);
    // This variant fails a different check from the first, so the ROM text proves that the new
    // file was examined and not the library loaded before.
    install("other_digest", data);
    EXPECT_EQ(load_game_module(where, error), nullptr);
    EXPECT_EQ(error, "The game module was built from a different ROM image.");
    install("good", data);
    EXPECT_NE(load_game_module(where, error), nullptr) << error;
}

TEST_F(ModuleLoader, ModuleThatCannotBeUnloadedIsNotReusedAfterARebuild) {
    // The dynamic loader keeps this one mapped under its path after the failed check.
    install("other_digest_nodelete", data);
    std::string error;
    EXPECT_EQ(load_game_module(where, error), nullptr);
    EXPECT_EQ(error, "The game module was built from a different ROM image.");
    // Without this the rest would prove nothing: had the library been unloaded after all, the next
    // load would be fresh in any case.
    ASSERT_TRUE(resident(data / "kestrune_game.so"));

    install("other_digest_nodelete", data);  // a rebuild that is still wrong: loaded fresh, refused again
    EXPECT_EQ(load_game_module(where, error), nullptr);
    EXPECT_EQ(error, "The game module was built from a different ROM image.");

    install("good", data);
    // Opening the same path again could hand back the mapped old library. Getting a record with
    // the expected digest shows that the new file was used.
    const GameModuleApi* api = load_game_module(where, error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_STREQ(api->rom_sha256, TEST_EXPECTED_DIGEST);
    // The fresh copies leave no files behind.
    for (const auto& entry : fs::directory_iterator(data)) EXPECT_EQ(entry.path().filename(), "kestrune_game.so");
}

TEST_F(ModuleLoader, ExistenceTestFailureIsRaised) {
    // A name of 300 characters exceeds the usual limit of 255 bytes for one path component, so
    // asking whether the file exists fails outright. That must not pass for "not there" and send
    // the loader on to the program folder.
    GameModuleLocations bad{data / std::string(300, 'x'), program, TEST_EXPECTED_DIGEST};
    std::string error;
    try {
        load_game_module(bad, error);
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
}

TEST_F(ModuleLoader, MicrocodeForTheAudioTaskOnly) {
    install("good", data);
    std::string error;
    const GameModuleApi* api = load_game_module(where, error);
    ASSERT_NE(api, nullptr) << error;
    // The lookup is what the program hands to the module.
    GameModuleHostCallbacks callbacks{rsp_microcode_for_task};
    api->set_host_callbacks(&callbacks);
    struct Case {
        uint32_t type, ucode, ucode_data;
        bool audio;
    };
    // The first row matches in all three fields. Each of the others changes just one, the type or
    // one of the addresses by 4, and must then find no microcode.
    const Case cases[] = {
        {2, 0x80079580, 0x800A35C0, true},  {1, 0x80079580, 0x800A35C0, false},
        {2, 0x80079584, 0x800A35C0, false}, {2, 0x80079580, 0x800A35C4, false},
    };
    for (const Case& c : cases) {
        uint32_t task[16] = {};  // the OSTask layout: type at 0, ucode at 16, ucode_data at 24
        task[0] = c.type;
        // The array holds four-byte words, so byte offset 16 is index 4 and offset 24 is index 6.
        task[4] = c.ucode;
        task[6] = c.ucode_data;
        const void* expected = c.audio ? reinterpret_cast<const void*>(api->audio_ucode) : nullptr;
        EXPECT_EQ(rsp_microcode_for_task(reinterpret_cast<const OSTask*>(task)), expected) << c.type;
    }
}
