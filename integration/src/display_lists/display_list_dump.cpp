/*
 * Prints an N64 display list as text, with a line for most commands and extra rows for matrices
 * and vertices. The listing pulls commands from a walker one at a time and picks a format by
 * opcode. It asks the same walker to resolve addresses and to hand over the parameter words behind
 * extended commands. Guest memory is only read, and the output goes straight to the caller's
 * stream, which stays open.
 */
#include "integration/src/display_lists/display_list_dump.h"

#include "integration/src/display_lists/display_list_walker.h"
#include "integration/src/rdram_reads.h"

#include <cstdarg>

namespace {

// As a mask this keeps 24 bits and clears the lowest two, for word alignment: 0x80123457 becomes
// 0x123454.
constexpr uint32_t kDumpOffsetMask = 0xFFFFFC;
constexpr uint32_t kExtendedHookWord = 0x00525464;

// The callers pass a three-bit field, so 5 to 7 can occur and must not index the table.
const char* image_format_name(uint32_t format) {
    static const char* const names[] = {"RGBA", "YUV", "CI", "IA", "I"};
    return format < 5 ? names[format] : "?";
}

// Fixed-point fields: screen coordinates in 10.2, texture coordinates in 10.5, slopes in 5.10.
double quarter(uint32_t value) { return value / 4.0; }
// The cast keeps only the low 16 bits, so callers pass a whole word for its lower half and shift
// by 16 for the upper one. 0xFFFC reads as -4 and gives -1.00.
double signed_quarter(uint32_t value) { return static_cast<int16_t>(value) / 4.0; }
// 0x0040 is 64, which gives 2.00 texels.
double signed_texel(uint32_t value) { return static_cast<int16_t>(value) / 32.0; }
// 0x0400 is 1024, a step of exactly one texel per pixel.
double signed_slope(uint32_t value) { return static_cast<int16_t>(value) / 1024.0; }

// One walk over one list. The memory and the stream are borrowed and must outlive the object.
class Listing {
public:
    Listing(const uint8_t* rdram, uint32_t address, std::FILE* out)
        : rdram_(rdram), walker_(rdram, address, kDumpOffsetMask), out_(out) {}

    void run() {
        DisplayListCommand command;
        while (walker_.next(command)) list(command);
        if (walker_.stoppedAtLimit())
            std::fprintf(out_, "(stopped after %u commands)\n", DisplayListWalker::kCommandLimit);
    }

private:
    // A line for the command: the offset just past it, its call depth, then the text.
    void line(const DisplayListCommand& command, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        // The empty string padded to twice the depth makes the indent: depth 2 adds four spaces. A
        // command is 8 bytes long, hence the 8 added to the offset.
        std::fprintf(out_, "%06X %*s", command.offset + 8, static_cast<int>(command.depth * 2), "");
        va_list args;
        va_start(args, format);
        std::vfprintf(out_, format, args);
        va_end(args);
        std::fputc('\n', out_);
    }
    // The start of a detail line under the command (matrix rows, vertices).
    void detail(const DisplayListCommand& command) {
        // Detail rows carry the offset of the command itself, without the 8 that its main line
        // adds.
        std::fprintf(out_, "%06X %*s    ", command.offset, static_cast<int>(command.depth * 2), "");
    }

    void list(const DisplayListCommand& c);
    void matrix(const DisplayListCommand& c);
    void moveMem(const DisplayListCommand& c);
    void vertices(const DisplayListCommand& c);
    void extended(const DisplayListCommand& c);

    const uint8_t* rdram_;
    DisplayListWalker walker_;
    std::FILE* out_;
};

void Listing::matrix(const DisplayListCommand& c) {
    const uint32_t address = walker_.resolve(c.w1);
    line(c, "MTX %s %s %s @%06X", (c.w0 >> 16) & 1 ? "PROJ" : "MODELVIEW", (c.w0 >> 17) & 1 ? "LOAD" : "MUL",
         (c.w0 >> 18) & 1 ? "PUSH" : "NOPUSH", address);
    for (uint32_t row = 0; row < 4; row++) {
        detail(c);
        for (uint32_t column = 0; column < 4; column++) {
            // The matrix is 64 bytes: sixteen signed integer halves, then sixteen unsigned
            // fractions 32 bytes further on. Row 1, column 2 reads its integer at +12 and its
            // fraction at +44; -2 with 0x8000 gives -1.5.
            const uint32_t at = address + 8 * row + 2 * column;
            const double value = rdram_signed_half(rdram_, at) + rdram_half(rdram_, at + 32) / 65536.0;
            std::fprintf(out_, "%11.4f", value);
        }
        std::fputc('\n', out_);
    }
}

void Listing::moveMem(const DisplayListCommand& c) {
    constexpr uint32_t kViewportIndex = 0x80;
    const uint32_t index = (c.w0 >> 16) & 0xFF;
    const uint32_t address = walker_.resolve(c.w1);
    if (index != kViewportIndex) {
        line(c, "MOVEMEM idx=%02X len=%u @%06X", index, c.w0 & 0xFFFF, address);
        return;
    }
    // Viewport numbers have two fraction bits, so a stored 640 prints as 160.00. The fourth
    // halfword of each group, at 6 and 14, is not shown.
    auto value = [&](uint32_t at) { return rdram_signed_half(rdram_, address + at) / 4.0; };
    line(c, "VIEWPORT scale %.2f %.2f %.2f trans %.2f %.2f %.2f", value(0), value(2), value(4), value(8), value(10),
         value(12));
}

void Listing::vertices(const DisplayListCommand& c) {
    // The field holds the count less one, so 1 to 16 vertices are possible: w0 = 0x04300040 gives
    // four vertices starting at slot 0.
    const uint32_t count = ((c.w0 >> 20) & 15) + 1;
    const uint32_t first = (c.w0 >> 16) & 15;
    const uint32_t address = walker_.resolve(c.w1);
    line(c, "VTX n=%u v0=%u @%06X", count, first, address);
    for (uint32_t i = 0; i < count; i++) {
        // A vertex takes 16 bytes: position at 0, texture coordinates at 8 and four colour or
        // normal bytes at 12. The halfword at 6 is not shown, and st is printed raw, not divided
        // as for rectangles.
        const uint32_t v = address + 16 * i;
        detail(c);
        std::fprintf(out_, "v%-2u xyz %6d %6d %6d  st %6d %6d  rgba %02X%02X%02X%02X\n", first + i,
                     rdram_signed_half(rdram_, v), rdram_signed_half(rdram_, v + 2), rdram_signed_half(rdram_, v + 4),
                     rdram_signed_half(rdram_, v + 8), rdram_signed_half(rdram_, v + 10), rdram_byte(rdram_, v + 12),
                     rdram_byte(rdram_, v + 13), rdram_byte(rdram_, v + 14), rdram_byte(rdram_, v + 15));
    }
}

// The program's own commands on the extended opcode: rectangles and scissors placed by
// origins, each followed by its coordinate words.
void Listing::extended(const DisplayListCommand& c) {
    const uint32_t index = c.w0 & 0xFFFFFF;
    DisplayListCommand corners, texture;
    // The parameter words hold left and top in w0, right and bottom in w1, with x in the upper
    // half of each. A w0 of 0x00280014 is x 10.00, y 5.00. Without parameters no line is printed.
    auto corner_text = [&](const char* name, uint32_t left, uint32_t right) {
        if (!walker_.takeParameters(corners)) return;
        line(c, "%s origins %03X/%03X x %.2f..%.2f y %.2f..%.2f", name, left, right, signed_quarter(corners.w0 >> 16),
             signed_quarter(corners.w1 >> 16), signed_quarter(corners.w0), signed_quarter(corners.w1));
    };
    switch (index) {
    case 2:
        // The order counts: the corners come first, then the texture start and slopes. If either
        // pair is unavailable, the command gets no line.
        if (!walker_.takeParameters(corners) || !walker_.takeParameters(texture)) return;
        line(c, "EX_TEXRECT tile=%u%s x %.2f..%.2f y %.2f..%.2f s=%.2f t=%.2f dsdx=%.3f", c.w1 & 7,
             c.w1 & 0x80 ? " flip" : "", signed_quarter(corners.w0 >> 16), signed_quarter(corners.w1 >> 16),
             signed_quarter(corners.w0), signed_quarter(corners.w1), signed_texel(texture.w0 >> 16),
             signed_texel(texture.w0), signed_slope(texture.w1 >> 16));
        break;
    case 3: corner_text("EX_FILLRECT", c.w1 & 0xFFF, (c.w1 >> 12) & 0xFFF); break;
    // The two origins are 12 bits each, as for the fill rectangle, but sit two bits higher; the
    // lowest two bits of w1 are not printed.
    case 5: corner_text("EX_SCISSOR", (c.w1 >> 2) & 0xFFF, (c.w1 >> 14) & 0xFFF); break;
    default: line(c, "EX op %06X %08X", index, c.w1); break;
    }
}

void Listing::list(const DisplayListCommand& c) {
    const uint32_t w0 = c.w0, w1 = c.w1;
    switch (c.op()) {
    // Both formats take exactly one %08X, so the choice between them cannot disturb the arguments.
    case display_list_op::kNoop: line(c, w0 == kExtendedHookWord ? "RO64 HOOK %08X" : "NOOP %08X", w1); break;
    case display_list_op::kMatrix: matrix(c); break;
    case display_list_op::kMoveMem: moveMem(c); break;
    case display_list_op::kVertex: vertices(c); break;
    case display_list_op::kDisplayList:
        // A zero in bits 16 to 23 means that the list returns here after the call; a branch does
        // not come back.
        line(c, "DL %s %06X", ((w0 >> 16) & 0xFF) == 0 ? "CALL" : "BRANCH", walker_.resolve(w1));
        break;
    case display_list_op::kExtended: extended(c); break;
    // This and the next case continue a texture rectangle, so their text is indented by two
    // further spaces.
    case 0xB2: line(c, "  texrect d dsdx=%.3f dtdy=%.3f", signed_slope(w1 >> 16), signed_slope(w1)); break;
    case 0xB3: line(c, "  texrect st s=%.2f t=%.2f", signed_texel(w1 >> 16), signed_texel(w1)); break;
    case 0xB4: case 0xE6: case 0xE7: case 0xE8: break;   // half words and syncs: no line
    case 0xB6: line(c, "CLEARGEOMETRY %08X", w1); break;
    case 0xB7: line(c, "SETGEOMETRY %08X", w1); break;
    case display_list_op::kEndDisplayList: line(c, "ENDDL"); break;
    case 0xB9: case 0xBA:
        line(c, "%s shift=%u len=%u val=%08X", c.op() == 0xB9 ? "OTHERMODE_L" : "OTHERMODE_H", (w0 >> 8) & 0xFF,
             w0 & 0xFF, w1);
        break;
    case 0xBB:
        line(c, "TEXTURE s=%04X t=%04X tile=%u %s", w1 >> 16, w1 & 0xFFFF, (w0 >> 8) & 7, w0 & 0xFF ? "on" : "off");
        break;
    case display_list_op::kMoveWord:
        // A segment's offset is four times its number, so the shift by 10 drops the index byte and
        // that factor together: w0 = 0xBC001806 has offset 0x18, which is segment 6.
        if ((w0 & 0xFF) == DisplayListWalker::kSegmentMovewordIndex)
            line(c, "SEGMENT %u = %06X", (w0 >> 10) & 15, w1 & 0xFFFFFF);
        else
            line(c, "MOVEWORD idx=%02X off=%04X val=%08X", w0 & 0xFF, (w0 >> 8) & 0xFFFF, w1);
        break;
    case 0xBD: line(c, "POPMTX"); break;
    // Vertex numbers are stored times 40 here: 120 is vertex 3.
    case 0xBE: line(c, "CULLDL %u %u", (w0 & 0xFFFF) / 40, (w1 & 0xFFFF) / 40); break;
    // Triangle corners are stored times 10, so a byte of 0x1E is vertex 3.
    case 0xBF: line(c, "TRI1 %u %u %u", ((w1 >> 16) & 0xFF) / 10, ((w1 >> 8) & 0xFF) / 10, (w1 & 0xFF) / 10); break;
    // The lower right corner is in w0 and the upper left in w1, so w1 is read first to print
    // ranges in rising order. A field of 0x0A0 is 40.00.
    case 0xE4: case 0xE5:
        line(c, "%s tile=%u x %.2f..%.2f y %.2f..%.2f", c.op() == 0xE4 ? "TEXRECT" : "TEXRECTFLIP", (w1 >> 24) & 7,
             quarter((w1 >> 12) & 0xFFF), quarter((w0 >> 12) & 0xFFF), quarter(w1 & 0xFFF), quarter(w0 & 0xFFF));
        break;
    case 0xE9: line(c, "FULLSYNC"); break;
    // Here the upper left corner is in w0, the reverse of the rectangle commands.
    case 0xED:
        line(c, "SCISSOR x %.2f..%.2f y %.2f..%.2f mode %u", quarter((w0 >> 12) & 0xFFF), quarter((w1 >> 12) & 0xFFF),
             quarter(w0 & 0xFFF), quarter(w1 & 0xFFF), (w1 >> 24) & 3);
        break;
    case display_list_op::kLoadTlut: line(c, "LOADTLUT tile=%u", (w1 >> 24) & 7); break;
    case 0xF2:
        line(c, "SETTILESIZE tile=%u %.2f,%.2f..%.2f,%.2f", (w1 >> 24) & 7, quarter((w0 >> 12) & 0xFFF),
             quarter(w0 & 0xFFF), quarter((w1 >> 12) & 0xFFF), quarter(w1 & 0xFFF));
        break;
    case display_list_op::kLoadBlock:
        // The field holds the index of the last texel: 1023 means 1024 texels.
        line(c, "LOADBLOCK tile=%u texels=%u", (w1 >> 24) & 7, ((w1 >> 12) & 0xFFF) + 1);
        break;
    case display_list_op::kLoadTile: line(c, "LOADTILE tile=%u", (w1 >> 24) & 7); break;
    // Both line and tmem count 64-bit words, so line=8 is a row of 64 bytes.
    case 0xF5:
        line(c, "SETTILE tile=%u fmt=%s line=%u tmem=%u pal=%u", (w1 >> 24) & 7, image_format_name((w0 >> 21) & 7),
             (w0 >> 9) & 0x1FF, w0 & 0x1FF, (w1 >> 20) & 15);
        break;
    // The corners are swapped as in a texture rectangle, and the shift drops the two fraction
    // bits: 0x4FC becomes pixel 319.
    case 0xF6:
        line(c, "FILLRECT x %u..%u y %u..%u", ((w1 >> 12) & 0xFFF) >> 2, ((w0 >> 12) & 0xFFF) >> 2, (w1 & 0xFFF) >> 2,
             (w0 & 0xFFF) >> 2);
        break;
    case 0xF7: line(c, "SETFILLCOLOR %08X", w1); break;
    case 0xF8: line(c, "SETFOG %08X", w1); break;
    case 0xF9: line(c, "SETBLEND %08X", w1); break;
    case 0xFA: line(c, "SETPRIM %08X", w1); break;
    case 0xFB: line(c, "SETENV %08X", w1); break;
    case 0xFC: line(c, "SETCOMBINE %08X %08X", w0 & 0xFFFFFF, w1); break;
    case display_list_op::kSetTextureImage:
        // The size code doubles from 4 bits: 0 to 3 give 4, 8, 16 and 32. The width is stored less
        // one, so 319 prints as 320.
        line(c, "SETTIMG %s %ub w=%u @%06X", image_format_name((w0 >> 21) & 7), 4u << ((w0 >> 19) & 3),
             (w0 & 0xFFF) + 1, walker_.resolve(w1));
        break;
    case display_list_op::kSetDepthImage: line(c, "SETZIMG @%06X", walker_.resolve(w1)); break;
    case display_list_op::kSetColorImage:
        line(c, "SETCIMG %s w=%u @%06X", image_format_name((w0 >> 21) & 7), (w0 & 0xFFF) + 1, walker_.resolve(w1));
        break;
    // Unlisted opcodes still show both words, so nothing unknown disappears from the listing.
    default: line(c, "op %02X %08X %08X", c.op(), w0, w1); break;
    }
}

} // namespace

// A new walker starts at `address` on each call, so no listing state carries over from one dump to
// the next.
void dump_display_list(const uint8_t* rdram, uint32_t address, std::FILE* out) {
    Listing(rdram, address, out).run();
}
