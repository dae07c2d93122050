#include "gamemodule/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gamemodule/file_exists.h"
#include "platform/regular_file.h"

namespace gamemodule {

namespace {

namespace fs = std::filesystem;

const GameModuleApi* accepted_api = nullptr;

struct OpenedModule {
    void* handle = nullptr;
    std::string detail;  // why it did not open
};

std::string last_dl_error() {
    const char* text = dlerror();
    return text ? text : "";
}

// Whether an object of this exact path is still mapped in the process.
bool resident(const fs::path& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

bool copy_file_to_fd(const fs::path& from, int to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return close(in), false;
            done += w;
        }
    }
    close(in);
    return ok;
}

// The dynamic loader keeps an object that could not be unloaded (a library marked
// not-deletable, for one) under its path and would hand the stale copy back for a file
// rebuilt there. Such a file is loaded from a fresh copy under a name never used before;
// the copy is unlinked at once and lives on only in its mapping.
OpenedModule open_fresh_copy(const fs::path& path) {
    OpenedModule m;
    std::vector<fs::path> folders{path.parent_path()};
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) folders.push_back(temp);
    int last_errno = 0;
    for (const fs::path& folder : folders) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = (folder / ".kestrune_game.reload-XXXXXX.so").string();
            int fd = mkostemps(name.data(), 3, O_CLOEXEC);
            if (fd < 0) {
                last_errno = errno;
                break;
            }
            bool copied = copy_file_to_fd(path, fd);
            last_errno = errno;
            close(fd);
            if (!copied) {
                unlink(name.c_str());
                break;
            }
            if (resident(name)) {  // the name of an earlier copy that is still mapped
                unlink(name.c_str());
                continue;
            }
            m.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!m.handle) m.detail = last_dl_error();
            unlink(name.c_str());
            return m;
        }
    }
    m.detail = "cannot make a fresh copy of the module: " + std::string(std::strerror(last_errno));
    return m;
}

OpenedModule open_module(const fs::path& path) {
    if (resident(path)) return open_fresh_copy(path);
    OpenedModule m;
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) m.detail = last_dl_error();
    return m;
}

// Unloads what a failed attempt loaded.
void free_module(void* handle) {
    if (handle) dlclose(handle);
}

// Always an absolute path: a bare file name would make the dynamic loader search the
// library path instead of the folder.
fs::path candidate_in(const fs::path& folder) {
    fs::path absolute = folder.empty() ? fs::current_path() : fs::absolute(folder);
    return (absolute / game_module_file_name).lexically_normal();
}

}  // namespace

const GameModuleApi* load_game_module(const GameModuleLocations& where, std::string& error) {
    if (accepted_api) return accepted_api;

    fs::path candidate = candidate_in(where.data_folder);
    if (!file_exists(candidate)) candidate = candidate_in(where.program_folder);

    // A named pipe or a device in the module's place would hold the dynamic loader at its
    // open; a folder is no module either.
    if (platform::is_other_than_regular_file(candidate)) {
        error = "The game module is not a regular file:\n" + candidate.string();
        return nullptr;
    }

    OpenedModule module = open_module(candidate);
    GameModuleApiExport api_export = nullptr;
    if (module.handle) {
        dlerror();
        api_export = reinterpret_cast<GameModuleApiExport>(dlsym(module.handle, KESTRUNE_GAME_MODULE_EXPORT));
    }

    if (!file_exists(candidate)) {
        free_module(module.handle);
        error = "The game module is missing:\n" + candidate.string() +
                "\n\nIt is built from your own VXL Kestrune ROM (see the README).";
        return nullptr;
    }

    if (api_export) {
        const GameModuleApi* api = api_export();
        if (api && api->api_version == KESTRUNE_GAME_MODULE_API_VERSION) {
            if (api->rom_sha256 && where.expected_rom_sha256 == api->rom_sha256) {
                accepted_api = api;
                return api;
            }
            error = "The game module was built from a different ROM image.";
        } else {
            error = "The game module was built for a different version of this program; rebuild it from your ROM.";
        }
        free_module(module.handle);
        return nullptr;
    }

    free_module(module.handle);
    error = "The game module could not be loaded:\n" + candidate.string();
    if (!module.detail.empty()) error += "\n" + module.detail;
    return nullptr;
}

const GameModuleApi* game_module_api() { return accepted_api; }

const void* rsp_microcode_for_task(const OSTask* task) {
    if (!task || !accepted_api) return nullptr;
    uint32_t words[7];
    std::memcpy(words, task, sizeof words);
    const uint32_t type = words[0], ucode = words[4], ucode_data = words[6];
    if (type == 2 && ucode == 0x80079580u && ucode_data == 0x800A35C0u)
        return reinterpret_cast<const void*>(accepted_api->audio_ucode);
    return nullptr;
}

}  // namespace gamemodule
