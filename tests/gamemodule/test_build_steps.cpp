// The build's smaller steps: the template patch, the build folder's clean-up, the list of
// sources to compile, the compiler-log tail and the TOML strings of full.toml.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <optional>

#include "gamemodule/game_files_build.h"
#include "gamemodule/module_compile.h"
#include "gamemodule/recompiler_config_text.h"
#include "gamemodule/toml_key_patch.h"
#include "parse_toml.h"
#include "test_folder.h"

using namespace gamemodule;
namespace fs = std::filesystem;


// A line is replaced when its key, after leading spaces, is exactly one of those given; the new
// line is written in one fixed form. Tabs are not skipped, and a last line without a line feed
// gains one.
TEST(PatchTomlKeys, ReplacesMatchingKeysLineByLine) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"spacing around the key", "  rom_file_path   =\"other.z64\"\n", "rom_file_path = 'rom.z64'\n"},
        {"tabs keep the key apart", "\trom_file_path = 'x'\n", "\trom_file_path = 'x'\n"},
        {"key without an equals sign", "rom_file_path\n", "rom_file_path\n"},
        {"every table", "[a]\noutput_file_path='1'\n[b]\noutput_file_path = '2'\n",
         "[a]\noutput_file_path = 'out.cpp'\n[b]\noutput_file_path = 'out.cpp'\n"},
        {"other keys and comments unchanged", "# rom_file_path = 'c'\ntext_size = 0xF80\n",
         "# rom_file_path = 'c'\ntext_size = 0xF80\n"},
        {"a key only as a prefix", "rom_file_path_2 = 'y'\n", "rom_file_path_2 = 'y'\n"},
        {"last line without a line feed", "a = 1\nrom_file_path='z'", "a = 1\nrom_file_path = 'rom.z64'\n"},
        {"no keys at all", "text_offset = 1\n", "text_offset = 1\n"},
        {"empty template", "", ""},
    };
    TestFolder folder;
    // The cases share both files, so every patch has to replace the output of the one before: the
    // empty template must leave an empty file, not the previous case's text.
    for (const Case& c : cases) {
        write_file(folder / "in.toml", c.in);
        ASSERT_TRUE(patch_toml_keys(folder / "in.toml", folder / "out.toml",
                                    {{"rom_file_path", "rom.z64"}, {"output_file_path", "out.cpp"}}))
            << c.what;
        EXPECT_EQ(read_file(folder / "out.toml"), c.out) << c.what;
    }
}

TEST(PatchTomlKeys, FalseOnlyWhenAFileCannotBeOpened) {
    TestFolder folder;
    EXPECT_FALSE(patch_toml_keys(folder / "missing.toml", folder / "out.toml", {}));
    write_file(folder / "in.toml", "a = 1\n");
    // The output's parent folders are not created on the way, unlike in write_file.
    EXPECT_FALSE(patch_toml_keys(folder / "in.toml", folder / "no" / "such" / "out.toml", {}));
}

// Entries are kept by their whole name, so build.log.old goes, and folders go with all they
// contain.
TEST(CleanBuildDir, KeepsOnlyTheLog) {
    TestFolder folder;
    const fs::path b = folder / "game_build";
    write_file(b / "build.log", "log");
    write_file(b / "generated" / "funcs_0.c", "x");
    write_file(b / "obj" / "deep" / "a.o", "x");
    write_file(b / "rom.z64", "x");
    write_file(b / "build.log.old", "x");
    clean_build_dir(b);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(b)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"build.log"});
    EXPECT_EQ(read_file(b / "build.log"), "log");
    clean_build_dir(folder / "missing");  // nothing to list, nothing happens
}

// Only names that start with funcs_ and end in .c are taken. The order is that of the text, not of
// the numbers: funcs_10.c comes before funcs_2.c, because '1' sorts before '2'.
TEST(GameSourceList, GeneratedSourcesInPathOrderThenTheFixedThree) {
    TestFolder folder;
    const BuildPaths paths = make_build_paths(folder / "program", folder / "data");
    for (const char* name : {"funcs_2.c", "funcs_10.c", "funcs_1.c", "funcs_x.h", "lookup.c", "funcs.h", "funcs_3.cpp"})
        write_file(paths.build_dir / "generated" / name, "");
    const fs::path g = paths.build_dir / "generated", sdk = paths.setup_dir / "sdk" / "src";
    EXPECT_EQ(game_source_list(paths),
              (std::vector<fs::path>{g / "funcs_1.c", g / "funcs_10.c", g / "funcs_2.c",
                                     paths.build_dir / "audio_rsp_generated.cpp", sdk / "rsp.cpp",
                                     sdk / "game_module_api.cpp"}));

    // Without a generated folder the list still holds the three fixed sources and nothing is
    // thrown.
    const BuildPaths empty = make_build_paths(folder / "program", folder / "nothing");
    EXPECT_EQ(game_source_list(empty).size(), 3u);
    // These two only work out a path; funcs_3.c does not exist. The source's extension stays in
    // the name, and its folder is dropped, so two sources with the same file name would share an
    // object file.
    EXPECT_EQ(object_file_for(paths, g / "funcs_3.c"), paths.build_dir / "obj" / "funcs_3.c.o");
    EXPECT_EQ(compile_log_for(paths, sdk / "rsp.cpp"), paths.build_dir / "obj" / "rsp.cpp.log");
}

TEST(ReadFileTail, LastBytesOrAllOrNothing) {
    TestFolder folder;
    write_file(folder / "log", "0123456789");
    EXPECT_EQ(read_file_tail(folder / "log", 4), "6789");
    // A limit beyond the file's ten bytes gives the whole file.
    EXPECT_EQ(read_file_tail(folder / "log", 1500), "0123456789");
    EXPECT_EQ(read_file_tail(folder / "missing", 10), "");
}

// Zero is raised to one, so there is a worker to take the sources.
TEST(CompileWorkers, AtLeastOne) {
    EXPECT_EQ(compile_worker_count(0), 1u);
    EXPECT_EQ(compile_worker_count(1), 1u);
    EXPECT_EQ(compile_worker_count(16), 16u);
}

TEST(GeneratedCodeFlags, FromTheKitOrUnwindTables) {
    TestFolder folder;
    const BuildPaths paths = make_build_paths(folder.path(), folder.path());
    EXPECT_EQ(generated_code_flags(paths), std::vector<std::string>{"-funwind-tables"});
    // Covers what the reader has to strip: a carriage return, an empty line, a comment line and
    // trailing spaces. The file replaces the default flag instead of adding to it.
    write_file(paths.setup_dir / "sdk" / "cflags.txt", "-funwind-tables\r\n\n# why\n-fexceptions  \n");
    EXPECT_EQ(generated_code_flags(paths), (std::vector<std::string>{"-funwind-tables", "-fexceptions"}));
}

TEST(TomlString, EveryTextReadsBackUnchanged) {
    // The text with a zero byte needs its length of 5 spelled out, as a plain C string would end
    // at "nul".
    const std::string texts[] = {"/plain/path", "/it's/here", "/say \"hi\"", "C:\\folder\\", "two\nlines", "cr\rlf",
                                 "tab\tx", std::string("nul\0x", 5), "bell\x07", "del\x7f", "ünïcode", ""};
    for (const std::string& text : texts) {
        const std::string doc = "k = " + toml_string(text) + "\n";
        std::string error;
        std::optional<toml::table> parsed = parse_toml(doc, error);
        ASSERT_TRUE(parsed) << doc << error;
        // The "?" fallback keeps a missing key or a value of another type from passing as the
        // empty text.
        EXPECT_EQ((*parsed)["k"].value_or(std::string("?")), text) << doc;
    }
    // Plain text goes into single quotes, where TOML knows no escapes; an apostrophe would end
    // such a string, so that text moves to double quotes.
    EXPECT_EQ(toml_string("/plain/path"), "'/plain/path'");
    EXPECT_EQ(toml_string("/it's"), "\"/it's\"");
}
