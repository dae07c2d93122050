#include "tests/support/program_window/program_window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

bool near_color(uint32_t rgb, int r, int g, int b, int tolerance) {
    return std::abs(channel(rgb, 16) - r) <= tolerance && std::abs(channel(rgb, 8) - g) <= tolerance &&
           std::abs(channel(rgb, 0) - b) <= tolerance;
}

namespace {

pid_t spawn(const fs::path& folder, const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<std::string> words = {(folder / "kestrune").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

} // namespace

ProgramFolder::ProgramFolder(const std::string& tag, const std::string& settings)
    : path_(fs::temp_directory_path() / ("kestrune_" + tag + "_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const auto& entry : fs::directory_iterator(KESTRUNE_PROGRAM_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("kestrune.", 0) == 0 && name != "kestrune.exports") continue;
        fs::copy(entry.path(), path_ / name, fs::copy_options::recursive);
    }
    if (!settings.empty()) std::ofstream(path_ / "kestrune.ini", std::ios::binary) << settings;
}

ProgramFolder::~ProgramFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool ProgramFolder::prepare() const {
    const pid_t pid = spawn(path_, {"--prepare", "demo.z64"}, path_ / "prepare.log");
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramRun::ProgramRun(const ProgramFolder& folder, const std::vector<std::string>& arguments)
    : log_(folder.path() / "run.log"), pid_(spawn(folder.path(), arguments, log_)) {}

ProgramRun::~ProgramRun() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool ProgramRun::running() {
    if (pid_ <= 0 || ended_) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

std::string ProgramRun::log() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// The process that made the window, as its toolkit recorded it; 0 when it did not.
pid_t window_pid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data != nullptr) {
        if (format == 32 && items == 1) pid = pid_t(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The window with that title made by the process, searched below parent.
std::optional<Window> find_window(Display* display, Window parent, const char* title, pid_t pid) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::string(name) == title && window_pid(display, children[i]) == pid) found = children[i];
            XFree(name);
        }
        if (!found) found = find_window(display, children[i], title, pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// X errors (a window that went between the search and the read) are not fatal here.
int ignore_error(Display*, XErrorEvent*) { return 0; }

} // namespace

std::optional<Image> ProgramRun::capture(const char* title) {
    if (display_ == nullptr) display_ = XOpenDisplay(nullptr);
    Display* display = static_cast<Display*>(display_);
    if (display == nullptr) return std::nullopt;
    const auto previous = XSetErrorHandler(ignore_error);
    std::optional<Image> result;
    const std::optional<Window> window = find_window(display, DefaultRootWindow(display), title, pid_);
    XWindowAttributes attributes;
    int event_base = 0, error_base = 0;
    if (window && XCompositeQueryExtension(display, &event_base, &error_base) &&
        XGetWindowAttributes(display, *window, &attributes) && attributes.map_state == IsViewable) {
        // The window's own contents, not the screen's, which other tests' windows may cover.
        // They are kept from the first read on; the read waits for the frames drawn after it.
        if (redirected_ != *window) {
            XCompositeRedirectWindow(display, *window, CompositeRedirectAutomatic);
            redirected_ = *window;
            XSync(display, False);
            XSetErrorHandler(previous);
            return std::nullopt;
        }
        XSync(display, False);
        const Pixmap contents = XCompositeNameWindowPixmap(display, *window);
        XImage* image = XGetImage(display, contents, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image != nullptr) {
            Image read{attributes.width, attributes.height, {}};
            read.pixels.resize(size_t(read.width) * size_t(read.height));
            for (int y = 0; y < read.height; y++) {
                for (int x = 0; x < read.width; x++) {
                    read.pixels[size_t(y) * size_t(read.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
                }
            }
            XDestroyImage(image);
            result = std::move(read);
        }
        XFreePixmap(display, contents);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

} // namespace program_test
