// The replacement database: reading "ro64.json" with its defaults and older forms, the
// written form, filters and the text helpers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>

#include "ro64/textures/replacement_database_json.h"
#include "ro64/textures/replacement_database_reader.h"
#include "ro64/textures/replacement_text.h"
#include "ro64/textures/wildcard_match.h"
#include "tests/frontend/temp_folder.h"

using namespace RO64;
using json = nlohmann::json;
using Op = ReplacementOperation;
using Shift = ReplacementShift;

namespace {

// The file read both ways: through a parsed document, and straight from the text as the pack
// loader reads it. The two must agree on the database, or refuse the text with the same
// kind of error.
ReplacementDatabase read(const std::string& text) {
    // Stays empty if the direct reader throws, and directError then holds the exception's id. An
    // id of 0 means that it accepted the text.
    std::optional<ReplacementDatabase> direct;
    int directError = 0;
    try {
        direct = parseReplacementDatabase(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const json::exception& error) {
        directError = error.id;
    }
    try {
        ReplacementDatabase document = readReplacementDatabase(json::parse(text));
        EXPECT_TRUE(direct) << "only the direct reader refused the text (" << directError << ")";
        if (direct) {
            EXPECT_EQ(*direct, document);
        }
        return document;
    } catch (const json::exception& error) {
        // If the direct reader accepted the text, directError is still 0 and this comparison
        // fails. The plain rethrow below keeps the exception's own type, which callers that expect
        // json::out_of_range depend on.
        EXPECT_EQ(directError, error.id) << error.what();
        throw;
    }
}

// Builds an entry without a rice hash. Leaving out the last two arguments gives Auto for both,
// which is what an entry reads as when its JSON names no operation or shift.
ReplacementEntry entry(std::string path, std::string ro64, Op operation = Op::Auto, Shift shift = Shift::Auto) {
    return {std::move(path), {std::move(ro64), ""}, operation, shift};
}

// One text and the edits that turn a default database into the one it should read as. Whatever the
// edits leave alone is therefore expected to keep its default.
struct ReadCase {
    const char* name;
    const char* text;
    std::function<void(ReplacementDatabase&)> expected; // applied to a default database
};

TEST(ReplacementDatabaseRead, KeysTheirDefaultsAndOlderForms) {
    const ReadCase cases[] = {
        {"empty object", "{}", [](auto&) {}},
        {"empty configuration: layout 1", R"({"configuration": {}})",
         [](auto& d) {
             // A configuration object without a version counts as layout 1, which implies no shift
             // and hash version 1. A file with no configuration object at all, as in the case
             // above, keeps the defaults instead: a half shift and hash version 5.
             d.configuration.defaultShift = Shift::None;
             d.configuration.hashVersion = 1;
         }},
        {"layout 2 shifts by none", R"({"configuration": {"configurationVersion": 2, "hashVersion": 5}})",
         [](auto& d) { d.configuration.defaultShift = Shift::None; }},
        {"layout 3 shifts by half", R"({"configuration": {"configurationVersion": 3, "hashVersion": 5}})",
         [](auto&) {}},
        {"a written shift wins",
         R"({"configuration": {"defaultShift": "half", "defaultOperation": "stall", "autoPath": "rice",
             "hashVersion": 6}})",
         [](auto& d) {
             // The text gives no configurationVersion, so the shift would be None if "half" were
             // not written out. The 3 is the layout the database holds after reading, whatever the
             // file had, and the 6 is the hash version.
             d.configuration = {ReplacementAutoPath::Rice, Op::Stall, Shift::Half, 3, 6};
         }},
        {"odd names read as the first member",
         R"({"configuration": {"autoPath": "RICE", "defaultOperation": 1, "defaultShift": null},
             "textures": [{"operation": "Preload", "shift": true}, {"operation": "stall", "shift": "none"}]})",
         [](auto& d) {
             // Names are case-sensitive, and a value of another type is tolerated for these
             // fields: "RICE", 1 and null each give the first member. That differs from a missing
             // key, which would leave an entry's operation or shift at Auto.
             d.configuration = {ReplacementAutoPath::RO64, Op::Preload, Shift::None, 3, 1};
             d.textures = {entry("", "", Op::Preload, Shift::None), entry("", "", Op::Stall, Shift::None)};
             d.hashIndex.clear();
         }},
        {"hash keys old and new, duplicates, unknown keys",
         R"({"textures": [{"path": "a\\b.png", "hashes": {"ro64v1": "1", "ro64": "00ff", "rice": "R"}, "x": 1},
                          {"hashes": {"ro64v1": "2"}},
                          {"path": "dup", "hashes": {"ro64": "0xff"}}], "other": []})",
         [](auto& d) {
             // "ro64" wins over "ro64v1" within one entry, and the older key counts only when it
             // stands alone. The path keeps its backslash. "00ff" and "0xff" both parse to 0xff,
             // so the later entry, number 2, takes over the index.
             d.textures = {{"a\\b.png", {"00ff", "R"}}, entry("", "2"), entry("dup", "0xff")};
             d.hashIndex = {{0xff, 2}, {2, 1}};
         }},
        {"a repeated key: the last one counts, with its types",
         R"({"configuration": {"hashVersion": "x"}, "configuration": {"hashVersion": 2},
             "textures": [{"path": "gone"}, 3], "textures": [{"path": 5, "path": "p", "hashes": {"ro64": "1"}, "hashes": {"rice": "R"}},
                                          {"hashes": {"ro64": "a", "ro64v1": 5}}]})",
         [](auto& d) {
             // The discarded first values have wrong types, yet they must not reject the file. The
             // second "hashes" object replaces the first whole, so "p" loses its ro64 hash and
             // gets no index row. The number under "ro64v1" does no harm because "ro64" is present
             // beside it.
             d.configuration = {ReplacementAutoPath::RO64, Op::Stream, Shift::None, 3, 2};
             d.textures = {{"p", {"", "R"}}, entry("", "a")};
             d.hashIndex = {{0xa, 1}};
         }},
        {"values nothing reads, nested deep",
         R"({"x": {"textures": [3], "y": [[{"configuration": 1}]]}, "extraFiles": ["a"],
             "textures": [{"z": [{"path": 1}], "path": "p", "hashes": {"w": [{}], "ro64": "2"}}]})",
         [](auto& d) {
             // Known keys count only at their own level: the "textures", "configuration" and
             // "path" nested inside unknown values must neither be read nor reject the file for
             // their types.
             d.textures = {entry("p", "2")};
             d.hashIndex = {{2, 0}};
             d.extraFiles = {"a"};
         }},
        {"filters and extra files",
         R"({"operationFilters": [{"wildcard": "ui\\*"}, {"operation": "stall"}],
             "shiftFilters": [{"wildcard": "bg/*", "shift": "none"}, {}],
             "extraFiles": ["z.txt", "a.txt"]})",
         [](auto& d) {
             // Backslashes in a wildcard become '/', unlike those in a texture's path. A filter
             // without an operation gets Stream, one without a shift gets Half, and a missing
             // wildcard is the empty text. Extra files keep the order of the file.
             d.operationFilters = {{"ui/*", Op::Stream}, {"", Op::Stall}};
             d.shiftFilters = {{"bg/*", Shift::None}, {"", Shift::Half}};
             d.extraFiles = {"z.txt", "a.txt"};
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReplacementDatabase expected;
        c.expected(expected);
        EXPECT_EQ(read(c.text), expected);
    }
}

// Strictness covers containers, texts and numbers, not the named choices, where a null passes. A
// null "ro64" also rejects the file instead of falling back to "ro64v1", and of two
// "configuration" keys the last one is judged.
TEST(ReplacementDatabaseRead, AValueOfTheWrongTypeRejectsTheFile) {
    for (const char* text : {R"([])", R"({"configuration": []})", R"({"configuration": {"hashVersion": "5"}})",
                             R"({"configuration": {"configurationVersion": true}})", R"({"textures": {}})",
                             R"({"textures": [3]})", R"({"textures": [{"path": 5}]})",
                             R"({"textures": [{"hashes": "ff"}]})", R"({"textures": [{"hashes": {"ro64": 255}}]})",
                             R"({"operationFilters": [{"wildcard": []}]})", R"({"shiftFilters": [7]})",
                             R"({"extraFiles": [1]})", R"({"extraFiles": ["a", {"b": 1}]})", "5", "null",
                             R"({"textures": null})", R"({"textures": [{"hashes": {"ro64": null, "ro64v1": "1"}}]})",
                             R"({"configuration": {"configurationVersion": 3}, "configuration": [1]})"}) {
        EXPECT_THROW(read(text), json::exception) << text;
    }
    // Comments are no part of JSON, so both readers have to refuse them.
    EXPECT_THROW(read("{\"textures\": [] // a comment\n}"), json::exception);
}

// The two numbers are unsigned 32-bit: the ends of that range and a whole number written
// with a fraction part read as themselves; anything else rejects the file rather than being
// read as another value.
TEST(ReplacementDatabaseRead, NumbersAreUnsigned32Bit) {
    const std::pair<const char*, uint32_t> accepted[] = {{"0", 0}, {"4294967295", 4294967295u}, {"5.0", 5}};
    for (const auto& [text, value] : accepted) {
        const std::string configuration = std::string(R"({"configuration": {"hashVersion": )") + text + "}}";
        EXPECT_EQ(read(configuration).configuration.hashVersion, value) << text;
    }
    // Cut to 32 bits, 4294967298 would become 2, and 2.9 would truncate to 2 as well: both would
    // pass for a real version, which is why they must throw.
    for (const char* text : {"4294967296", "4294967298", "-1", "-0.5", "1e300", "2.9"}) {
        for (const char* key : {"hashVersion", "configurationVersion"}) {
            const std::string configuration = std::string(R"({"configuration": {")") + key + "\": " + text + "}}";
            EXPECT_THROW(read(configuration), json::out_of_range) << configuration;
        }
    }
}

// An older file with what the writer drops or changes: layout 2, the "ro64v1" key, keys
// it does not know, and "auto" values that it leaves out.
TEST(ReplacementDatabaseWrite, TheWrittenFileMatchesTheGoldenFileByteForByte) {
    const ReplacementDatabase database = read(R"({
        "configuration": {"configurationVersion": 2, "hashVersion": 4, "defaultOperation": "preload"},
        "textures": [
            {"path": "tex/a.png", "hashes": {"ro64": "00000000000000aa", "rice": "12345678#2#1"}},
            {"path": "ui/b", "hashes": {"ro64v1": "00000000000000bb"}, "operation": "preload", "shift": "none"},
            {"hashes": {"ro64": "00000000000000cc"}, "shift": "half", "comment": "dropped"}],
        "operationFilters": [{"wildcard": "ui\\*", "operation": "stall"}],
        "shiftFilters": [{"wildcard": "*", "shift": "none"}],
        "extraFiles": ["notes.txt", "LICENSE"],
        "unknown": true})");
    const std::string written = replacementDatabaseText(database);
    EXPECT_EQ(written, read_file(KESTRUNE_TEXTURES_TEST_DATA "/written_ro64.json"));
    // Reading the result back must give the same database. Layout 2 implies a shift of None while
    // the written layout 3 implies Half, so the writer has to spell the default shift out for this
    // to hold.
    EXPECT_EQ(read(written), database);
}

TEST(ReplacementDatabaseIndex, AddingOverwritesTheIndexedEntryOrAppends) {
    ReplacementDatabase database = read(R"({"textures": [{"path": "one", "hashes": {"ro64": "a"}},
                                                         {"path": "two", "hashes": {"ro64": "a"}}]})");
    // Both entries read have hash 0xa and the index points at the later one, so "0a", the same
    // number in another spelling, overwrites "two" at position 1. "one" stays in the list although
    // it shares the hash.
    EXPECT_EQ(database.addReplacement(entry("three", "0a", Op::Stall, Shift::None)), 1u);
    EXPECT_EQ(database.textures,
              (std::vector{entry("one", "a"), entry("three", "0a", Op::Stall, Shift::None)}));
    // 0xb is not indexed yet, so the entry is appended and its new position, 2, is returned.
    EXPECT_EQ(database.addReplacement(entry("four", "b")), 2u);
    EXPECT_EQ(database.getReplacement(0xb), entry("four", "b"));
    EXPECT_EQ(database.getReplacement(0xc), ReplacementEntry{});
    // Pushing onto the vector directly bypasses the index, so it has to be rebuilt. The last of
    // several entries with one hash wins again: 0xb moves from 2 to 3.
    database.textures.push_back(entry("five", "b"));
    database.rebuildHashIndex();
    EXPECT_EQ(database.hashIndex, (std::unordered_map<uint64_t, uint32_t>{{0xa, 1}, {0xb, 3}}));
}

TEST(ReplacementDatabaseFilters, WildcardsMatchByTheStepRule) {
    struct Case {
        const char* wildcard;
        const char* path;
        bool matches;
    };
    // '*' also matches nothing and runs across '/', while '?' needs exactly one character. Letters
    // are case-sensitive, and the wildcard must cover the whole path, so "*.dds" fails on
    // "a.dds.png". A '*' in the path is an ordinary character.
    const Case cases[] = {
        {"*", "", true},           {"*", "any/path.png", true},   {"", "", true},
        {"", "a", false},          {"tex/*.png", "tex/a.png", true}, {"tex/*.png", "tex/b/c.png", true},
        {"tex/*.png", "Tex/a.png", false}, {"a?c", "abc", true},  {"a?c", "ac", false},
        {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},   {"**", "ab", true},
        {"*.dds", "a.dds.png", false}, {"a*", "*", false},        {"*", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.path, c.wildcard), c.matches) << c.wildcard << " against " << c.path;
}

TEST(ReplacementDatabaseFilters, TheLastMatchingFilterWinsForAutoOnly) {
    ReplacementDatabase database;
    // With Auto as the default, a result of Auto shows that no filter decided.
    database.configuration.defaultOperation = Op::Auto;
    database.operationFilters = {{"*", Op::Stall}, {"ui/*", Op::Preload}};
    database.shiftFilters = {{"bg/*", Shift::None}};
    // Both filters match "ui/x.dds" and the later one gives Preload; "bg/y.dds" matches only "*"
    // and gets Stall. An explicit Stream is returned without asking the filters.
    EXPECT_EQ(database.resolveOperation("ui/x.dds", Op::Auto), Op::Preload);
    EXPECT_EQ(database.resolveOperation("bg/y.dds", Op::Auto), Op::Stall);
    EXPECT_EQ(database.resolveOperation("ui/x.dds", Op::Stream), Op::Stream);
    EXPECT_EQ(database.resolveShift("bg/y.dds", Shift::Auto), Shift::None);
    // The only shift filter covers "bg/", so this falls through to the configuration's default
    // shift, which is Half.
    EXPECT_EQ(database.resolveShift("ui/x.dds", Shift::Auto), Shift::Half);
    database.operationFilters.clear();
    EXPECT_EQ(database.resolveOperation("ui/x.dds", Op::Auto), Op::Auto);

    ReplacementMatchMap matches = {{1, {0, 1, "bg/y.dds", Op::Preload, Op::Auto, Shift::Auto, Shift::Auto}},
                                   {2, {0, 2, "bg/z.dds", Op::Preload, Op::Stall, Shift::Auto, Shift::Half}}};
    // The operation filters were cleared above, so the Auto of match 1 can only become this
    // default.
    database.configuration.defaultOperation = Op::Stream;
    database.resolveOperations(matches);
    database.resolveShifts(matches);
    EXPECT_EQ(matches[1].operation, Op::Stream);
    EXPECT_EQ(matches[1].shift, Shift::None);
    EXPECT_EQ(matches[2].operation, Op::Stall);
    EXPECT_EQ(matches[2].shift, Shift::Half);
}

TEST(ReplacementText, HashesAndPaths) {
    EXPECT_EQ(hashToText(31), "000000000000001f");
    EXPECT_EQ(hashToText(~uint64_t(0)), "ffffffffffffffff");
    // Parsing skips a leading space and "0x", takes digits of either case and stops at the first
    // character that is no hex digit, so "1fz9" gives 0x1f. Without a digit the result is 0, the
    // same as for a real hash of zero.
    EXPECT_EQ(parseHashText(" 0x1F"), 0x1Fu);
    EXPECT_EQ(parseHashText("1fz9"), 0x1Fu);
    EXPECT_EQ(parseHashText("zz"), 0u);
    EXPECT_EQ(parseHashText(""), 0u);
    // Only a final ".png" or ".dds" goes, in upper or lower case, and just one of them:
    // "x.dds.png" keeps its ".dds". Other extensions stay, and a bare ".png" leaves an empty text.
    EXPECT_EQ(removeKnownExtension("A/B.PNG"), "A/B");
    EXPECT_EQ(removeKnownExtension("x.dds.png"), "x.dds");
    EXPECT_EQ(removeKnownExtension("c.Dds"), "c");
    EXPECT_EQ(removeKnownExtension("a.tga"), "a.tga");
    EXPECT_EQ(removeKnownExtension(".png"), "");
    EXPECT_EQ(normalizeSeparators("a\\b\\c/d"), "a/b/c/d");
}

} // namespace
