// Resources, views, samplers and copy locations as the backend describes them to Direct3D 12.

#include "rhi/d3d12/d3d12_sampler.h"
#include "rhi/d3d12/resource_desc.h"
#include "rhi/d3d12/texture_copy_location.h"
#include "rhi/d3d12/texture_view_rules.h"
#include "rhi/d3d12/timestamp_ticks.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Pins the rules that turn renderer descriptions of buffers, textures, samplers, views and copy
// footprints into Direct3D 12 structures, and ticks into nanoseconds. Everything is computed from
// values, with no device. For views the work has two steps: a request is first resolved against
// its texture into a range, and that range then fills the native view description. Impossible
// requests are refused by returning false, and for textures also with a message on stderr.
TEST(D3D12Resources, BufferSizesAndFirstStates) {
    // Constant buffer views must cover a multiple of 256 bytes, so 100 grows to 256. The buffer
    // without the constant flag keeps its 100 bytes.
    const D3D12_RESOURCE_DESC constant =
        bufferResourceDesc(RenderBufferDesc::UploadBuffer(100, RenderBufferFlag::CONSTANT));
    EXPECT_EQ(constant.Width, 256u);
    EXPECT_EQ(constant.Flags, D3D12_RESOURCE_FLAG_NONE);
    EXPECT_EQ(bufferResourceDesc(RenderBufferDesc::DefaultBuffer(100)).Width, 100u);
    EXPECT_EQ(bufferResourceDesc(RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::UNORDERED_ACCESS)).Flags,
              D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);

    // Direct3D dictates these states: resources on an upload heap start in GENERIC_READ and those
    // on a readback heap in COPY_DEST, and creation fails with others.
    EXPECT_EQ(bufferInitialState(RenderBufferDesc::UploadBuffer(16)), D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(bufferInitialState(RenderBufferDesc::ReadbackBuffer(16)), D3D12_RESOURCE_STATE_COPY_DEST);
    // An acceleration structure buffer must be created in this state and can never be moved out of
    // it by a barrier, so COMMON would be wrong from the start.
    EXPECT_EQ(bufferInitialState(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::ACCELERATION_STRUCTURE)),
              D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
    EXPECT_EQ(bufferInitialState(RenderBufferDesc::DefaultBuffer(16)), D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(toD3D12HeapType(RenderHeapType::GPU_UPLOAD), D3D12_HEAP_TYPE(5));
}

TEST(D3D12Resources, TextureDepthOrArraySize) {
    D3D12_RESOURCE_DESC resource;
    // One native field serves two meanings: a 3D texture puts its depth of 8 there, the 2D array
    // below its 6 layers. The assertion is fatal because the structure is uninitialised until the
    // call succeeds.
    ASSERT_TRUE(textureResourceDesc(
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_3D, 8, 8, 8, 1, 1, RenderFormat::R8_UNORM),
        resource));
    EXPECT_EQ(resource.DepthOrArraySize, 8);
    EXPECT_EQ(resource.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
    RenderTextureDesc array =
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 8, 8, 1, 3, 6, RenderFormat::R8G8B8A8_UNORM,
                                   RenderTextureFlag::RENDER_TARGET);
    array.multisampling.sampleCount = 4;
    ASSERT_TRUE(textureResourceDesc(array, resource));
    EXPECT_EQ(resource.DepthOrArraySize, 6);
    EXPECT_EQ(resource.MipLevels, 3);
    EXPECT_EQ(resource.SampleDesc.Count, 4u);
    EXPECT_EQ(resource.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(resource.Flags, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
}

// Direct3D keeps depth, layers and mips in 16 bits: larger values are refused, not cut.
TEST(D3D12Resources, SixteenBitFieldsRefuseLargerValues) {
    // Each case overflows one field. Cut to 16 bits, 65536 slices would become 0, 65537 layers
    // would become 1 and 70000 mips would become 4464, so a wrong texture could be described
    // without any error.
    const RenderTextureDesc cases[] = {
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_3D, 4, 4, 65536, 1, 1, RenderFormat::R8_UNORM),
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 4, 4, 1, 1, 65537, RenderFormat::R8_UNORM),
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 4, 4, 1, 70000, 1, RenderFormat::R8_UNORM),
    };
    for (const RenderTextureDesc& desc : cases) {
        D3D12_RESOURCE_DESC resource;
        // Capturing inside the loop ties one message to one refusal. GoogleTest allows a single
        // stderr capture at a time, so it has to be collected before the next round starts.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(textureResourceDesc(desc, resource));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateResource failed with error code 0x80070057.\n");
    }
    D3D12_RESOURCE_DESC resource;
    // The largest 16-bit value is still accepted, so the limit is inclusive. Direct3D's own, much
    // lower limit on array layers is not applied at this point.
    EXPECT_TRUE(textureResourceDesc(
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 4, 4, 1, 1, 65535, RenderFormat::R8_UNORM),
        resource));
    EXPECT_EQ(resource.DepthOrArraySize, 65535);
}

TEST(D3D12Samplers, FiltersAddressesAndBorders) {
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::LINEAR;
    desc.magFilter = RenderFilter::LINEAR;
    desc.mipmapMode = RenderMipmapMode::NEAREST;
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressV = RenderTextureAddressMode::UNKNOWN;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    D3D12_SAMPLER_DESC sampler = toD3D12SamplerDesc(desc);
    // The filter is a set of bits: linear minification gives 0x10 and linear magnification 0x04,
    // while nearest mips add nothing, hence 0x14.
    EXPECT_EQ(uint32_t(sampler.Filter), 0x14u);
    // With anisotropy and comparison switched off, these fields still need defined values: 1 and
    // NEVER.
    EXPECT_EQ(sampler.MaxAnisotropy, 1u);
    EXPECT_EQ(sampler.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
    EXPECT_EQ(sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
    // Direct3D has no address mode with value 0, so an unknown mode falls back to WRAP.
    EXPECT_EQ(sampler.AddressV, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    EXPECT_EQ(sampler.BorderColor[0], 1.0f);
    EXPECT_EQ(sampler.BorderColor[3], 1.0f);

    desc.anisotropyEnabled = true;
    desc.maxAnisotropy = 8;
    desc.comparisonEnabled = true;
    desc.comparisonFunc = RenderComparisonFunction::LESS;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    sampler = toD3D12SamplerDesc(desc);
    // Comparison adds 0x80 and anisotropy 0x40 to the linear bits 0x15. The mip bit is set
    // although the description still says NEAREST, because the anisotropic filter implies linear
    // filtering throughout.
    EXPECT_EQ(uint32_t(sampler.Filter), 0xD5u);
    EXPECT_EQ(sampler.MaxAnisotropy, 8u);
    EXPECT_EQ(sampler.ComparisonFunc, D3D12_COMPARISON_FUNC_LESS);
    EXPECT_EQ(sampler.BorderColor[0], 0.0f);
    // Alpha stays 1 while the colour is 0, which is what separates opaque from transparent black.
    EXPECT_EQ(sampler.BorderColor[3], 1.0f);

    desc.anisotropyEnabled = false;
    desc.minFilter = RenderFilter::NEAREST;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    EXPECT_EQ(uint32_t(toD3D12SamplerDesc(desc).Filter), 0x85u);  // comparison, linear mag and mip

    // A static sampler stores its border as an enum, not as four floats, so the colour is passed
    // separately. The sampler handed in still carries opaque black from the conversion above; the
    // white result shows that the argument decides.
    const D3D12_STATIC_SAMPLER_DESC fixed =
        toD3D12StaticSamplerDesc(sampler, RenderBorderColor::OPAQUE_WHITE, RenderShaderVisibility::PIXEL, 4, 1);
    EXPECT_EQ(fixed.BorderColor, D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE);
    EXPECT_EQ(fixed.ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
    EXPECT_EQ(fixed.ShaderRegister, 4u);
    EXPECT_EQ(fixed.RegisterSpace, 1u);
}

TEST(D3D12TextureViews, ComponentMappingAndClampedRanges) {
    // Each component takes three bits, and bit 12 is always set in a valid mapping. The identity
    // is 0 | 1 << 3 | 2 << 6 | 3 << 9 | 1 << 12 = 0x1688.
    EXPECT_EQ(toD3D12ComponentMapping({}), 0x1688u);
    RenderComponentMapping bgr1 = {RenderSwizzle::B, RenderSwizzle::G, RenderSwizzle::R, RenderSwizzle::ONE};
    // Red reads source 2 and blue source 0, which swaps them; alpha takes 5, Direct3D's code for a
    // constant one.
    EXPECT_EQ(toD3D12ComponentMapping(bgr1), 2u | 1u << 3 | 0u << 6 | 5u << 9 | 0x1000u);

    const RenderTextureDesc texture = RenderTextureDesc::Texture2D(64, 64, 4, RenderFormat::D32_FLOAT);
    RenderTextureViewDesc view;
    view.format = RenderFormat::D32_FLOAT;
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // The texture has 4 mips, so a view starting at mip 2 can hold 2 of them; the 10 asked for are
    // clamped to that.
    view.mipSlice = 2;
    view.mipLevels = 10;
    TextureViewRange range;
    ASSERT_TRUE(resolveTextureView(texture, view, range));
    EXPECT_EQ(range.mipLevels, 2u);
    EXPECT_EQ(range.arraySize, 1u);
    // The range already carries the shader-readable format, so the depth format of the request
    // does not reach the shader view.
    EXPECT_EQ(range.nativeFormat, DXGI_FORMAT_R32_FLOAT);
    const D3D12_SHADER_RESOURCE_VIEW_DESC srv = shaderResourceViewDesc(texture, range);
    EXPECT_EQ(srv.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(srv.Texture2D.MostDetailedMip, 2u);
    EXPECT_EQ(srv.Texture2D.MipLevels, 2u);

    // Mip 4 is one past the last, which leaves nothing to clamp to, so the view is refused instead
    // of becoming empty.
    view.mipSlice = 4;
    EXPECT_FALSE(resolveTextureView(texture, view, range));
}

TEST(D3D12TextureViews, TargetAndShaderViewDimensions) {
    RenderTextureDesc multisampled = RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM);
    multisampled.multisampling.sampleCount = 4;
    // Without a view description the dimension follows from the texture, and a sample count above
    // one selects the multisampled kind.
    EXPECT_EQ(renderTargetViewDesc(multisampled, nullptr).ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2DMS);
    EXPECT_EQ(renderTargetViewDesc(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM), nullptr)
                  .ViewDimension,
              D3D12_RTV_DIMENSION_TEXTURE2D);

    const RenderTextureDesc depthStencil = RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::D32_FLOAT_S8X24_UINT);
    const D3D12_DEPTH_STENCIL_VIEW_DESC dsv = depthStencilViewDesc(depthStencil, nullptr, true);
    EXPECT_EQ(dsv.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    // An exact match: only depth is read-only, so stencil can still be written through this view.
    EXPECT_EQ(dsv.Flags, D3D12_DSV_FLAG_READ_ONLY_DEPTH);

    // Twelve layers make two cubes of six faces. The view asks for a plain cube, but more than one
    // cube turns it into a cube array.
    const RenderTextureDesc cubes = RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_2D, 8, 8, 1, 1, 12,
                                                               RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::CUBE);
    RenderTextureViewDesc cubeView;
    cubeView.format = RenderFormat::R8G8B8A8_UNORM;
    cubeView.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    TextureViewRange range;
    ASSERT_TRUE(resolveTextureView(cubes, cubeView, range));
    const D3D12_SHADER_RESOURCE_VIEW_DESC srv = shaderResourceViewDesc(cubes, range);
    EXPECT_EQ(srv.ViewDimension, D3D12_SRV_DIMENSION_TEXTURECUBEARRAY);
    EXPECT_EQ(srv.TextureCubeArray.NumCubes, 2u);

    // A read-write view of a 3D texture covers all its slices.
    const RenderTextureDesc volume =
        RenderTextureDesc::Texture(RenderTextureDimension::TEXTURE_3D, 8, 8, 8, 1, 1, RenderFormat::R8_UNORM);
    RenderTextureViewDesc volumeView;
    volumeView.format = RenderFormat::R8_UNORM;
    volumeView.dimension = RenderTextureViewDimension::TEXTURE_3D;
    ASSERT_TRUE(resolveTextureView(volume, volumeView, range));
    // Direct3D reads -1 here as all depth slices from the first one on.
    EXPECT_EQ(unorderedAccessViewDesc(volume, range).Texture3D.WSize, UINT(-1));
}

TEST(D3D12CopyLocations, FootprintsInWholeBlocks) {
    // BC1 stores 4x4 texels in 8 bytes. The 10x6 area needs 3x2 blocks, so it is stated as 12x8,
    // and a row of 10 texels takes 3 × 8 = 24 bytes. The pitch is not padded, so meeting
    // Direct3D's 256-byte pitch alignment is up to the caller's row width.
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT bc1 = placedFootprint(
        RenderTextureCopyLocation::PlacedFootprint(nullptr, RenderFormat::BC1_UNORM, 10, 6, 1, 10, 512));
    EXPECT_EQ(bc1.Footprint.Width, 12u);
    EXPECT_EQ(bc1.Footprint.Height, 8u);
    EXPECT_EQ(bc1.Footprint.RowPitch, 3u * 8u);
    EXPECT_EQ(bc1.Footprint.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(bc1.Offset, 512u);
    // Uncompressed sizes stay as given; the row width of 64 texels at 4 bytes yields the pitch of
    // 256.
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT rgba = placedFootprint(
        RenderTextureCopyLocation::PlacedFootprint(nullptr, RenderFormat::R8G8B8A8_UNORM, 10, 6, 1, 64));
    EXPECT_EQ(rgba.Footprint.Width, 10u);
    EXPECT_EQ(rgba.Footprint.RowPitch, 256u);
    // Subresources are numbered mip by mip within a layer, so the middle argument is the mip: 2 +
    // 5 × 3 = 17.
    EXPECT_EQ(subresourceIndex(5, 2, 3), 17u);
}

TEST(D3D12Timestamps, TicksBecomeNanoseconds) {
    // At 10 MHz a tick lasts 100 ns, so 15 ticks are 1500 ns; at 1 GHz ticks and nanoseconds
    // coincide.
    EXPECT_EQ(ticksToNanoseconds(15, 10000000), 1500u);
    EXPECT_EQ(ticksToNanoseconds(3, 1000000000), 3u);
}

} // namespace
} // namespace rhi
