// Loading the shared libraries that the renderer needs beside the program, from the
// program's own folder (never from the library search path, so that nothing placed
// elsewhere is picked up in their stead).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace RO64 {

struct DynamicLibrary {
    std::string fileName; // UTF-8, relative to the program's folder
    bool required = true;
};

// The libraries the renderer loads at set-up. Empty on Linux: the Vulkan path compiles no
// shaders at run time, so no compiler library is needed.
const std::vector<DynamicLibrary>& dynamicLibraryList();

// Loads each entry in order from the folder of the module that holds this code. Stops at
// the first required entry that fails, after one line on standard error, and returns
// false; a failed optional entry is skipped. Loaded libraries stay loaded.
bool loadDynamicLibraries(std::span<const DynamicLibrary> libraries = dynamicLibraryList());

} // namespace RO64
