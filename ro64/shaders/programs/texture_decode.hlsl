// Decodes one tile's texels from a copy of TMEM into an RGBA32 texture, one thread per texel,
// following the RDP's layout of texture memory: rows at the tile's stride, the 32-bit halves
// of each 64-bit word exchanged on odd rows, 32-bit RGBA split over both halves of TMEM, and
// palettes in the upper half. Every channel is a whole number of 255ths, so the stored bytes
// are exact.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<TextureDecodeCB> gConstants;
[[vk::binding(1, 0)]] Texture1D<uint> TMEM : register(t1);
// Written as the texture is made: R8G8B8A8_UNORM.
[[vk::binding(2, 0)]] [[spv::format_rgba8]] RWTexture2D<float4> RGBA32 : register(u2);

static const uint WholeMask = 0xFFF;
static const uint HalfMask = 0x7FF;
static const uint HalfBytes = 0x800;
static const uint TLUTRGBA16 = 0x8000;
static const uint TLUTIA16 = 0xC000;
static const float4 OpaqueBlack = float4(0.0, 0.0, 0.0, 1.0);

// The TMEM offset of byte k of the texel at inRow bytes into row y. Odd rows exchange the
// 32-bit halves of each 64-bit word; with a stride of whole words that is bit 2 of the offset
// flipped. Offsets are taken modulo TMEM's size, so 32-bit wrap-around changes nothing.
uint texelOffset(uint y, uint inRow, uint k) {
    uint q = y * gConstants.stride + inRow + k;
    return ((y & 1) != 0 ? q ^ 4 : q) + gConstants.address;
}

uint readByte(uint offset, uint mask) {
    return TMEM.Load(int2(offset & mask, 0));
}

// The second pair of bytes of a 32-bit RGBA texel: the same offset in the upper half.
uint readUpperByte(uint offset) {
    return TMEM.Load(int2((offset & HalfMask) | HalfBytes, 0));
}

float4 bytes4(uint r, uint g, uint b, uint a) {
    return float4(r, g, b, a) / 255.0;
}

float4 grey(uint v) {
    return bytes4(v, v, v, v);
}

float4 fromRGBA5551(uint value) {
    uint3 c5 = uint3(value >> 11, value >> 6, value >> 1) & 31;
    return float4(float3((c5 << 3) | (c5 >> 2)) / 255.0, (value & 1) != 0 ? 1.0 : 0.0);
}

float4 paletteTexel(uint index) {
    // Entries are 8 bytes apart and were loaded without the odd-row swap.
    uint e = readByte(8 * index, WholeMask) << 8 | readByte(8 * index + 1, WholeMask);
    if (gConstants.tlut == TLUTRGBA16) return fromRGBA5551(e);
    if (gConstants.tlut == TLUTIA16) return bytes4(e >> 8, e >> 8, e >> 8, e & 0xFF);
    return OpaqueBlack;
}

float4 decodeTexel(uint x, uint y) {
    uint fmt = gConstants.fmt;
    uint siz = gConstants.siz;
    // 32-bit RGBA keeps red and green in the lower half and blue and alpha in the upper one,
    // so it is addressed as 16-bit texels.
    bool split = fmt == 0 && siz == 3;
    uint addressSize = split ? 2 : siz;
    uint mask = (split || gConstants.tlut != 0) ? HalfMask : WholeMask;
    if (addressSize > 3) return OpaqueBlack;

    uint inRow = (x << addressSize) >> 1;
    uint b0 = readByte(texelOffset(y, inRow, 0), mask);
    uint b1 = readByte(texelOffset(y, inRow, 1), mask);
    uint n = (x & 1) == 0 ? b0 >> 4 : b0 & 0xF;

    if (gConstants.tlut != 0) {
        return paletteTexel(siz >= 1 ? b0 + 256 : (gConstants.palette + 16) * 16 + n);
    }
    if (siz == 0) {
        if (fmt == 0 || fmt == 4) return grey(n * 17);
        if (fmt == 2) return grey(gConstants.palette * 16 + n);
        if (fmt == 3) {
            uint i = (n >> 1) & 7;
            float v = float(i << 5 | i << 2 | i >> 1) / 255.0;
            return float4(v, v, v, (n & 1) != 0 ? 1.0 : 0.0);
        }
    } else if (siz == 1) {
        if (fmt == 0 || fmt == 2 || fmt == 4) return grey(b0);
        if (fmt == 3) return bytes4((b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 0xF) * 17);
    } else if (siz == 2) {
        if (fmt == 0) return fromRGBA5551(b0 << 8 | b1);
        if (fmt == 2 || fmt == 4) return bytes4(b0, b1, b0, b1);
        if (fmt == 3) return bytes4(b0, b0, b0, b1);
    } else {
        if (fmt == 0) {
            uint b2 = readUpperByte(texelOffset(y, inRow, 0));
            uint b3 = readUpperByte(texelOffset(y, inRow, 1));
            return bytes4(b0, b1, b2, b3);
        }
        if (fmt == 2 || fmt == 3 || fmt == 4) {
            if ((x & 1) != 0) return bytes4(b0, b1, b0, b1);
            uint b2 = readByte(texelOffset(y, inRow, 2), mask);
            uint b3 = readByte(texelOffset(y, inRow, 3), mask);
            return bytes4(b2, b3, b2, b3);
        }
    }
    return OpaqueBlack;
}

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    if (any(id >= gConstants.Resolution)) return;
    RGBA32[id] = decodeTexel(id.x, id.y);
}
