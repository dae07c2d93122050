// A tile copy read back as the guest pixels it stands for and read again as another pixel size
// or format, the way a game loads a framebuffer as a texture of another kind: each destination
// texel takes its bits from the source texel(s) that hold them, and, with a palette, looks its
// value up in TMEM.
//
// Texels are taken as guest pixels: a destination texel x covers bits [x, x + 1) × its size of
// the source row. `sampleScale` is the ratio of the two sizes (destination over source).

#include "ro64/shaders/programs/dither.hlsli"
#include "ro64/shaders/programs/guest_pixels.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<FbReinterpretCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInputColor;
// A TMEM image (one texel a byte), or a one-texel stand-in when there is no palette.
[[vk::binding(2, 0)]] Texture1D<uint> gInputTLUT;
[[vk::binding(3, 0)]] RWTexture2D<float4> gOutput;

// tlutFormat is the TLUT mode plus one; 0 means no palette.
static const uint TLUTRGBA16 = 0x8000 + 1;
static const uint TLUTIA16 = 0xC000 + 1;
// Palette entries start in the upper half of TMEM, 8 bytes apart (each 16-bit entry four times).
static const uint PaletteStart = 2048;

// The source pixel as the guest word it was, dithered as the RDP wrote it.
uint sourceWord(uint x, uint y) {
    const uint2 pixel = uint2(x, y);
    const uint dither = DitherPatternValue(gConstants.ditherPattern, uint2(int2(pixel) + gConstants.ditherOffset),
                                           gConstants.ditherRandomSeed);
    return Float4ToUINT(gInputColor.Load(int3(pixel, 0)), gConstants.srcSiz, gConstants.srcFmt, dither);
}

uint tmemByte(uint address, uint size) {
    return address < size ? gInputTLUT.Load(int2(address, 0)) : 0;
}

float4 paletteColor(uint index) {
    uint size;
    gInputTLUT.GetDimensions(size);
    const uint address = PaletteStart + index * 8;
    const uint entry = (tmemByte(address, size) << 8) | tmemByte(address + 1, size);
    if (gConstants.tlutFormat == TLUTIA16) {
        return UINT16ToFloat4(entry, FormatIA);
    }
    return RGBA16ToFloat4(entry);
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution)) {
        return;
    }
    const uint sourceBits = 4u << gConstants.srcSiz;
    const uint destinationBits = 4u << gConstants.dstSiz;
    const uint firstSource = uint(float(id.x) * gConstants.sampleScale);
    uint value = 0;
    if (destinationBits <= sourceBits) {
        // Part of one source pixel, the first part in its high bits.
        const uint bitInSource = (id.x * destinationBits) % sourceBits;
        const uint shift = sourceBits - destinationBits - bitInSource;
        const uint mask = destinationBits == 32 ? 0xFFFFFFFFu : ((1u << destinationBits) - 1);
        value = (sourceWord(firstSource, id.y) >> shift) & mask;
    } else {
        // Several whole source pixels, the first in the high bits.
        const uint count = destinationBits / sourceBits;
        for (uint k = 0; k < count; k++) {
            value = (value << sourceBits) | sourceWord(firstSource + k, id.y);
        }
    }
    const bool palette = gConstants.tlutFormat == TLUTRGBA16 || gConstants.tlutFormat == TLUTIA16;
    gOutput[id.xy] = palette ? paletteColor(value) : UINTToFloat4(value, gConstants.dstSiz, gConstants.dstFmt);
}
