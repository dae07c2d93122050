#include "runtime/src/controller_pak.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "guestos/src/guest_fail.h"

namespace runtime {

namespace {

std::filesystem::path pak_folder;
std::array<ControllerPak, 4> paks;
// Shared by all four paks: a burst of block writes logs one "saved" line.
int64_t last_pak_save_time = 0;
constexpr int64_t kSavedLogInterval = 2'000'000'000;

ControllerPak& pak_record(int index) {
    if (index < 0 || index > 3) {
        guestos::guest_fail(true, "controller pak %d does not exist\n", index);
    }
    return paks[static_cast<size_t>(index)];
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t (*save_clock)() = steady_now_ns;

// Reads the file when it holds exactly one pak image; reads no further than one byte
// past that size, whatever the file is.
bool read_pak_file(const std::filesystem::path& path, std::array<uint8_t, kControllerPakSize>& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<char> buffer(kControllerPakSize + 1);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad() || static_cast<size_t>(in.gcount()) != kControllerPakSize) {
        return false;
    }
    std::copy(buffer.begin(), buffer.begin() + kControllerPakSize, image.begin());
    return true;
}

// The whole image written and flushed to the disk before the file is closed.
bool write_file_synced(const std::filesystem::path& path, const std::array<uint8_t, kControllerPakSize>& image) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed;
}

// Makes the rename itself durable.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void set_controller_pak_folder(const std::filesystem::path& folder) { pak_folder = folder; }

std::filesystem::path controller_pak_path(int index) {
    return pak_folder / ("controller_pak_" + std::to_string(index + 1) + ".mpk");
}

std::array<uint8_t, kControllerPakSize> formatted_pak_image() {
    std::array<uint8_t, kControllerPakSize> image{};
    for (size_t page : {size_t{1}, size_t{2}}) {
        uint8_t* p = image.data() + page * 256;
        unsigned sum = 0;
        for (size_t i = 10; i < 256; i += 2) {
            p[i] = 0x00;
            p[i + 1] = 0x03; // a free page
            sum += p[i] + p[i + 1];
        }
        p[1] = static_cast<uint8_t>(sum);
    }
    return image;
}

ControllerPak& controller_pak(int index) {
    ControllerPak& pak = pak_record(index);
    if (pak.loaded) {
        return pak;
    }
    pak.loaded = true;
    if (!pak_folder.empty()) {
        const std::filesystem::path path = controller_pak_path(index);
        if (read_pak_file(path, pak.image)) {
            std::fprintf(stderr, "PAK %d loaded %s\n", index + 1, path.string().c_str());
            return pak;
        }
    }
    pak.image = formatted_pak_image();
    std::fprintf(stderr, "PAK %d new (formatted)%s\n", index + 1, pak_folder.empty() ? ", in memory only" : "");
    return pak;
}

void save_controller_pak(int index) {
    if (pak_folder.empty()) {
        return;
    }
    const ControllerPak& pak = pak_record(index);
    std::error_code ignored;
    std::filesystem::create_directories(pak_folder, ignored);

    const std::filesystem::path path = controller_pak_path(index);
    std::filesystem::path temp = path;
    temp += ".tmp";
    if (!write_file_synced(temp, pak.image)) {
        std::fprintf(stderr, "PAK %d: cannot write %s\n", index + 1, temp.string().c_str());
        std::filesystem::remove(temp, ignored);
        return;
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
        std::fprintf(stderr, "PAK %d: cannot save %s (%s)\n", index + 1, path.string().c_str(),
                     error.message().c_str());
        return;
    }
    sync_folder(pak_folder);

    const int64_t now = save_clock();
    if (now - last_pak_save_time > kSavedLogInterval) {
        std::fprintf(stderr, "PAK %d saved %s\n", index + 1, path.string().c_str());
    }
    last_pak_save_time = now;
}

void set_pak_save_clock(int64_t (*clock)()) { save_clock = clock != nullptr ? clock : steady_now_ns; }

void forget_controller_paks() {
    paks = {};
    last_pak_save_time = 0;
}

} // namespace runtime
