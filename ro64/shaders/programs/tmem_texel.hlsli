// Texels read straight from a copy of TMEM, following the RDP's layout of texture memory: rows
// at the tile's stride, the 32-bit halves of each 64-bit word exchanged on odd rows, 32-bit RGBA
// split over both halves of TMEM, and palettes in the upper half. Every channel is a whole number
// of 255ths.
//
// The includer defines TMEM_LOAD(source, offset): byte `offset` (below 4096) of the TMEM copy
// that `source` names, so that one decoder serves a single bound copy and an array of them.

#ifndef RO64_TMEM_TEXEL_HLSLI
#define RO64_TMEM_TEXEL_HLSLI

// How a tile reads TMEM.
struct TMEMTile {
    uint fmt;
    uint siz;
    uint address;  // the tile's start, in bytes
    uint stride;   // bytes per row: whole 64-bit words
    uint tlut;     // 0, 0x8000 (RGBA16 palette) or 0xC000 (IA16 palette)
    uint palette;
};

static const uint TMEMWholeMask = 0xFFF;
static const uint TMEMHalfMask = 0x7FF;
static const uint TMEMHalfBytes = 0x800;
static const uint TLUTRGBA16 = 0x8000;
static const uint TLUTIA16 = 0xC000;

// The TMEM offset of byte k of the texel at inRow bytes into row y. Odd rows exchange the 32-bit
// halves of each 64-bit word; with a stride of whole words that is bit 2 of the offset flipped.
// Offsets are taken modulo TMEM's size, so 32-bit wrap-around changes nothing.
uint tmemTexelOffset(TMEMTile tile, uint y, uint inRow, uint k) {
    const uint q = y * tile.stride + inRow + k;
    return ((y & 1) != 0 ? q ^ 4 : q) + tile.address;
}

float4 tmemBytes4(uint r, uint g, uint b, uint a) {
    return float4(r, g, b, a) / 255.0;
}

float4 tmemGrey(uint v) {
    return tmemBytes4(v, v, v, v);
}

float4 tmemFromRGBA5551(uint value) {
    const uint3 c5 = uint3(value >> 11, value >> 6, value >> 1) & 31;
    return float4(float3((c5 << 3) | (c5 >> 2)) / 255.0, (value & 1) != 0 ? 1.0 : 0.0);
}

// Texel (x, y) of the tile; opaque black for formats the RDP cannot read. Every texel reads four
// bytes, the second pair chosen by the format: the palette entry, the upper half of 32-bit RGBA,
// or the rest of a 32-bit texel. Read as one pair, not per format, so that a shader with every
// format in it reads four bytes and not eight.
float4 decodeTMEMTexel(uint source, TMEMTile tile, uint x, uint y) {
    const uint fmt = tile.fmt;
    const uint siz = tile.siz;
    // 32-bit RGBA keeps red and green in the lower half and blue and alpha in the upper one, so
    // it is addressed as 16-bit texels.
    const bool split = fmt == 0 && siz == 3;
    const uint addressSize = split ? 2 : siz;
    const uint mask = (split || tile.tlut != 0) ? TMEMHalfMask : TMEMWholeMask;
    if (addressSize > 3) return float4(0.0, 0.0, 0.0, 1.0);

    const uint inRow = (x << addressSize) >> 1;
    const uint offset0 = tmemTexelOffset(tile, y, inRow, 0);
    const uint offset1 = tmemTexelOffset(tile, y, inRow, 1);
    const uint b0 = TMEM_LOAD(source, offset0 & mask);
    const uint b1 = TMEM_LOAD(source, offset1 & mask);
    const uint n = (x & 1) == 0 ? b0 >> 4 : b0 & 0xF;

    // Palette entries are 8 bytes apart and were loaded without the odd-row swap.
    const uint entry = 8 * (siz >= 1 ? b0 + 256 : (tile.palette + 16) * 16 + n);
    uint offset2 = tmemTexelOffset(tile, y, inRow, 2) & mask;
    uint offset3 = tmemTexelOffset(tile, y, inRow, 3) & mask;
    if (tile.tlut != 0) {
        offset2 = entry & TMEMWholeMask;
        offset3 = (entry + 1) & TMEMWholeMask;
    } else if (split) {
        offset2 = (offset0 & TMEMHalfMask) | TMEMHalfBytes;
        offset3 = (offset1 & TMEMHalfMask) | TMEMHalfBytes;
    }
    const uint b2 = TMEM_LOAD(source, offset2);
    const uint b3 = TMEM_LOAD(source, offset3);

    if (tile.tlut != 0) {
        const uint e = b2 << 8 | b3;
        if (tile.tlut == TLUTRGBA16) return tmemFromRGBA5551(e);
        if (tile.tlut == TLUTIA16) return tmemBytes4(e >> 8, e >> 8, e >> 8, e & 0xFF);
        return float4(0.0, 0.0, 0.0, 1.0);
    }
    if (siz == 0) {
        if (fmt == 0 || fmt == 4) return tmemGrey(n * 17);
        if (fmt == 2) return tmemGrey(tile.palette * 16 + n);
        if (fmt == 3) {
            const uint i = (n >> 1) & 7;
            const float v = float(i << 5 | i << 2 | i >> 1) / 255.0;
            return float4(v, v, v, (n & 1) != 0 ? 1.0 : 0.0);
        }
    } else if (siz == 1) {
        if (fmt == 0 || fmt == 2 || fmt == 4) return tmemGrey(b0);
        if (fmt == 3) return tmemBytes4((b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 0xF) * 17);
    } else if (siz == 2) {
        if (fmt == 0) return tmemFromRGBA5551(b0 << 8 | b1);
        if (fmt == 2 || fmt == 4) return tmemBytes4(b0, b1, b0, b1);
        if (fmt == 3) return tmemBytes4(b0, b0, b0, b1);
    } else {
        if (fmt == 0) return tmemBytes4(b0, b1, b2, b3);
        if (fmt == 2 || fmt == 3 || fmt == 4) {
            return (x & 1) != 0 ? tmemBytes4(b0, b1, b0, b1) : tmemBytes4(b2, b3, b2, b3);
        }
    }
    return float4(0.0, 0.0, 0.0, 1.0);
}

#endif
