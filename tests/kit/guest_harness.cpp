/*
 * Loads a recompiled module from a shared library, copies its code section into a reserved guest
 * address space and calls into it with a fresh context. Control then passes back and forth:
 * generated code comes back here for indirect calls, status register accesses and the counter, and
 * anything unsupported aborts the process with a FAIL line. The function table, guest memory,
 * counter and output text are shared by the whole process, so runs must not overlap. Each run
 * loads the module first and then resets the context, output and counter before it calls guest
 * code.
 */
#include "tests/kit/guest_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

#include "kestrune/game_module_api.h"
#include "kestrune/recomp.h"

namespace {

std::unordered_map<uint32_t, recomp_func_t> function_table;
// Advances per read and not with time, so a program that prints counter values gives the same
// output on every run.
uint32_t guest_count = 0;

// Reserves 4 GiB without access and opens the first 512 MiB, so a stray 32-bit offset beyond that
// faults instead of hitting host data. The mapping is made on first use and kept for later runs.
uint8_t* guest_memory() {
    static uint8_t* rdram = [] {
        void* p = mmap(nullptr, 0x100000000ull, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) std::abort();
        if (mprotect(p, 0x20000000, PROT_READ | PROT_WRITE) != 0) std::abort();
        return static_cast<uint8_t*>(p);
    }();
    return rdram;
}

}  // namespace

extern "C" {

recomp_func_t get_function(uint32_t vram) {
    auto it = function_table.find(vram);
    if (it == function_table.end()) {
        std::fprintf(stderr, "FAIL: indirect call to unknown function 0x%08X\n", vram);
        std::fflush(stderr);
        std::abort();
    }
    return it->second;
}

// The jump-table death test matches this text, so a change of the format has to be made there too.
void switch_error(const char* func, uint32_t vram, uint32_t table) {
    std::fprintf(stderr, "FAIL: switch-case out of bounds in %s at 0x%08X (table 0x%08X)\n", func, vram, table);
    std::abort();
}

void do_break(uint32_t vram) {
    std::fprintf(stderr, "FAIL: break at 0x%08X\n", vram);
    std::abort();
}

uint32_t cop0_status_read(recomp_context* ctx) { return ctx->status_reg; }

// Only bit 26 (FR) and the bits of 0xFF01 may change. Going from 0 to 0x0400FF01 is accepted; a
// change of bit 28 aborts.
void cop0_status_write(recomp_context* ctx, uint32_t value) {
    uint32_t changed = ctx->status_reg ^ value;
    if (changed & (1u << 26)) {
        const bool fr = value & (1u << 26);
        // With FR set, odd registers stand alone; with it clear, an odd single is the upper half
        // of the even register before it.
        ctx->f_odd = fr ? &ctx->f1.u32l : &ctx->f0.u32h;
        ctx->mips3_float_mode = fr;
        changed &= ~(1u << 26);
    }
    if (changed & ~0xFF01u) {
        std::fprintf(stderr, "FAIL: unhandled status register bits changed: 0x%08X\n", changed & ~0xFF01u);
        std::abort();
    }
    ctx->status_reg = value;
}

// The console's counter, as the program's shim of the same name gives it.
void osGetCount_recomp(uint8_t*, recomp_context* ctx) {
    guest_count += 1000;
    // A 32-bit result is sign-extended in a 64-bit register: 0x80000000 becomes
    // 0xFFFFFFFF80000000.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(guest_count)));
}

}  // extern "C"

namespace kit_test {

std::string& guest_output() {
    static std::string text;
    return text;
}

// A file that cannot be opened gives an empty string and no error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

// Loads the module, fills the function table and guest memory; null with the reason in error.
const GameModuleApi* load_module(const std::string& module_path, const std::string& rom_path, std::string& error) {
    // RTLD_NOW makes a missing symbol a load error instead of a failure in mid-run. The handle
    // stays open because the API and the function table point into the library.
    void* handle = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return nullptr;
    }
    auto api_export = reinterpret_cast<GameModuleApiExport>(dlsym(handle, KESTRUNE_GAME_MODULE_EXPORT));
    const GameModuleApi* api = api_export ? api_export() : nullptr;
    if (!api || api->api_version != KESTRUNE_GAME_MODULE_API_VERSION) {
        error = "no usable kestrune_game_api";
        return nullptr;
    }

    // Addresses of the previous module must not resolve in this one.
    function_table.clear();
    for (uint64_t s = 0; s < api->section_count; s++) {
        const GameModuleSection& sec = api->sections[s];
        for (uint64_t f = 0; f < sec.function_count; f++)
            function_table[sec.vram + sec.functions[f].offset] = sec.functions[f].func;
    }

    // Guest memory: the code section at its address, 32-bit words in host order.
    uint8_t* rdram = guest_memory();
    // Clears 8 MiB, which includes the stack below 0x80400000, so nothing of an earlier run
    // remains.
    std::memset(rdram, 0, 0x800000);
    const std::string rom = read_file(rom_path);
    const GameModuleSection& sec = api->sections[0];
    for (uint32_t i = 0; i + 4 <= sec.size && sec.rom_offset + i + 4 <= rom.size(); i += 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(rom.data() + sec.rom_offset + i);
        // The ROM is big-endian: bytes 0C 00 01 04 become the word 0x0C000104, then stored in host
        // order.
        const uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        std::memcpy(rdram + (sec.vram - 0x80000000u) + i, &word, 4);
    }

    return api;
}

// The context starts zeroed, in the float mode given, with a stack below 0x80400000.
void init_context(recomp_context& ctx, bool float_mode_64) {
    ctx = recomp_context{};
    // Needed for 32-bit mode: writing 0 over a status of 0 changes no bit, so cop0_status_write
    // would leave this pointer null.
    ctx.f_odd = &ctx.f0.u32h;
    cop0_status_write(&ctx, float_mode_64 ? (1u << 26) : 0u);
    ctx.r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80400000u - 0x20)));
    guest_output().clear();
    guest_count = 0;
}

}  // namespace

GuestRunResult run_guest_module(const std::string& module_path, const std::string& rom_path, bool float_mode_64) {
    GuestRunResult result;
    const GameModuleApi* api = load_module(module_path, rom_path, result.error);
    if (!api) return result;
    result.loaded = true;
    recomp_context ctx;
    init_context(ctx, float_mode_64);
    api->entry(guest_memory(), &ctx);
    result.output = guest_output();
    return result;
}

uint32_t call_guest_function(const std::string& dir, const std::string& module_name, const std::string& function,
                             uint32_t a0) {
    std::string error;
    if (!load_module(dir + "/" + module_name + ".so", dir + "/rom.z64", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    const std::string symbols = read_file(dir + "/full.symbols.toml");
    // The quotes and the following key are part of the search, so a name that is only the
    // beginning of a longer one does not match.
    const size_t at = symbols.find("{name=\"" + function + "\",vram=");
    if (at == std::string::npos) std::abort();
    const uint32_t vram = static_cast<uint32_t>(std::stoul(symbols.substr(symbols.find("vram=", at) + 5), nullptr, 16));
    recomp_context ctx;
    init_context(ctx, false);
    ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a0)));
    get_function(vram)(guest_memory(), &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

}  // namespace kit_test
