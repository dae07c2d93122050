#include "ro64/common/system/dynamic_libraries.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace RO64 {

namespace {

// The folder of the module that holds this function, with its trailing separator.
bool ownModuleFolder(std::string& folder) {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<const void*>(&ownModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
        const char* reason = dlerror();
        std::fprintf(stderr, "dladdr failed with error %s\n", reason != nullptr ? reason : "unknown");
        return false;
    }
    std::string path = info.dli_fname;
    // The main program's entry carries the name it was started by, which may be relative to
    // a working folder that has changed since: ask the kernel for its real path instead.
    if (path.empty() || path.front() != '/') {
        char buffer[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
        if (length <= 0 || size_t(length) >= sizeof(buffer)) {
            std::fprintf(stderr, "readlink of /proc/self/exe failed with error code 0x%X\n", unsigned(errno));
            return false;
        }
        path.assign(buffer, size_t(length));
    }
    folder = path.substr(0, path.rfind('/') + 1);
    return true;
}

} // namespace

const std::vector<DynamicLibrary>& dynamicLibraryList() {
    static const std::vector<DynamicLibrary> libraries;
    return libraries;
}

bool loadDynamicLibraries(std::span<const DynamicLibrary> libraries) {
    std::string folder;
    if (!ownModuleFolder(folder)) {
        return false;
    }
    for (const DynamicLibrary& library : libraries) {
        const std::string path = folder + library.fileName;
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr && library.required) {
            const char* reason = dlerror();
            std::fprintf(stderr, "dlopen with path %s failed with error %s\n", path.c_str(),
                         reason != nullptr ? reason : "unknown");
            return false;
        }
    }
    return true;
}

} // namespace RO64
