// Guest pixel words and the renderer's float colours and depths: the conversions between them,
// for every pixel size a framebuffer or a reinterpreted tile can have.
//
// Sizes (siz) are the RDP's: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit. Formats (fmt) are the RDP's
// texel formats (0 RGBA, 2 CI, 3 IA, 4 I) and the renderer's 5 for 16-bit depth images. Guest
// memory holds big-endian words; the buffers read and write them as host-order elements of their
// size, so every word is swapped on its way in and out.

#ifndef RO64_GUEST_PIXELS_HLSLI
#define RO64_GUEST_PIXELS_HLSLI

static const uint FormatRGBA = 0;
static const uint FormatIA = 3;
static const uint FormatDepth = 5;

uint EndianSwapUINT16(uint value) {
    return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

uint EndianSwapUINT32(uint value) {
    return (value << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

// A whole element of the size: 16- and 32-bit elements are swapped, bytes are left alone.
uint EndianSwapUINT(uint value, uint siz) {
    if (siz == 2) {
        return EndianSwapUINT16(value);
    }
    if (siz == 3) {
        return EndianSwapUINT32(value);
    }
    return value;
}

// The N64's 16-bit depth (3-bit exponent in bits 13-15, 11-bit mantissa in bits 2-12) as a linear
// depth in [0, 1].
float Depth16ToFloat(uint z) {
    const uint exponent = (z >> 13) & 7;
    const uint mantissa = (z >> 2) & 0x7FF;
    const uint value = (mantissa << (6 - min(exponent, 6u))) - (0x40000u >> exponent) + 0x40000u;
    return float(value) / 262143.0;
}

// The inverse: the depth as an 18-bit linear value, encoded with the largest exponent whose range
// starts at or below it. Exact for every depth that Depth16ToFloat gives.
uint FloatToDepth16(float depth) {
    const uint value = uint(clamp(depth, 0.0, 1.0) * 262143.0 + 0.5);
    uint exponent = 0;
    [unroll]
    for (uint e = 1; e < 8; e++) {
        if (value >= 0x40000u - (0x40000u >> e)) {
            exponent = e;
        }
    }
    const uint base = 0x40000u - (0x40000u >> exponent);
    const uint mantissa = min((value - base) >> (6 - min(exponent, 6u)), 0x7FFu);
    return (exponent << 13) | (mantissa << 2);
}

// One channel as a byte: clamped, scaled and rounded to the nearest, an exact half rounding down.
uint FloatToUINT8(float value) {
    const float scaled = clamp(value, 0.0, 1.0) * 255.0;
    const float whole = floor(scaled);
    return uint(whole) + ((scaled - whole) * 1.9999999 >= 1.0 ? 1u : 0u);
}

float4 RGBA16ToFloat4(uint value) {
    const uint3 channels = uint3(value >> 11, value >> 6, value >> 1) & 31;
    const float3 color = float3((channels << 3) | (channels >> 2)) / 255.0;
    return float4(color, (value & 1) != 0 ? 1.0 : 0.0);
}

float4 RGBA32ToFloat4(uint value) {
    return float4(uint4(value >> 24, value >> 16, value >> 8, value) & 0xFF) / 255.0;
}

float4 I8ToFloat4(uint value) {
    return (float(value & 0xFF) / 255.0).xxxx;
}

float4 UINT16ToFloat4(uint value, uint fmt) {
    if (fmt == FormatIA) {
        const float intensity = float((value >> 8) & 0xFF) / 255.0;
        return float4(intensity.xxx, float(value & 0xFF) / 255.0);
    }
    return RGBA16ToFloat4(value);
}

float4 UINT32ToFloat4(uint value, uint fmt) {
    return RGBA32ToFloat4(value);
}

float4 UINT8ToFloat4(uint value, uint fmt) {
    if (fmt == FormatIA) {
        const float intensity = float((value >> 4) & 0xF) / 15.0;
        return float4(intensity.xxx, float(value & 0xF) / 15.0);
    }
    return I8ToFloat4(value);
}

float4 UINT4ToFloat4(uint value, uint fmt) {
    if (fmt == FormatIA) {
        const uint intensity = (value >> 1) & 7;
        return float4((float((intensity << 5) | (intensity << 2) | (intensity >> 1)) / 255.0).xxx,
                      (value & 1) != 0 ? 1.0 : 0.0);
    }
    return (float(value & 0xF) / 15.0).xxxx;
}

// A guest pixel value (already in host order) as a colour.
float4 UINTToFloat4(uint value, uint siz, uint fmt) {
    switch (siz) {
    case 0:
        return UINT4ToFloat4(value, fmt);
    case 1:
        return UINT8ToFloat4(value, fmt);
    case 2:
        return UINT16ToFloat4(value, fmt);
    default:
        return UINT32ToFloat4(value, fmt);
    }
}

// 5 bits a channel. The dither value (0 to 7) is added to each 8-bit channel before the low three
// bits are dropped, as the RDP does.
uint Float4ToRGBA16(float4 color, uint dither) {
    const uint3 channels = min(uint3(FloatToUINT8(color.r), FloatToUINT8(color.g), FloatToUINT8(color.b)) + dither,
                               255u) >> 3;
    return (channels.r << 11) | (channels.g << 6) | (channels.b << 1) | (FloatToUINT8(color.a) >= 128 ? 1u : 0u);
}

uint Float4ToRGBA32(float4 color) {
    return (FloatToUINT8(color.r) << 24) | (FloatToUINT8(color.g) << 16) | (FloatToUINT8(color.b) << 8) |
           FloatToUINT8(color.a);
}

uint Float4ToUINT8(float4 color, uint fmt) {
    if (fmt == FormatIA) {
        return ((FloatToUINT8(color.r) >> 4) << 4) | (FloatToUINT8(color.a) >> 4);
    }
    return FloatToUINT8(color.r);
}

uint Float4ToUINT16(float4 color, uint fmt, uint dither) {
    if (fmt == FormatIA) {
        return (FloatToUINT8(color.r) << 8) | FloatToUINT8(color.a);
    }
    return Float4ToRGBA16(color, dither);
}

uint Float4ToUINT32(float4 color, uint fmt) {
    return Float4ToRGBA32(color);
}

uint Float4ToUINT4(float4 color, uint fmt) {
    if (fmt == FormatIA) {
        return ((FloatToUINT8(color.r) >> 5) << 1) | (FloatToUINT8(color.a) >= 128 ? 1u : 0u);
    }
    return FloatToUINT8(color.r) >> 4;
}

// A colour as a guest pixel value in host order; only 16-bit RGBA is dithered.
uint Float4ToUINT(float4 color, uint siz, uint fmt, uint dither) {
    switch (siz) {
    case 0:
        return Float4ToUINT4(color, fmt);
    case 1:
        return Float4ToUINT8(color, fmt);
    case 2:
        return Float4ToUINT16(color, fmt, dither);
    default:
        return Float4ToUINT32(color, fmt);
    }
}

#endif
