// Runs a game module built from a test fixture: a small stand-in for the program's side
// (guest memory, the function table and the entry points generated code calls).
#pragma once

#include <cstdint>
#include <string>

namespace kit_test {

struct GuestRunResult {
    bool loaded = false;
    std::string error;
    std::string output;  // what the guest printed through test_put*, and the hook lines
};

// Loads the module, copies the ROM's code section into guest memory, sets the float mode
// (FR=1 for 64-bit float registers) and runs the entry function.
GuestRunResult run_guest_module(const std::string& module_path, const std::string& rom_path, bool float_mode_64);

// Calls one recompiled function (by its name in the fixture's symbols file) with a0 set,
// after the same set-up; returns v0.
uint32_t call_guest_function(const std::string& fixture_dir, const std::string& module_name, const std::string& function,
                             uint32_t a0);

std::string read_file(const std::string& path);

// What the fixture's output functions (fixture_output.cpp) collected during a run.
std::string& guest_output();

}  // namespace kit_test
