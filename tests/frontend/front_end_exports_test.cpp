// The program exports the front end's shims and hook for the game module: a module
// opened with RTLD_NOW must resolve the audio-interface calls and the cheats hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(FrontEndExports, AudioInterfaceShimsAndCheatsHookAreDynamicSymbols) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only '") + KESTRUNE_PROGRAM_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    pclose(pipe);
    for (const char* name :
         {"osAiGetLength_recomp", "osAiSetFrequency_recomp", "osAiSetNextBuffer_recomp", "kestrune_cheats_matchup"})
        EXPECT_TRUE(names.count(name)) << name;
}

} // namespace
