// UcodeRecomp: a test microcode run through its translation (DMA in and out, a JAL'd
// subroutine, vector loads, adds, subtracts, logic and stores, the status signals), and a
// microcode it must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "kestrune/game_module_api.h"
#include "kestrune/rsp.h"

extern "C" int kit_test_ucode(RspState* rsp);
extern "C" void kestrune_sdk_set_host_callbacks(const GameModuleHostCallbacks* callbacks);
extern "C" void kestrune_sdk_rsp_init(void);
extern "C" bool kestrune_sdk_rsp_run_task(uint8_t* rdram, const OSTask* task);

namespace {

uint16_t rdram_half(const std::vector<uint8_t>& ram, uint32_t off) {
    return static_cast<uint16_t>(ram[off ^ 3] << 8 | ram[(off + 1) ^ 3]);
}
void set_rdram_half(std::vector<uint8_t>& ram, uint32_t off, uint16_t v) {
    ram[off ^ 3] = static_cast<uint8_t>(v >> 8);
    ram[(off + 1) ^ 3] = static_cast<uint8_t>(v);
}
int16_t clamp(int32_t x) { return static_cast<int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x); }

TEST(UcodeRecomp, TranslatedMicrocodeComputesWhatTheRspWould) {
    std::vector<uint8_t> ram(0x10000);
    const uint32_t data = 0x1000;
    const int16_t in[16] = {0x7000, -0x7000, 3, -4, 1000, 0x1234, -1, 0,
                            0x2000, -0x2000, 5, 77, -1000, 0x00FF, 0x7FFF, 1};
    for (int i = 0; i < 16; i++) set_rdram_half(ram, data + 2 * i, static_cast<uint16_t>(in[i]));

    static RspState rsp;
    std::memset(&rsp, 0, sizeof rsp);
    rsp.rdram = ram.data();
    const uint32_t data_ptr = 0x80000000u | data;
    std::memcpy(rsp.dmem + 0xFF0, &data_ptr, 4);  // task word 12: data_ptr
    ASSERT_EQ(kit_test_ucode(&rsp), RSP_EXIT_BROKE);

    const uint32_t out = data + 0x40;
    int32_t sum = 0;
    for (int i = 0; i < 8; i++) sum += in[i];
    EXPECT_EQ(static_cast<int32_t>(rdram_half(ram, out) << 16 | rdram_half(ram, out + 2)), sum);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(static_cast<int16_t>(rdram_half(ram, out + 0x10 + 2 * i)), clamp(in[i] + in[8 + i])) << i;
        EXPECT_EQ(static_cast<int16_t>(rdram_half(ram, out + 0x20 + 2 * i)), static_cast<int16_t>(in[i] ^ in[8 + (i & ~1)])) << i;
        EXPECT_EQ(static_cast<int16_t>(rdram_half(ram, out + 0x30 + 2 * i)), clamp(in[i] - in[8 + 3])) << i;
    }
    // mfc2 of element 2 of the sum, sign-extended into a word.
    EXPECT_EQ(static_cast<int32_t>(rdram_half(ram, out + 0xC) << 16 | rdram_half(ram, out + 0xE)), clamp(in[2] + in[10]));
    EXPECT_EQ(rdram_half(ram, out + 8), 0u);   // the loop counter, stored with SH
    EXPECT_EQ(ram[(out + 10) ^ 3], 0x10);      // the cursor's low byte (0x110), stored with SB
    EXPECT_EQ(rsp.status & 3u, 3u);            // halted and broke
    EXPECT_EQ(rsp.status & (1u << 9), 1u << 9); // signal 2
}

// The module's RSP entry: the program's lookup names the microcode for the task, the task
// record lands at the top of DMEM, and a task without recompiled microcode fails.
TEST(RspGlue, RunsTheMicrocodeThatTheHostNamesForTheTask) {
    static const GameModuleHostCallbacks callbacks{[](const OSTask* task) -> const void* {
        return reinterpret_cast<const uint32_t*>(task)[0] == 2 ? reinterpret_cast<const void*>(&kit_test_ucode) : nullptr;
    }};
    kestrune_sdk_set_host_callbacks(&callbacks);
    kestrune_sdk_rsp_init();
    std::vector<uint8_t> ram(0x10000);
    set_rdram_half(ram, 0x2000, 0x0102);
    uint32_t task[16] = {};
    task[0] = 2;              // audio task
    task[12] = 0x80002000u;   // data_ptr
    task[13] = 32;
    ASSERT_TRUE(kestrune_sdk_rsp_run_task(ram.data(), reinterpret_cast<const OSTask*>(task)));
    EXPECT_EQ(rdram_half(ram, 0x2040) << 16 | rdram_half(ram, 0x2042), 0x0102u);  // the sum of the halfwords read
    task[0] = 1;              // graphics: no microcode of the module
    EXPECT_FALSE(kestrune_sdk_rsp_run_task(ram.data(), reinterpret_cast<const OSTask*>(task)));
}

TEST(UcodeRecomp, RefusesAnUndefinedVectorLoadNamingIt) {
    const std::string cmd = std::string("bash '") + UCODE_BUILD_SCRIPT + "' '" + BAD_UCODE_SOURCE + "' '" +
                            UCODE_WORK_DIR + "' '" + UCODERECOMP_PATH + "' bad_ucode 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string output;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << output;
    EXPECT_NE(output.find("IMEM 0x080"), std::string::npos) << output;
    EXPECT_NE(output.find("vector load form 12 does not exist"), std::string::npos) << output;
}

}  // namespace
