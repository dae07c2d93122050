// The program exports every shim and entry point of the guest interface as a dynamic
// symbol, so that a game module opened with RTLD_NOW resolves all of them, the widescreen
// game hooks included.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm on the program through a shell pipe and collects the third field of each row it can
// split into three. An empty set stands for failure: popen returning null, or nm printing nothing
// usable, both end there, and the caller has to check for it. The path is put in single quotes so
// that spaces in it survive the shell.
std::set<std::string> dynamic_symbols(const std::string& program) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + program + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol's row reads address, type letter, name, so "0000000000012340 T
        // get_function" yields get_function. A row with fewer than three fields fails the
        // extraction and is skipped.
        if (fields >> address >> type >> name) {
            names.insert(name);
        }
    }
    pclose(pipe);
    return names;
}

TEST(ProgramExports, EveryGuestInterfaceSymbolIsDefined) {
    const char* expected[] = {
        "get_function", "do_break", "switch_error", "cop0_status_read", "cop0_status_write", "pause_self",
        "kestrune_safe_point",
        "kestrune_ws_frame_begin", "kestrune_ws_floor", "kestrune_ws_sprite_begin", "kestrune_ws_sprite_end",
        "kestrune_ws_object", "kestrune_ws_player_cull", "kestrune_ws_caller",
        "osCreateThread_recomp", "osStartThread_recomp", "osDestroyThread_recomp", "osGetThreadPri_recomp",
        "osSetThreadPri_recomp", "osCreateMesgQueue_recomp", "osSendMesg_recomp", "osJamMesg_recomp",
        "osRecvMesg_recomp", "osSetEventMesg_recomp", "osSpTaskStartGo_recomp", "osViSetMode_recomp",
        "osViSetEvent_recomp", "osViSwapBuffer_recomp", "osViBlack_recomp", "osViSetSpecialFeatures_recomp",
        "osGetCount_recomp", "osGetTime_recomp", "osSetTimer_recomp", "osPiStartDma_recomp", "osContInit_recomp",
        "osContStartReadData_recomp", "osContGetReadData_recomp", "__osSiRawStartDma_recomp",
        "osVirtualToPhysical_recomp",
        "osInitialize_recomp", "osSpTaskYielded_recomp", "__osSetFpcCsr_recomp", "osInvalDCache_recomp",
        "osInvalICache_recomp", "osWritebackDCache_recomp", "osWritebackDCacheAll_recomp", "osSpTaskLoad_recomp",
        "osSpTaskYield_recomp", "osSetIntMask_recomp", "osCreatePiManager_recomp", "osCreateViManager_recomp",
        "__osSpSetPc_recomp", "__osSiGetAccess_recomp", "__osSiRelAccess_recomp", "__osDisableInt_recomp",
        "__osRestoreInt_recomp", "__osEnqueueAndYield_recomp", "__osEnqueueThread_recomp",
        "__osPiRawStartDma_recomp", "__osPopThread_recomp",
    };
    const std::set<std::string> names = dynamic_symbols(KESTRUNE_PROGRAM);
    // An empty set stops the test here, so a failed nm run gives one clear message instead of one
    // failure for each expected name.
    ASSERT_FALSE(names.empty()) << "nm found no dynamic symbols in " << KESTRUNE_PROGRAM;
    for (const char* name : expected) {
        // EXPECT rather than ASSERT keeps the loop going, so a single run lists every missing
        // symbol.
        EXPECT_TRUE(names.count(name)) << name << " is not exported by " << KESTRUNE_PROGRAM;
    }
}

} // namespace
