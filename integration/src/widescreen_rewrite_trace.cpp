/*
 * Keeps a copy of the last floor frame and prints it as text, on request or when the need is out
 * of range. The copy has to be stored before the need is noted, or a dump shows the frame before.
 * Storing and printing share a mutex, so a print sees one whole frame.
 */
#include "integration/src/widescreen_rewrite_trace.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr int kMaxBadClampDumps = 3;
// The limit itself is still accepted: 80 and -80 pass, 81 causes a dump.
constexpr int kBadNeed = 80;

std::mutex traceMutex;
WidescreenFrame traceCopy;
int badClampDumps = 0;

} // namespace

WidescreenRewriteDiagnostics& widescreen_rewrite_diagnostics() {
    // The environment is read once, on the first call; a variable counts by being set, whatever
    // its value.
    static WidescreenRewriteDiagnostics diagnostics{std::getenv("KESTRUNE_WS_TRACE") != nullptr,
                                                    std::getenv("KESTRUNE_WS_LOGCLAMP") != nullptr};
    return diagnostics;
}

void keep_widescreen_trace(const WidescreenFrame& frame) {
    std::lock_guard lock(traceMutex);
    traceCopy = frame;
}

void print_widescreen_trace(std::FILE* out) {
    std::lock_guard lock(traceMutex);
    std::fputs("# dispatcher calls of the last rewritten live frame: call site, dl range, true x extent, y extent, "
               "flags, shift\n",
               out);
    std::fprintf(out, "# camx=%d floor=%d clamp=%d\n", traceCopy.cameraX, traceCopy.floorSeen ? 1 : 0,
                 traceCopy.clamp);
    for (const SpriteCall& c : traceCopy.spriteCalls)
        std::fprintf(out, "ra=%08X dl=%06X..%06X x %4d..%4d y %4d..%4d flags=%04X shift=%+d obj=%08X%s\n", c.caller,
                     c.listBegin & 0x7FFFFFu, c.listEnd & 0x7FFFFFu, c.left, c.right, c.top, c.bottom,
                     static_cast<unsigned>(c.flags), c.shift, c.object, c.screenSpace ? " screen" : "");
}

void note_widescreen_need(int need) {
    if (!widescreen_rewrite_diagnostics().trace || (need <= kBadNeed && need >= -kBadNeed)) return;
    if (badClampDumps >= kMaxBadClampDumps) return;
    // Counted before the file is opened, so a failed attempt also uses up one of the three.
    badClampDumps++;
    write_widescreen_clamp_dump(("ws_bad_clamp_" + std::to_string(badClampDumps) + ".txt").c_str());
}

void write_widescreen_clamp_dump(const char* path) {
    std::FILE* out = std::fopen(path, "w");
    if (!out) return;
    print_widescreen_trace(out);
    std::fclose(out);
}
