/*
 * Writes chosen graphics tasks to files and reads such files back. capture_renderer_callbacks puts
 * the settings into one process-wide state, and each context its callback creates takes its own
 * copy of them. That context counts the tasks it receives and passes those in range to
 * write_frame_capture, then reports back to the shared state through a counter and an error text.
 * The two getters at the end read these from any thread. read_frame_capture mirrors the writer's
 * layout and uses none of the shared state.
 */
#include "tests/support/frame_capture.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

#include "tests/support/fake_callbacks.h"

namespace test_support {

namespace {

constexpr char kMark[8] = {'K', 'E', 'S', 'T', 'C', 'A', 'P', '1'};
// The 16 bytes hold mark, task number and memory size. The record's part is sized by the whole
// struct while the copies below use task.words, so words has to stay the struct's only content.
constexpr size_t kHeaderSize = 16 + sizeof(guestos::renderer::TaskRecordCopy);

// The mutex guards settings and error; written is atomic and is counted without it.
struct CaptureState {
    std::mutex mutex;
    CaptureSettings settings;
    std::string error;
    std::atomic<uint32_t> written{0};
};

CaptureState& state() {
    // Never destroyed: the Gfx Thread may still capture while the process ends.
    static auto* s = new CaptureState();
    return *s;
}

class CaptureRendererContext : public FakeRendererContext {
public:
    CaptureRendererContext(uint8_t* rdram, CaptureSettings settings)
        : FakeRendererContext(fake_renderer_setup()), rdram_(rdram), settings_(std::move(settings)) {}

    void send_dl(const guestos::renderer::TaskRecordCopy* task) override {
        // The fake's own behaviour comes first and for every task, captured or not. The count
        // below also advances for every task, and starts at 0 again in each new context.
        FakeRendererContext::send_dl(task);
        const uint32_t number = next_task_++;
        // Subtracting avoids first + count, which could wrap for a large count; the first test
        // keeps the subtraction from wrapping. With first 1 and count 2, tasks 1 and 2 pass (0 and
        // 1 are below 2) and task 3 returns.
        if (number < settings_.first || number - settings_.first >= settings_.count) return;
        std::string error;
        const std::filesystem::path path = settings_.folder / ("task_" + std::to_string(number) + ".bin");
        if (write_frame_capture(path, number, *task, rdram_, error)) {
            state().written.fetch_add(1);
            callback_log().add("renderer captured " + std::to_string(number));
        } else {
            std::lock_guard lock(state().mutex);
            state().error = error;
        }
    }

private:
    uint8_t* rdram_;
    CaptureSettings settings_;
    uint32_t next_task_ = 0; // only the Gfx Thread calls send_dl
};

} // namespace

bool write_frame_capture(const std::filesystem::path& path, uint32_t task_number,
                         const guestos::renderer::TaskRecordCopy& task, const uint8_t* rdram, std::string& error) {
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMark, 8);
    std::memcpy(header + 8, &task_number, 4);
    std::memcpy(header + 12, &kCaptureRdramSize, 4);
    std::memcpy(header + 16, task.words, sizeof(task.words));
    // The temporary file lies in the same folder as the final one, so the rename stays within one
    // file system.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        out.write(reinterpret_cast<const char*>(rdram), kCaptureRdramSize);
        // A failed open or write leaves the stream in its failed state, so this one test covers
        // them as well as the flush.
        if (!out.flush()) {
            error = "cannot write " + temporary.string();
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot rename " + temporary.string() + ": " + ec.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

std::optional<FrameCapture> read_frame_capture(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path.string() + " is not a capture file (missing or not a regular file)";
        return std::nullopt;
    }
    // When the size cannot be read, file_size returns the largest value of its type, which also
    // ends up here as a wrong size.
    if (std::filesystem::file_size(path, ec) != kHeaderSize + kCaptureRdramSize) {
        error = path.string() + " has the wrong size for a capture";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    uint8_t header[kHeaderSize];
    FrameCapture capture;
    capture.rdram.resize(kCaptureRdramSize);
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    in.read(reinterpret_cast<char*>(capture.rdram.data()), kCaptureRdramSize);
    if (!in) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    uint32_t size = 0;
    std::memcpy(&size, header + 12, 4);
    if (std::memcmp(header, kMark, 8) != 0 || size != kCaptureRdramSize) {
        error = path.string() + " is not a capture file";
        return std::nullopt;
    }
    std::memcpy(&capture.task_number, header + 8, 4);
    std::memcpy(capture.task.words, header + 16, sizeof(capture.task.words));
    return capture;
}

guestos::RendererCallbacks capture_renderer_callbacks(const CaptureSettings& settings) {
    {
        std::lock_guard lock(state().mutex);
        state().settings = settings;
    }
    guestos::RendererCallbacks c;
    // The settings are looked up when a context is created, not when the callbacks are made. A
    // later call of capture_renderer_callbacks therefore also changes what earlier callbacks
    // create, while existing contexts keep their copy.
    c.create_render_context = [](std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t* rdram,
                                 guestos::WindowHandle, bool) {
        std::lock_guard lock(state().mutex);
        out = std::make_unique<CaptureRendererContext>(rdram, state().settings);
    };
    return c;
}

uint32_t captured_task_count() { return state().written.load(); }

// Returns a copy made under the lock. A later successful write does not clear the error.
std::string capture_error() {
    std::lock_guard lock(state().mutex);
    return state().error;
}

} // namespace test_support
