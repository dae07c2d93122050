// The demo ROM as built: image format, reproducibility, the fixed layout that the code
// analysis and the recompiler configuration rely on, and its boot code.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path)
{
    Bytes b = read_file(path);
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

uint32_t be32(const Bytes& b, size_t off)
{
    return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3];
}

constexpr size_t kRomSize = 12u << 20;
constexpr uint32_t kImageVram = 0x80000400;
constexpr size_t kImageRom = 0x1000;
constexpr uint32_t kCodeEnd = 0x800780B0;
constexpr uint32_t kReturn = 0x03E00008;

class DemoRom : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rom_ = new Bytes(read_file(DEMO_ROM)); }
    static void TearDownTestSuite() { delete rom_; }

    static uint32_t word(uint32_t vram) { return be32(*rom_, vram - kImageVram + kImageRom); }
    static std::string text(uint32_t vram, size_t n)
    {
        size_t off = vram - kImageVram + kImageRom;
        return std::string(rom_->begin() + off, rom_->begin() + off + n);
    }

    static Bytes* rom_;
};
Bytes* DemoRom::rom_ = nullptr;

TEST_F(DemoRom, IsATwelveMiBBigEndianImageWithHeader)
{
    ASSERT_EQ(rom_->size(), kRomSize);
    EXPECT_EQ(be32(*rom_, 0), 0x80371240u);          // .z64 byte order
    EXPECT_EQ(be32(*rom_, 8), kImageVram);           // entry point
    EXPECT_EQ(std::string(rom_->begin() + 0x20, rom_->begin() + 0x34), "KESTRUNE DEMO       ");
    EXPECT_EQ((*rom_)[0x3E], 'E');                   // USA
}

TEST_F(DemoRom, TwoBuildsGiveTheSameBytesAndTheConfiguredDigest)
{
    // The configure step and the build step build the ROM in separate folders.
    EXPECT_TRUE(read_file(DEMO_CONFIGURE_ROM) == *rom_);
    std::string digest = read_text(DEMO_ROM_SHA256_FILE);
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest, DEMO_ROM_SHA256);
}

TEST_F(DemoRom, RomBeyondTheImageUpToTheBootCopyIsZero)
{
    // The boot copies 1 MiB from 0x1000; past the image that lands on .bss.
    for (size_t off = kImageRom + 0xA3480; off < kImageRom + 0x100000; off++)
        ASSERT_EQ((*rom_)[off], 0) << "at ROM offset " << std::hex << off;
}

TEST_F(DemoRom, PlayerCullCodeAndDrawRange)
{
    struct { uint32_t addr, word; } rows[] = {
        {0x80060AC8, 0x8DD90000}, {0x80060AD0, 0x07200269}, {0x80060AD8, 0x8F0F0000},
        {0x80060AE0, 0x29E10140}, {0x80060AE4, 0x10200264}, {0x80061478, 0x27BD00A0},
        {0x8006147C, kReturn},  // the draw routine's return, so it ends at 0x80061484
    };
    for (auto r : rows) EXPECT_EQ(word(r.addr), r.word) << std::hex << r.addr;
    EXPECT_NE(word(0x800606D4), 0u);
    EXPECT_NE(word(0x80061484), 0u);  // the next routine starts right behind it
}

TEST_F(DemoRom, SpriteDispatcherHasOneReturnAndTwelveCallers)
{
    EXPECT_EQ(word(0x8005C140), kReturn);
    int returns = 0;
    for (uint32_t a = 0x8005B770; a < 0x8005C140; a += 4) returns += word(a) == kReturn;
    EXPECT_EQ(returns, 0);
    uint32_t jal = 0x0C000000 | ((0x8005B770 >> 2) & 0x03FFFFFF);
    int calls = 0;
    for (uint32_t a = kImageVram; a < kCodeEnd; a += 4) calls += word(a) == jal;
    EXPECT_EQ(calls, 12);
}

TEST_F(DemoRom, FixedRoutinesStartAtTheirAddresses)
{
    // Each fixed site begins with code, after the previous routine's end (a return, or
    // the idle spin's branch to itself) and padding.
    for (uint32_t a : {0x80048E60u, 0x80048F70u, 0x8005643Cu, 0x8005B770u, 0x8005FFACu,
                       0x800606D4u, 0x80061484u, 0x80061594u, 0x80061BECu, 0x8006243Cu}) {
        EXPECT_NE(word(a), 0u) << std::hex << a;
        uint32_t w = a - 4;
        while (word(w) == 0) w -= 4;
        EXPECT_TRUE(word(w) == kReturn || word(w - 4) == kReturn || word(w) == 0x1000FFFF)
            << std::hex << a;
    }
    EXPECT_EQ(word(0x800555B4), 0x1000FFFFu);  // the idle thread's spin
}

TEST_F(DemoRom, ContextRoutinesAndOsEntryPoints)
{
    EXPECT_EQ(word(0x80068C40), 0xAC9F0000u);  // sw ra, 0(a0): the save keeps ra first
    EXPECT_EQ(word(0x80068C8C), 0x8C9F0000u);  // lw ra, 0(a0)
    EXPECT_EQ(word(0x80068D0C), 0x0080E825u);  // move sp, a0
    // Every OS entry point of the demo's table is a routine at its address.
    std::ifstream in(DEMO_LIBULTRA_SOURCE);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        size_t p = line.find("STUB ");
        if (p == std::string::npos || line.find(", 0x") == std::string::npos) continue;
        uint32_t addr = uint32_t(std::stoul(line.substr(line.find(", 0x") + 2), nullptr, 16));
        EXPECT_EQ(word(addr), kReturn) << line;
        count++;
    }
    EXPECT_EQ(count, 84);
}

TEST_F(DemoRom, MicrocodeAtItsAddresses)
{
    EXPECT_EQ(word(0x80079580), 0x8C080FF0u);  // audio: lw t0, 0xFF0(zero), the task's data
    EXPECT_EQ(text(0x800A35C0, 32), "KestruneDemo audio microcode 1.0");
    EXPECT_EQ(text(0x800780E0, 0x40), std::string("KestruneDemo graphics microcode 1.0").append(0x40 - 35, '\0'));
    EXPECT_EQ(word(0x800780B0), 0x0000000Du);  // the RSP boot stub: break
}

TEST_F(DemoRom, AssetsFollowAtTwoMiB)
{
    size_t nonzero = 0;
    for (size_t off = 0x200000; off < 0x200000 + 4096; off++) nonzero += (*rom_)[off] != 0;
    EXPECT_GT(nonzero, 3000u);
    for (size_t off = 0x200000 + 4096; off < kRomSize; off += 4096) ASSERT_EQ((*rom_)[off], 0);
}

// Runs a command, returning its exit status and standard output.
int run(const std::string& cmd, std::string& out)
{
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_qemu()
{
    std::string q = QEMU_MIPS;
    return !q.empty() && q.find("NOTFOUND") == std::string::npos;
}

// The demo's code run under qemu-mips: the boot, then three frames (see qemu_start.S).
struct QemuRun {
    int status = -1;
    std::string out;
    QemuRun() { status = run(std::string(QEMU_MIPS) + " '" + DEMO_QEMU_ELF + "'", out); }
};

// Addresses in the qemu build lie this much below the console's.
constexpr uint32_t kQemuShift = 0x70000000;

struct Task {
    uint32_t word[16];
    Bytes data;
};

struct Frame {
    Task audio, gfx;
    Bytes ball;               // the ball's object record after the frame
    uint32_t list_start = 0;  // the display-list write pointer when the frame's drawing began
    int32_t camera_x = 0;     // the camera x after the frame
};

std::vector<Frame> parse_frames(const std::string& out, std::string& error)
{
    std::vector<Frame> frames;
    Bytes b(out.begin(), out.end());
    size_t p = 4;
    auto take_task = [&](Task& t) {
        if (p + 64 > b.size()) return false;
        for (int i = 0; i < 16; i++) t.word[i] = be32(b, p + 4 * i);
        p += 64;
        uint32_t size = t.word[13];
        if (p + size > b.size()) return false;
        t.data.assign(b.begin() + p, b.begin() + p + size);
        p += size;
        return true;
    };
    while (p < b.size()) {
        Frame f;
        if (!take_task(f.audio) || !take_task(f.gfx) || p + 52 > b.size()) {
            error = "truncated output at " + std::to_string(p);
            return frames;
        }
        f.ball.assign(b.begin() + p, b.begin() + p + 44);
        f.list_start = be32(b, p + 44);
        f.camera_x = int32_t(be32(b, p + 48));
        p += 52;
        frames.push_back(std::move(f));
    }
    return frames;
}

TEST(DemoBoot, BootCodeWritesTheMarkerWord)
{
    if (!have_qemu()) GTEST_SKIP() << "qemu-mips not installed";
    QemuRun r;
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), 4u);
    EXPECT_EQ(r.out.substr(0, 4), "KEST");  // 0x4B455354, big-endian
}

// The three frames of a qemu run.
class DemoFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_qemu()) GTEST_SKIP() << "qemu-mips not installed";
        QemuRun r;
        ASSERT_EQ(r.status, 0);
        std::string error;
        frames = parse_frames(r.out, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(frames.size(), 3u);
    }

    std::vector<Frame> frames;
};

TEST_F(DemoFrames, EachFrameRunsAnAudioTaskAndAGraphicsTask)
{
    for (const Frame& f : frames) {
        // type, boot, boot size, ucode, ucode size, ucode data, data size
        EXPECT_EQ(f.audio.word[0], 2u);
        EXPECT_EQ(f.audio.word[4], 0x80079580u - kQemuShift);
        EXPECT_EQ(f.audio.word[5], 0xA0u);
        EXPECT_EQ(f.audio.word[6], 0x800A35C0u - kQemuShift);
        EXPECT_EQ(f.audio.word[7], 0x20u);
        ASSERT_EQ(f.audio.data.size(), 16u);
        EXPECT_EQ(be32(f.audio.data, 4), 536u);  // stereo frames

        EXPECT_EQ(f.gfx.word[0], 1u);
        EXPECT_EQ(f.gfx.word[2], 0x800780B0u - kQemuShift);
        EXPECT_EQ(f.gfx.word[3], 0x10u);
        EXPECT_EQ(f.gfx.word[4], 0x800780C0u - kQemuShift);
        EXPECT_EQ(f.gfx.word[5], 0x20u);
        EXPECT_EQ(f.gfx.word[6], 0x800780E0u - kQemuShift);
        EXPECT_EQ(f.gfx.word[7], 0x40u);
        EXPECT_EQ(f.gfx.data.size() % 8, 0u);
    }
    // Display lists alternate between two buffers.
    EXPECT_NE(frames[0].gfx.word[12], frames[1].gfx.word[12]);
    EXPECT_EQ(frames[0].gfx.word[12], frames[2].gfx.word[12]);
}

TEST_F(DemoFrames, HookedWordsHoldTheListStartAndTheCamera)
{
    for (const Frame& f : frames) {
        // Where the frame-begin hook reads it, the write pointer holds the list's start.
        EXPECT_EQ(f.list_start, f.gfx.word[12]);
        EXPECT_EQ(f.camera_x, 0);  // the player stands in the middle without input
    }
}

TEST_F(DemoFrames, DisplayListClearsDepthAndColourAndDrawsTexturedQuadsAndSprites)
{
    const Bytes& dl = frames[0].gfx.data;
    ASSERT_GE(dl.size(), 16u);
    size_t n = dl.size() / 8;
    auto w0 = [&](size_t i) { return be32(dl, 8 * i); };
    auto w1 = [&](size_t i) { return be32(dl, 8 * i + 4); };

    // The depth image is set, then cleared to the farthest depth as a colour image; then
    // the framebuffer is set and cleared.
    constexpr uint32_t depth_image = 0x380000;
    EXPECT_EQ(w0(1), 0xFE000000u);
    EXPECT_EQ(w1(1), depth_image);
    EXPECT_EQ(w0(2), 0xFF10013Fu);  // colour image: RGBA16, 320 wide
    EXPECT_EQ(w1(2), depth_image);
    EXPECT_EQ(w1(5), 0xFFFCFFFCu);
    EXPECT_EQ(w0(6), 0xF64FC3BCu);
    EXPECT_EQ(w0(8), 0xFF10013Fu);
    EXPECT_EQ(w1(8), 0x80300000u - kQemuShift);
    EXPECT_EQ(w0(10), 0xF64FC3BCu);
    EXPECT_EQ(w0(n - 2), 0xE9000000u);  // full sync
    EXPECT_EQ(w0(n - 1), 0xB8000000u);  // end of the display list

    // Only the microcode's own command bytes and the RDP's.
    const std::set<uint32_t> known = {0x01, 0x03, 0x04, 0xB3, 0xB4, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBF, 0xE4,
                                      0xE6, 0xE7, 0xE9, 0xED, 0xF2, 0xF3, 0xF5, 0xF6, 0xF7, 0xFA, 0xFC, 0xFD,
                                      0xFE, 0xFF};
    int fills = 0, depth_images = 0, vertex_loads = 0, triangles = 0, texture_loads = 0, ends = 0;
    int other_modes = 0;
    std::vector<size_t> rectangles;
    for (size_t i = 0; i < n; i++) {
        uint32_t op = w0(i) >> 24;
        EXPECT_TRUE(known.count(op)) << "command " << i << " opcode " << std::hex << op;
        fills += op == 0xF6;
        depth_images += op == 0xFE;
        texture_loads += op == 0xF3;
        ends += op == 0xB8;
        triangles += op == 0xBF;
        if (op == 0x04) {
            vertex_loads++;
            EXPECT_EQ(w0(i), 0x04300040u);  // four vertices into slots 0 to 3, 64 bytes
            ASSERT_LT(i + 2, n);
            // Each quad: triangles 0-1-2 and 0-2-3, slots times ten.
            EXPECT_EQ(w0(i + 1), 0xBF000000u);
            EXPECT_EQ(w1(i + 1), 0x00000A14u);
            EXPECT_EQ(w0(i + 2), 0xBF000000u);
            EXPECT_EQ(w1(i + 2), 0x0000141Eu);
        }
        if (op == 0xB9) {
            // The quads' surface compares and updates Z; the sprites' that follows does not.
            EXPECT_EQ(w1(i) & 0x30, other_modes++ == 0 ? 0x30u : 0u) << "command " << i;
        }
        if (op == 0xE4) {
            rectangles.push_back(i);
            ASSERT_LT(i + 2, n);
            EXPECT_EQ(w0(i - 1) >> 24, 0xFAu) << "the sprite's colour";
            EXPECT_EQ(w0(i + 1), 0xB4000000u);
            EXPECT_EQ(w0(i + 2), 0xB3000000u);
            EXPECT_EQ(vertex_loads, 7) << "sprites come after every quad";
        }
    }
    EXPECT_EQ(other_modes, 2);

    // The sprites of hud_draw in call order, as texture rectangles of their boxes (10.2,
    // right and bottom exclusive), the whole texture stepped across each box. Kinds by size:
    // 6 white, 8 gold, 10 green, 4 red. No score, and the blinker off, in the first frames.
    struct Sprite { int left, top; std::set<int> sizes; };
    const Sprite sprites[12] = {{8, 8, {6}},       {16, 8, {6}},      {24, 8, {6}},      {32, 8, {6}},
                                {260, 8, {6, 10}}, {270, 8, {6, 10}}, {280, 8, {6, 10}}, {290, 8, {6, 10}},
                                {300, 8, {6, 10}}, {310, 8, {6, 10}}, {-1, 226, {4}},    {156, 226, {6}}};
    const std::map<int, uint32_t> colours = {{6, 0xFFFFFFFF}, {8, 0xFFD040FF}, {10, 0x60FF60FF}, {4, 0xFF6060FF}};
    ASSERT_EQ(rectangles.size(), 12u);
    for (size_t k = 0; k < 12; k++) {
        SCOPED_TRACE(k);
        const size_t i = rectangles[k];
        const int lrx = int((w0(i) >> 12) & 0xFFF), lry = int(w0(i) & 0xFFF);
        const int ulx = int((w1(i) >> 12) & 0xFFF), uly = int(w1(i) & 0xFFF);
        EXPECT_EQ(w1(i) >> 24, 0u) << "tile 0";
        if (sprites[k].left >= 0) {
            EXPECT_EQ(ulx, sprites[k].left * 4);
        }
        EXPECT_EQ(uly, sprites[k].top * 4);
        const int size = (lrx - ulx) / 4;
        EXPECT_TRUE(sprites[k].sizes.count(size)) << size;
        EXPECT_EQ(lry - uly, size * 4);
        EXPECT_EQ(w1(i - 1), colours.count(size) ? colours.at(size) : 0u);
        EXPECT_EQ(w1(i + 1), 0u) << "s and t start at 0";
        const uint32_t step = (32u << 10) / uint32_t(size);
        EXPECT_EQ(w1(i + 2), step << 16 | step);
    }
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(depth_images, 1);
    EXPECT_EQ(ends, 1);
    // Floor (3), banner, hoop, player and ball; two textures.
    EXPECT_EQ(vertex_loads, 7);
    EXPECT_EQ(triangles, 2 * 7);
    EXPECT_EQ(texture_loads, 2);
}

TEST_F(DemoFrames, TheBallsProcessMovesTheBallEveryFrame)
{
    for (size_t i = 1; i < frames.size(); i++) {
        // x and y (16.16) at offsets 0 and 4; the ball moves right and falls.
        EXPECT_GT(int32_t(be32(frames[i].ball, 0)), int32_t(be32(frames[i - 1].ball, 0)));
        EXPECT_GT(int32_t(be32(frames[i].ball, 4)), int32_t(be32(frames[i - 1].ball, 4)));
    }
    EXPECT_EQ(int32_t(be32(frames[0].ball, 0)), (60 << 16) + 0x18000);
}

TEST(DemoPacker, RejectsImagesWhoseLayoutTheProgramWouldRefuse)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("demo_pack_" + std::to_string(getpid()));
    fs::create_directories(dir);
    Bytes image = read_file(std::string(DEMO_WORK_DIR) + "/demo.image");
    ASSERT_EQ(image.size(), 0xA3480u);

    struct Case { const char* name; uint32_t addr; uint32_t word; const char* message; } cases[] = {
        {"cull word", 0x80060AE0, 0x29E10150, "player cull word at 80060AE0"},
        {"dispatcher return", 0x8005C140, 0, "unexpected sprite dispatcher layout"},
        {"extra caller", 0x8006243C - 8, 0x0C000000 | ((0x8005B770 >> 2) & 0x03FFFFFF), "calls to the sprite dispatcher"},
    };
    for (const Case& c : cases) {
        Bytes broken = image;
        size_t off = c.addr - kImageVram;
        broken[off] = uint8_t(c.word >> 24);
        broken[off + 1] = uint8_t(c.word >> 16);
        broken[off + 2] = uint8_t(c.word >> 8);
        broken[off + 3] = uint8_t(c.word);
        fs::path in = dir / "broken.image", rom = dir / "broken.z64";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(broken.data()), broken.size());
        std::string out;
        int rc = run(std::string(PYTHON) + " '" + DEMO_PACKER + "' --image '" + in.string() + "' --symbols '" +
                         DEMO_WORK_DIR + "/demo.symbols' --libultra '" + DEMO_LIBULTRA_SOURCE + "' --out '" +
                         rom.string() + "' 2>&1",
                     out);
        EXPECT_NE(rc, 0) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_FALSE(fs::exists(rom)) << c.name;
    }
    // The unchanged image passes.
    fs::path in = dir / "good.image", rom = dir / "good.z64";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    std::string out;
    EXPECT_EQ(run(std::string(PYTHON) + " '" + DEMO_PACKER + "' --image '" + in.string() + "' --symbols '" +
                      DEMO_WORK_DIR + "/demo.symbols' --libultra '" + DEMO_LIBULTRA_SOURCE + "' --out '" +
                      rom.string() + "' 2>&1",
                  out),
              0)
        << out;
    EXPECT_TRUE(read_file(rom.string()) == read_file(DEMO_ROM));
    fs::remove_all(dir);
}

}  // namespace
