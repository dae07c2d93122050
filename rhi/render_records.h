/*
 * Gives the plain value records and enums with which callers describe a device, buffers, textures,
 * views, samplers and descriptor sets. In the enum classes zero is UNKNOWN, or IDENTITY for
 * swizzles, so an untouched field reads as not chosen rather than as a real option. Callers fill a
 * record field by field or start from a static factory such as DefaultBuffer or Texture2D and then
 * adjust the returned copy. Pointers inside the records are borrowed: nothing here frees or copies
 * what they point to, so the target must outlive each use of the record.
 */
#pragma once

// Device, resource, memory, sampler and descriptor-set records of the render interfaces.

#include <cstdint>
#include <string>

#include "rhi/render_format.h"

namespace rhi {

struct RenderBuffer;
struct RenderSampler;

// Bit-flag helpers for the plain flag words below.
using RenderBufferFlags = uint32_t;
using RenderTextureFlags = uint32_t;
using RenderSampleCounts = uint32_t;

// UNKNOWN is the default in RenderInterfaceCapabilities, so code that picks shader binaries by
// this value needs a branch for it.
enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL = 1, SPIRV = 2 };

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

enum class RenderDeviceType : uint32_t { UNKNOWN = 0, INTEGRATED = 1, DISCRETE = 2, VIRTUAL = 3, CPU = 4 };

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendor = 0;
    // Version a.b.c.d in four 16-bit parts: a << 48 | b << 32 | c << 16 | d, whatever layout
    // the driver gives it (Mesa 25.0.4 is 25.0.4.0, NVIDIA 535.104.5 is 535.104.5.0).
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Everything starts as false or zero, so a feature that a backend does not fill in reads as
// absent. A new field should keep that sense, with false meaning not available.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool resolveTextureRegion = false;
    bool programmableSamplePositions = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;
    bool backendCapabilityA = false;
    bool backendCapabilityB = false;
    bool uma = false;
    bool gpuUploadHeap = false;
    bool backendCapabilityC = false;
    // Blend factors may name a pixel shader's second output (RenderBlend SRC1_COLOR to
    // INV_SRC1_ALPHA).
    bool dualSourceBlending = false;
};

enum class RenderCommandListType : uint32_t { UNKNOWN = 0, DIRECT = 1, COMPUTE = 2, COPY = 3 };

enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT = 1, UPLOAD = 2, READBACK = 3, GPU_UPLOAD = 4 };

namespace RenderBufferFlag {
// An unscoped enum inside a namespace: the names need the RenderBufferFlag prefix, yet the values
// convert to uint32_t without a cast. VERTEX | INDEX gives 0x3, which goes straight into a
// RenderBufferFlags word. Each flag has a bit of its own, so the next new one would be 0x400.
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
}

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    bool committed = false;

    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        // The braces fill the fields by position, so the values must follow the declared order of
        // size, heapType, flags and committed. A field added before the end means changing this
        // list and those of the two factories below.
        return {size, RenderHeapType::DEFAULT, flags, false};
    }
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::UPLOAD, flags, false};
    }
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::READBACK, flags, false};
    }
};

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;

    RenderBufferReference() = default;
    // Not explicit on purpose of use: a bare buffer pointer passed where a reference is expected
    // becomes a reference at byte offset 0. A null pointer converts too and equals the default
    // record.
    RenderBufferReference(const RenderBuffer* buffer, uint64_t byteOffset = 0) : ref(buffer), offset(byteOffset) {}
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };

enum class RenderTextureArrangement : uint32_t { UNKNOWN = 0, ROW_MAJOR = 1 };

namespace RenderTextureFlag {
// These bits are numbered apart from the buffer flags: UNORDERED_ACCESS is 0x8 here but 0x200
// there. Both flag words are plain uint32_t, so the compiler does not object when the two sets are
// mixed up.
enum : uint32_t {
    NONE = 0x0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,
    UNORDERED_ACCESS = 0x8,
    CUBE = 0x10,
};
}

struct RenderSampleLocation {
    int8_t x = 0;
    int8_t y = 0;
};

// One sample, the default, means no multisampling. The location array has a fixed 16 entries, so a
// sample index must stay below 16 when it is used to read it.
struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderSampleLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // The colour and the depth-stencil pair share the same 16 bytes: depth lies over color[0] and
    // stencil over the first byte of color[1]. Write one or the other, since setting depth to 1.0
    // also changes the red value. The union does not record which was written; format is the only
    // other field to go by.
    union {
        float color[4];
        struct {
            float depth;
            uint8_t stencil;
        };
    };

    // Union members get no value by themselves, so this constructor zeroes the whole array, which
    // covers the bytes of depth and stencil as well. Having a constructor also means the record
    // cannot be filled by position with braces.
    RenderClearValue() : color{0.0f, 0.0f, 0.0f, 0.0f} {}
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    // Borrowed, and null when there is no preferred clear value. A clear value on the caller's
    // stack must still be alive when the texture is created from this record.
    const RenderClearValue* optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;

    static RenderTextureDesc Texture(RenderTextureDimension dimension, uint32_t width, uint32_t height,
                                     uint32_t depth, uint32_t mipLevels, uint32_t arraySize, RenderFormat format,
                                     RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Starting from a default record leaves multisampling, arrangement, clear value and
        // committed at their defaults. A caller who needs others sets them on the returned copy.
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.mipLevels = mipLevels;
        desc.arraySize = arraySize;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Depth and array size are passed as 1 because the record's own defaults are 0, which
        // would describe a texture without any texels or layers.
        return Texture(RenderTextureDimension::TEXTURE_2D, width, height, 1, mipLevels, 1, format, flags);
    }
};

enum class RenderTextureViewDimension : uint32_t {
    UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3, TEXTURE_CUBE = 4
};

enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };

// IDENTITY keeps a channel as it is, so a default mapping changes nothing, while R in the g field
// would make green read red.
struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    // The same value as VK_REMAINING_MIP_LEVELS, meaning all levels from mipSlice on; arraySize
    // below does the same for layers. Resolve it before doing sums: mipSlice 1 plus this wraps
    // round to 0 in 32 bits.
    uint32_t mipLevels = 0xFFFFFFFFu;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0xFFFFFFFFu;
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};

enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };
enum class RenderMipmapMode : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

// With UNKNOWN at 0 the modes sit one above VkSamplerAddressMode: WRAP is 1 here while Vulkan's
// repeat mode is 0. Translate by name, not by a cast.
enum class RenderTextureAddressMode : uint32_t {
    UNKNOWN = 0, WRAP = 1, MIRROR = 2, CLAMP = 3, BORDER = 4, MIRROR_ONCE = 5
};

enum class RenderBorderColor : uint32_t {
    UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3
};

// Each function is one above its VkCompareOp value: LESS is 2 here and 1 in Vulkan, where 2 means
// equal. A plain cast would therefore compile and compare wrongly.
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0, NEVER = 1, LESS = 2, EQUAL = 3, LESS_EQUAL = 4, GREATER = 5, NOT_EQUAL = 6, GREATER_EQUAL = 7,
    ALWAYS = 8
};

enum class RenderShaderVisibility : uint32_t { UNKNOWN = 0, ALL = 1, VERTEX = 2, GEOMETRY = 3, PIXEL = 4 };

// Unlike most records here, the defaults make a complete sampler: linear filtering between texels
// and mips, with wrapping on each axis.
struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    // Has a meaning only together with anisotropyEnabled, which is off by default; comparisonFunc
    // and comparisonEnabled are paired in the same way.
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    // Higher than any mip index a texture can have, so the default does not limit the mip range.
    // Vulkan's VK_LOD_CLAMP_NONE has the same value.
    float maxLOD = 1000.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11,
};

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // A pointer to an array of sampler pointers, borrowed like the others; null means the range
    // has no fixed samplers.
    const RenderSampler** immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    // Speaks of the last element of descriptorRanges alone, so a range of open size has to be
    // placed at the end of the array. Vulkan likewise allows a variable count only on the highest
    // binding of a set.
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

} // namespace rhi
