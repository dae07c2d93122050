// The widescreen rewrite of one synthetic floor frame, repeated: a list of 20,000 commands
// with clears, scissors, background strips, 300 sprites drawn with texture rectangles (half
// of them shifted by the hooks) and geometry, some of it in called lists.
//
//   build/bench/widescreen_rewrite_bench [--repeats N]
//
// The last line: the mean time of one rewrite and the commands walked per rewrite.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_settings.h"

namespace {

// Offset of the main list in the RAM buffer; code that needs an address adds 0x80000000 to it. The
// finished list holds 19,040 commands of 8 bytes, so it ends at 0x125300, well below kCalled.
constexpr uint32_t kList = 0x100000u;
constexpr uint32_t kCalled = 0x200000u; // the called lists
constexpr uint32_t kTargetCommands = 20000u;
constexpr int kSprites = 300;
constexpr int kStrips = 4;

class ListBuilder {
public:
    ListBuilder(std::vector<uint8_t>& ram, uint32_t at) : ram_(ram), at_(at) {}
    // Writes one 8-byte command in the host's byte order and moves on. Nothing here checks the end
    // of the buffer, so the caller has to size it for everything it puts.
    void put(uint32_t w0, uint32_t w1) {
        std::memcpy(ram_.data() + at_, &w0, 4);
        std::memcpy(ram_.data() + at_ + 4, &w1, 4);
        at_ += 8;
        count_++;
    }
    uint32_t at() const { return at_; }
    uint32_t count() const { return count_; }

private:
    std::vector<uint8_t>& ram_;
    uint32_t at_;
    uint32_t count_ = 0;
};

// Adds triangles + 1 commands: one load, then the triangles that use it. The command totals in
// build_frame depend on this.
void geometry(ListBuilder& list, int triangles) {
    list.put(0x04300040u, 0x00300000u);
    for (int i = 0; i < triangles; i++) list.put(0xBF000000u, 0x00000A14u);
}

struct Frame {
    uint32_t commands = 0; // commands walked by one rewrite
    std::vector<SpriteCall> calls;
};

// Builds the called list first, because its length is added to the walked total at each call from
// the main list.
Frame build_frame(std::vector<uint8_t>& ram) {
    Frame frame;
    // A called list of geometry.
    ListBuilder called(ram, kCalled);
    geometry(called, 30);
    called.put(0xB8000000u, 0);

    ListBuilder list(ram, kList);
    // The base is 0x1000 below kCalled because the calls further down pass 0x05001000: 0x1FF000 +
    // 0x1000 gives 0x200000, where the called list starts.
    list.put(0xBC001406u, kCalled - 0x1000u);
    list.put(0xBA001402u, 0x00300000u);
    list.put(0xF7000000u, 0x10871087u);
    list.put(0xED000000u, 0x005003C0u);
    list.put(0xF64FC3BCu, 0);
    list.put(0xBA001402u, 0);
    for (int s = 0; s < kStrips; s++) {
        list.put(0xFD480581u, 0x00300000u);
        list.put(0xF5482C00u, 0x07000000u);
        list.put(0xE6000000u, 0);
        list.put(0xF4000000u, 0x074FC000u);
        list.put(0xE7000000u, 0);
        list.put(0xF5482C00u, 0);
        list.put(0xF2000000u, 0x004FC000u);
        // Rectangle edges are in quarter pixels, so each strip is 16 rows high: strip 1 runs from
        // 0x40 to 0x80, rows 16 to 32.
        list.put(0xE44FC000u | static_cast<uint32_t>(s * 0x40 + 0x40), static_cast<uint32_t>(s * 0x40));
        list.put(0xB4000000u, 0);
        list.put(0xB3000000u, 0x10001000u);
    }
    uint32_t walked = 0;
    for (int i = 0; i < kSprites; i++) {
        SpriteCall call;
        call.caller = 0x8005B7A0u;
        // listBegin and listEnd bracket the sprite's ten commands, with listEnd just past the last
        // one. The call to the geometry list is added after listEnd is taken, so it belongs to no
        // sprite.
        call.listBegin = 0x80000000u | list.at();
        list.put(0xFD100000u, 0x00310000u);
        list.put(0xF5100000u, 0x07000000u);
        list.put(0xE6000000u, 0);
        list.put(0xF3000000u, 0x073FF100u);
        list.put(0xE7000000u, 0);
        list.put(0xF5101000u, 0x00014050u);
        list.put(0xF2000000u, 0x0007C07Cu);
        // 37 and 300 share no factor, so the 300 sprites take each left edge from 0 to 299 once.
        // Sprite 9 gives 333 % 300 = 33, stored as 132 quarter pixels.
        const uint32_t x = static_cast<uint32_t>((i * 37) % 300) * 4;
        list.put(0xE4000000u | ((x + 128) << 12) | 0x100u, (x << 12) | 0x80u);
        list.put(0xB4000000u, 0);
        list.put(0xB3000000u, 0x04000400u);
        call.listEnd = 0x80000000u | list.at();
        call.left = static_cast<int32_t>(x / 4);
        // The box has inclusive edges while the rectangle command holds the far edge: 128 quarter
        // pixels is 32 columns, hence left + 31, and rows 32 to 64 become 32 to 63.
        call.right = call.left + 31;
        call.top = 32;
        call.bottom = 63;
        call.shift = i % 2 == 0 ? 118 : 0;
        // Every tenth index is also even, so all 30 screen-space calls carry the shift of 118 too.
        call.screenSpace = i % 10 == 0;
        frame.calls.push_back(call);
        if (i % 10 == 0) {
            list.put(0x06000000u, 0x05001000u); // the called list
            walked += called.count();
        }
    }
    // Pads with three commands a turn and leaves room for the end command. It starts from 3,076
    // listed and 960 walked in called lists; 5,321 turns add 15,963, and the end command makes
    // exactly 20,000.
    while (list.count() + walked + 1 < kTargetCommands) {
        list.put(0xE7000000u, 0);
        geometry(list, 1);
    }
    list.put(0xB8000000u, 0);
    frame.commands = list.count() + walked;
    return frame;
}

} // namespace

constexpr const char* kUsage =
    "usage: widescreen_rewrite_bench [--repeats N]\n"
    "The widescreen rewrite of one synthetic 20,000-command floor frame. Prints the best and the mean\n"
    "time of one rewrite and the commands walked.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    int repeats = 2000;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--repeats" && i + 1 < argc) {
            // Text that is not a number reads as 0 and becomes 1, which keeps the mean's divisor
            // above zero. A --repeats without a value falls through to the usage error.
            repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: widescreen_rewrite_bench [--repeats N]\n");
            return 2;
        }
    }
    std::vector<uint8_t> ram(kWidescreenListEnd + 16, 0);
    const Frame frame = build_frame(ram);
    set_widescreen_ratio(16.0 / 9.0);
    set_widescreen_enabled(true);

    double total = 0, best = 1e30;
    // Frame state and sprite calls are handed over again for every repeat, before the clock
    // starts, so only the rewrite itself is timed.
    for (int r = 0; r < repeats; r++) {
        begin_widescreen_frame(0x80000000u | kList);
        note_widescreen_floor(400);
        for (const SpriteCall& call : frame.calls) append_widescreen_sprite_call(call);
        const auto start = std::chrono::steady_clock::now();
        const uint32_t drawn = rewrite_widescreen_frame(ram.data(), kList);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Any other return value means that the rewritten list is not in use, and the time would
        // then describe something else, so the run stops.
        if (drawn != kWidescreenListAddress) {
            std::fprintf(stderr, "widescreen_rewrite: the list was not rewritten\n");
            return 1;
        }
        total += ms;
        best = std::min(best, ms);
    }
    bench::printLoadAverage();
    std::printf("widescreen_rewrite_best_ms %.4f\n", best);
    std::printf("rewrite_ms=%.4f commands=%u\n", total / repeats, frame.commands);
    return 0;
}
