// Stand-in for the exported guest interface until it lands: a function table that the
// tests fill, and the word access of guest saves.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "guest_process_test_support.h"
#include "runtime/src/guest_process_links.h"

namespace {
std::unordered_map<std::uint32_t, recomp_func_t>& table() {
    static std::unordered_map<std::uint32_t, recomp_func_t> functions;
    return functions;
}
} // namespace

void register_guest_function(std::uint32_t address, recomp_func_t function) {
    table()[address] = function;
}

extern "C" recomp_func_t get_function(std::uint32_t address) {
    auto found = table().find(address);
    if (found == table().end()) {
        std::fprintf(stderr, "FAIL: indirect call to unknown function 0x%08X\n", address);
        std::fflush(stderr);
        std::abort();
    }
    return found->second;
}

std::uint32_t* guest_word_pointer(std::uint8_t* rdram, std::uint32_t address) {
    if (address & 3u) {
        std::fprintf(stderr, "FAIL: unaligned word access 0x%08X\n", address);
        std::abort();
    }
    return reinterpret_cast<std::uint32_t*>(rdram + (address & 0x1FFFFFFFu));
}
