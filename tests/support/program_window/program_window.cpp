#include "tests/support/program_window/program_window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace test_support {

std::string read_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path copy_program_folder(const std::string& name) {
    const fs::path from = KESTRUNE_TEST_PROGRAM_DIR;
    const fs::path to = fs::path(KESTRUNE_TEST_SCRATCH_DIR) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string file = entry.path().filename().string();
        if (file == "kestrune.log" || file == "kestrune.prev.log" || file == "kestrune.ini") continue;
        if (file == "zig-cache" || file == "game_build") continue;
        if (file == "tools") {
            // The zig toolchain is linked, not copied: it finds its library beside its real path.
            fs::create_directories(to / file);
            for (const auto& tool : fs::directory_iterator(entry.path())) {
                if (tool.path().filename() == "zig")
                    fs::create_directory_symlink(tool.path(), to / file / "zig");
                else
                    fs::copy(tool.path(), to / file / tool.path().filename(), fs::copy_options::recursive);
            }
            continue;
        }
        fs::copy(entry.path(), to / file, fs::copy_options::recursive);
    }
    return to;
}

ProgramProcess::ProgramProcess(const fs::path& folder, const std::vector<std::string>& arguments)
    : log_(folder / "run.log") {
    const std::string program = (folder / "kestrune").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() { stop(); }

bool ProgramProcess::wait_for_log(const std::string& text, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < give_up) {
        if (log().find(text) != std::string::npos) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return log().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int ProgramProcess::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (ended <= 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WindowImage::save_png(const fs::path& file) const {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t p : pixels) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

namespace {

// The process id in a window's _NET_WM_PID property; 0 when it has none.
pid_t window_pid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

std::optional<Window> find_window(Display* display, Window parent, const std::string& title, pid_t pid) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            XWindowAttributes attributes;
            if (title == name && window_pid(display, children[i]) == pid &&
                XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
        if (!found) found = find_window(display, children[i], title, pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

} // namespace

std::optional<WindowImage> capture_window(const std::string& title, pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<WindowImage> result;
    int event_base = 0, error_base = 0;
    XWindowAttributes attributes;
    const std::optional<Window> window = find_window(display, DefaultRootWindow(display), title, pid);
    if (window && XCompositeQueryExtension(display, &event_base, &error_base) &&
        XGetWindowAttributes(display, *window, &attributes)) {
        XCompositeRedirectWindow(display, *window, CompositeRedirectAutomatic);
        XSync(display, False);
        // A few of the program's frames land in the window's own storage.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Pixmap contents = XCompositeNameWindowPixmap(display, *window);
        XImage* image = XGetImage(display, contents, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image != nullptr) {
            WindowImage captured{attributes.width, attributes.height, {}};
            captured.pixels.resize(size_t(captured.width) * size_t(captured.height));
            for (int y = 0; y < captured.height; y++)
                for (int x = 0; x < captured.width; x++)
                    captured.pixels[size_t(y) * size_t(captured.width) + size_t(x)] =
                        uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
            XDestroyImage(image);
            result = std::move(captured);
        }
        XFreePixmap(display, contents);
        XCompositeUnredirectWindow(display, *window, CompositeRedirectAutomatic);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return result;
}

} // namespace test_support
