// The module's RSP side: runs the tasks that the program hands to the module with the
// recompiled microcode that the program's lookup names for each task.
#include <cstdio>
#include <cstring>

#include "kestrune/game_module_api.h"
#include "kestrune/rsp.h"

namespace {

const GameModuleHostCallbacks* host_callbacks = nullptr;
RspState rsp_state;

uint32_t task_word(const OSTask* task, int index) { return reinterpret_cast<const uint32_t*>(task)[index]; }

void dmem_store_word(RspState& rsp, uint32_t addr, uint32_t value) {
    std::memcpy(rsp.dmem + (addr & 0xFFC), &value, 4);
}

uint32_t rdram_offset(uint32_t addr) { return addr & 0x1FFFFFFFu; }

}  // namespace

// Internal to the module: reached only through the module's record.
#if defined(__GNUC__) && !defined(_WIN32)
#define KESTRUNE_SDK_INTERNAL __attribute__((visibility("hidden")))
#else
#define KESTRUNE_SDK_INTERNAL
#endif

extern "C" KESTRUNE_SDK_INTERNAL void kestrune_sdk_set_host_callbacks(const GameModuleHostCallbacks* callbacks) {
    host_callbacks = callbacks;
}

extern "C" KESTRUNE_SDK_INTERNAL void kestrune_sdk_rsp_init(void) { std::memset(&rsp_state, 0, sizeof rsp_state); }

// Task record: 16 words in the libultra OSTask order (type, flags, ucode_boot, ucode_boot_size,
// ucode, ucode_size, ucode_data, ucode_data_size, dram_stack, dram_stack_size, output_buff,
// output_buff_size, data_ptr, data_size, yield_data_ptr, yield_data_size).
extern "C" KESTRUNE_SDK_INTERNAL bool kestrune_sdk_rsp_run_task(uint8_t* rdram, const OSTask* task) {
    if (!host_callbacks || !host_callbacks->rsp_microcode_for_task) return false;
    auto ucode = reinterpret_cast<RspUcodeFunction>(const_cast<void*>(host_callbacks->rsp_microcode_for_task(task)));
    if (!ucode) {
        std::fprintf(stderr, "RSP: no recompiled microcode for task type %u (ucode 0x%08X)\n", task_word(task, 0),
                     task_word(task, 4));
        return false;
    }
    RspState& rsp = rsp_state;
    std::memset(rsp.dmem, 0, sizeof rsp.dmem);
    std::memset(rsp.r, 0, sizeof rsp.r);
    rsp.rdram = rdram;
    rsp.status = 0;
    // The boot code loads the microcode's data segment at DMEM 0 and the task at the top.
    const uint32_t data = task_word(task, 6), data_size = task_word(task, 7);
    for (uint32_t i = 0; i + 4 <= data_size && i < 0xFC0; i += 4) {
        uint32_t w;
        std::memcpy(&w, rdram + rdram_offset(data + i), 4);
        dmem_store_word(rsp, i, w);
    }
    for (int i = 0; i < 16; i++) dmem_store_word(rsp, 0xFC0 + 4 * i, task_word(task, i));
    return ucode(&rsp) == RSP_EXIT_BROKE;
}
