// The program on the demo ROM, run in the background from a scratch copy of the program
// folder on the software Vulkan driver: its log, event trace, Gfx profile and display-list
// dump, the picture in its window read back from the X server, and the present rate with
// and without a refresh rate above the game's.
//
// The expected colours come from the demo itself: the clear colour, the shades and the
// objects' places from demo/src (gfx.c, draw.c, game.c), the texels from the two RGBA5551
// textures that demo/tools/pack_rom.py packs at ROM offset 0x200000.
#include "tests/support/program_process/program_process.h"
#include "tests/support/program_window/program_window.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::WindowImage;

namespace {

constexpr char kWindowTitle[] = "KestruneRecomp";
constexpr int kScale = 2;  // --resolution 2: two window pixels per game pixel

struct Rgb {
    int r, g, b;
};

Rgb rgb_of(uint32_t pixel) { return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)}; }

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text_of(const Rgb& c) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

// A 5-bit channel widened to 8 bits as the RDP widens it.
int widen5(int v) { return v << 3 | v >> 2; }

Rgb rgb5551(uint16_t texel) { return {widen5(texel >> 11 & 31), widen5(texel >> 6 & 31), widen5(texel >> 1 & 31)}; }

// Texel times shade, the demo's one-cycle combine.
Rgb modulate(const Rgb& texel, uint32_t shade_rgb) {
    const Rgb s = rgb_of(shade_rgb);
    return {texel.r * s.r / 255, texel.g * s.g / 255, texel.b * s.b / 255};
}

// The demo's two 32 x 32 textures from the ROM: 0 the floor boards, 1 the ball.
struct DemoTextures {
    std::array<std::array<Rgb, 32 * 32>, 2> texels{};

    bool read(const fs::path& rom) {
        const std::string image = test_support::read_text_file(rom);
        constexpr size_t kAssets = 0x200000;
        if (image.size() < kAssets + 2 * 32 * 32 * 2) return false;
        for (size_t t = 0; t < 2; t++)
            for (size_t i = 0; i < 32 * 32; i++) {
                const size_t at = kAssets + (t * 32 * 32 + i) * 2;
                texels[t][i] = rgb5551(uint16_t(uint8_t(image[at]) << 8 | uint8_t(image[at + 1])));
            }
        return true;
    }
    const Rgb& at(int texture, int s, int t) const { return texels[texture][size_t(t & 31) * 32 + size_t(s & 31)]; }
};

// For a look at a failed check.
void save_png(const WindowImage& image, const fs::path& file) {
    std::vector<uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (uint32_t p : image.pixels) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    stbi_write_png(file.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3);
}

// The program's window once it drew into its off-screen storage: the first capture moves the
// window there, the program's next frames fill it.
std::optional<WindowImage> capture_program_window(pid_t pid) {
    test_support::ProgramWindow window;
    if (!window.displayOpen() || !window.capture(pid, kWindowTitle)) return std::nullopt;
    std::this_thread::sleep_for(300ms);
    return window.capture(pid, kWindowTitle);
}

// The window pixel at the centre of a game pixel.
uint32_t game_pixel(const WindowImage& image, int x, int y) { return image.at(x * kScale, y * kScale); }

// Why the picture is not the demo's; empty when it is.
std::string check_picture(const WindowImage& image, const DemoTextures& textures) {
    std::ostringstream faults;
    if (image.width != 320 * kScale || image.height != 240 * kScale) {
        faults << "window " << image.width << "x" << image.height << "\n";
        return faults.str();
    }

    // The clear colour between the hoop and the bouncing ball: the fill value 0x0843 (RGB555)
    // as RGBA5551.
    const Rgb clear{widen5(2), widen5(2), widen5(3)};
    int clear_faults = 0;
    for (int y = 98; y <= 114; y += 4)
        for (int x = 20; x <= 240; x += 10)
            if (!near(rgb_of(game_pixel(image, x, y)), clear, 6) && clear_faults++ < 4)
                faults << "clear (" << x << "," << y << ") " << text_of(rgb_of(game_pixel(image, x, y))) << "\n";

    // The floor's third band (rows 210 to 239, shade 0xA06838) spans the texture's 32 rows
    // over its 30: every pixel of rows 216 and 222 shows a texel of its texture row or a
    // neighbouring one. The band scrolls, so the column is free. Nothing else is drawn there.
    std::set<uint32_t> distinct;
    for (int y : {216, 222}) {
        const int t = int((y + 0.5 - 210) * 32 / 30);
        int floor_faults = 0;
        for (int x = 0; x < 320; x += 3) {
            const Rgb seen = rgb_of(game_pixel(image, x, y));
            bool matched = false;
            for (int row = t - 1; row <= t + 1 && !matched; row++)
                for (int s = 0; s < 32 && !matched; s++)
                    matched = near(seen, modulate(textures.at(0, s, row), 0xA06838), 12);
            if (!matched && floor_faults++ < 4)
                faults << "floor (" << x << "," << y << ") " << text_of(seen) << " is no floor texel of rows " << t - 1
                       << " to " << t + 1 << " times A06838\n";
            distinct.insert(game_pixel(image, x, y));
        }
    }
    if (distinct.size() < 4) faults << "the floor rows hold " << distinct.size() << " colours\n";

    // The player's quad (texture 1, shade 0xFFE0C0) stands unmoved at 144..175 x 146..193,
    // one texel per pixel across and 32 texels over its 48 rows. The ball (texture 1, shade
    // 0xFF9030, turning) may pass in front of a point: such a point shows a ball texel in
    // the ball's shade, and at least half of the points show the player.
    int player_points = 0, points = 0, player_faults = 0;
    for (int y = 150; y <= 190; y += 5)
        for (int x = 147; x <= 173; x += 4) {
            points++;
            const Rgb seen = rgb_of(game_pixel(image, x, y));
            const int s = x - 144;
            const int t = int((y + 0.5 - 146) * 32 / 48);
            bool player = false;
            for (int dt = -1; dt <= 1 && !player; dt++)
                for (int ds = -1; ds <= 1 && !player; ds++)
                    player = near(seen, modulate(textures.at(1, s + ds, t + dt), 0xFFE0C0), 12);
            bool ball = false;
            for (int i = 0; i < 32 * 32 && !player && !ball; i++)
                ball = near(seen, modulate(textures.texels[1][size_t(i)], 0xFF9030), 12);
            if (player) player_points++;
            if (!player && !ball && player_faults++ < 4)
                faults << "player (" << x << "," << y << ") " << text_of(seen) << " is no ball texel near (" << s << ","
                       << t << ") times FFE0C0\n";
        }
    if (player_points * 2 < points) faults << "the player shows at " << player_points << " of " << points << " points\n";
    return faults.str();
}

struct TraceRow {
    char kind;
    long long micros;
    unsigned long long a, b;
};

std::vector<TraceRow> read_trace(const std::string& text, std::string& header) {
    std::vector<TraceRow> rows;
    std::istringstream in(text);
    std::getline(in, header);
    for (std::string line; std::getline(in, line);) {
        TraceRow row{};
        if (std::sscanf(line.c_str(), "%c,%lld,%llu,%llu", &row.kind, &row.micros, &row.a, &row.b) == 4)
            rows.push_back(row);
    }
    return rows;
}

// The last 'r' row's mean present interval over the mean interval of the 'S' rows.
double present_interval_over_retrace_interval(const std::vector<TraceRow>& rows) {
    long long first = -1, last = -1, retraces = 0;
    unsigned long long present = 0;
    for (const TraceRow& row : rows) {
        if (row.kind == 'S') {
            if (first < 0) first = row.micros;
            last = row.micros;
            retraces++;
        }
        if (row.kind == 'r') present = row.a;
    }
    if (retraces < 2 || present == 0) return 0;
    return double(present) / (double(last - first) / double(retraces - 1));
}

// The program's environment: no sound device, no message box waiting for a click, and
// none of the outside launcher's variables, which would move the data folder away from the
// program's. The test's own environment comes back afterwards.
class ProgramRun : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        for (const char* name : {"YARROWGATE", "YARROWGATE_DATA", "YARROWGATE_MODE"}) unset(name);
        set("SDL_AUDIODRIVER", "dummy");
        set("KESTRUNE_NO_MESSAGE_BOXES", "1");
    }
    void TearDown() override {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const char* name, const char* value) {
        save(name);
        setenv(name, value, 1);
    }
    void unset(const char* name) {
        save(name);
        unsetenv(name);
    }

private:
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST_F(ProgramRun, BackgroundRunLogsTracesDumpsAndDrawsTheDemo) {
    set("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    const fs::path folder = test_support::copy_program_folder("program_run");
    DemoTextures textures;
    ASSERT_TRUE(textures.read(folder / "demo.z64"));

    test_support::ProgramProcess program(folder, {"--background", "--resolution", "2", "--perf", "p.csv",
                                                  "--profile-gfx", "g.csv", "--dump-dl", "120:dl.txt", "demo.z64"});
    ASSERT_TRUE(program.started());
    // The first start may build the game module first.
    ASSERT_TRUE(program.wait_for_log("DLDUMP dl=", 600s)) << program.log();
    // Past the first bounce, the ball stays below the clear area.
    ASSERT_TRUE(program.wait_for_log("PROGRESS vi=120 ", 60s)) << program.log();
    const std::optional<WindowImage> image = capture_program_window(program.pid());
    // The trace and the profile are written with the PROGRESS line.
    ASSERT_TRUE(program.wait_for_log("PROGRESS vi=180 ", 60s)) << program.log();
    program.stop();
    const std::string log = program.log();

    EXPECT_NE(log.find("RO64 setup ok api=Vulkan\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Validation Error"), std::string::npos) << log;
    const size_t gpu = log.find("GPU device=\"llvmpipe (");
    ASSERT_NE(gpu, std::string::npos) << log;
    EXPECT_NE(log.find("\" type=cpu vendor=0x10005 ", gpu), std::string::npos) << log;

    std::string header;
    const std::vector<TraceRow> rows = read_trace(test_support::read_text_file(folder / "p.csv"), header);
    EXPECT_EQ(header, "kind,t_us,a,b");
    for (char kind : {'D', 'd', 'S', 's', 'r'})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [kind](const TraceRow& r) { return r.kind == kind; }))
            << "no '" << kind << "' row";
    // The timing rows carry the renderer's means: the present interval and the display-list
    // time, the workload's GPU and CPU time.
    for (char kind : {'r', 'R'}) {
        const auto last = std::find_if(rows.rbegin(), rows.rend(), [kind](const TraceRow& r) { return r.kind == kind; });
        ASSERT_NE(last, rows.rend()) << kind;
        EXPECT_GT(last->a, 0u) << kind;
        EXPECT_GT(last->b, 0u) << kind;
    }

    std::istringstream profile(test_support::read_text_file(folder / "g.csv"));
    std::string line;
    std::getline(profile, line);
    EXPECT_EQ(line, "count,phase,bucket,stack");
    ASSERT_TRUE(std::getline(profile, line)) << "no profile rows";
    unsigned count = 0;
    int phase = -1, bucket = -1, used = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%u,%d,%d,%n", &count, &phase, &bucket, &used), 3) << line;
    EXPECT_GT(count, 0u) << line;
    EXPECT_GT(line.size(), size_t(used)) << "no stack: " << line;

    const std::string dump = test_support::read_text_file(folder / "dl.txt");
    EXPECT_EQ(dump.rfind("# display list", 0), 0u) << dump.substr(0, 200);
    for (const char* command : {"SETCIMG RGBA w=320", "VTX n=4", "TRI1"})
        EXPECT_NE(dump.find(command), std::string::npos) << command;
    std::string last_line = dump.substr(0, dump.find_last_not_of('\n') + 1);
    last_line = last_line.substr(last_line.find_last_of('\n') + 1);
    EXPECT_NE(last_line.find("ENDDL"), std::string::npos) << last_line;

    ASSERT_TRUE(image) << "no window " << kWindowTitle;
    const std::string faults = check_picture(*image, textures);
    if (!faults.empty()) save_png(*image, folder.parent_path() / "program_run_failed.png");
    EXPECT_EQ(faults, "") << "the window is in " << (folder.parent_path() / "program_run_failed.png").string();

    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
}

// The render GPU by name: the program scans the driver manifests itself and restricts the
// loader to the one whose device has that name.
TEST_F(ProgramRun, RenderGpuByNameRestrictsTheLoaderToItsDriver) {
    for (const char* name : {"VK_LOADER_DRIVERS_SELECT", "VK_DRIVER_FILES", "VK_ICD_FILENAMES"}) unset(name);
    const fs::path folder = test_support::copy_program_folder("program_render_gpu");
    test_support::ProgramProcess program(folder, {"--background", "--render-gpu", "llvmpipe", "demo.z64"});
    ASSERT_TRUE(program.wait_for_log("GPU device=", 600s)) << program.log();
    program.stop();
    const std::string log = program.log();
    const size_t line = log.find("RENDER_GPU Vulkan on \"llvmpipe (");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find('"', line + 22), 24), "\" (driver lvp_icd.json)\n") << log;
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
}

// The present rate over the retrace rate from a run of the demo with these options, from
// the trace's last 'r' row (the present thread's mean interval over its last 120 presents)
// and its 'S' rows; 0 when the run did not get that far.
double present_rate_over_retrace_rate(const fs::path& folder, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--background", "--resolution", "1", "--perf", "p.csv"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("demo.z64");
    test_support::ProgramProcess program(folder, arguments);
    // The first start may build the game module first; the ring is full well after the start.
    const bool ran = program.wait_for_log("PROGRESS vi=300 ", 600s);
    program.stop();
    EXPECT_TRUE(ran) << program.log();
    if (!ran) return 0;
    std::string header;
    const double interval_ratio =
        present_interval_over_retrace_interval(read_trace(test_support::read_text_file(folder / "p.csv"), header));
    return interval_ratio > 0 ? 1 / interval_ratio : 0;
}

// Without a refresh rate of its own the program presents once per retrace.
TEST_F(ProgramRun, PresentsOncePerRetraceAtTheGamesRate) {
    const fs::path folder = test_support::copy_program_folder("program_refresh_game");
    const double rate = present_rate_over_retrace_rate(folder, {});
    EXPECT_GT(rate, 0.7);
    EXPECT_LT(rate, 1.25);
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
}

// A refresh rate above the game's presents interpolated frames between the retraces: over
// 1.6 presents per retrace at 120 Hz.
TEST_F(ProgramRun, RefreshRateAboveTheGamesPresentsBetweenRetraces) {
    const fs::path folder = test_support::copy_program_folder("program_refresh_120");
    EXPECT_GT(present_rate_over_retrace_rate(folder, {"--refresh", "120"}), 1.6);
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
}
