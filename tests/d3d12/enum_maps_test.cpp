// The backend's translations of formats, blend and compare values, descriptor kinds and strings.

#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/utf_conversion.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Feeds fixed values to the backend's translation functions and compares the results with Direct3D
// 12 constants or exact character sequences. Integers cast to the enum types stand beside named
// values, so the fallbacks are held in place as firmly as the ordinary mappings. The tests share
// no state and create no device, so they can run in any order.
TEST(D3D12EnumMaps, FormatsFollowTheirDXGINames) {
    // The formats are raw numbers so that the table can also hold values with no DXGI counterpart:
    // 75 and 1000 both give 0xFFFFFFFF. The two numberings agree at 18 but part at 19, which
    // becomes 27, so a plain cast would not do.
    const struct {
        uint32_t format;
        uint32_t dxgi;
    } cases[] = {
        {0, 0}, {2, 2}, {18, 18}, {19, 27}, {20, 28}, {24, 87}, {31, 39}, {32, 40},
        {33, 19},  // depth-stencil as its typeless form
        {34, 41}, {44, 55}, {54, 70}, {68, 84}, {69, 94}, {74, 99}, {75, 0xFFFFFFFF}, {1000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toDXGIFormat(RenderFormat(c.format)), c.dxgi) << "format " << c.format;
    }
    // A depth view needs the typed depth format, although the general mapping above turns the
    // depth-stencil format into a typeless one.
    EXPECT_EQ(toDepthTargetFormat(RenderFormat::D32_FLOAT_S8X24_UINT), DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(toDepthTargetFormat(RenderFormat::D32_FLOAT), DXGI_FORMAT_D32_FLOAT);
    // Direct3D does not accept a depth format in a shader view, so depth is read as R32_FLOAT; a
    // colour format passes through unchanged.
    EXPECT_EQ(toShaderReadFormat(RenderFormat::D32_FLOAT), DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(toShaderReadFormat(RenderFormat::D32_FLOAT_S8X24_UINT), DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(toShaderReadFormat(RenderFormat::B8G8R8A8_UNORM), DXGI_FORMAT_B8G8R8A8_UNORM);
}

TEST(D3D12EnumMaps, BlendAndCompareValues) {
    EXPECT_EQ(toD3D12Blend(RenderBlend::SRC_ALPHA_SAT), D3D12_BLEND_SRC_ALPHA_SAT);
    EXPECT_EQ(toD3D12Blend(RenderBlend::BLEND_FACTOR), D3D12_BLEND(14));
    EXPECT_EQ(toD3D12Blend(RenderBlend::INV_SRC1_ALPHA), D3D12_BLEND_INV_SRC1_ALPHA);
    // D3D12_BLEND has no member with value 0, so unlisted input must end in a real constant.
    EXPECT_EQ(toD3D12Blend(RenderBlend(18)), D3D12_BLEND_ZERO);
    EXPECT_EQ(toD3D12Blend(RenderBlend::UNKNOWN), D3D12_BLEND_ZERO);
    EXPECT_EQ(toD3D12BlendOp(RenderBlendOperation::MAX), D3D12_BLEND_OP_MAX);
    EXPECT_EQ(toD3D12BlendOp(RenderBlendOperation(9)), D3D12_BLEND_OP_ADD);
    EXPECT_EQ(toD3D12LogicOp(RenderLogicOperation::CLEAR), D3D12_LOGIC_OP_CLEAR);
    EXPECT_EQ(toD3D12LogicOp(RenderLogicOperation::NOOP), D3D12_LOGIC_OP_NOOP);
    EXPECT_EQ(toD3D12LogicOp(RenderLogicOperation::OR_INVERTED), D3D12_LOGIC_OP_OR_INVERTED);
    EXPECT_EQ(toD3D12ComparisonFunc(RenderComparisonFunction::ALWAYS), D3D12_COMPARISON_FUNC_ALWAYS);
    EXPECT_EQ(toD3D12ComparisonFunc(RenderComparisonFunction::UNKNOWN), D3D12_COMPARISON_FUNC_NEVER);
    EXPECT_EQ(toD3D12StencilOp(RenderStencilOp::DECREMENT), D3D12_STENCIL_OP_DECR);
    // KEEP leaves the stencil contents alone, which makes it a harmless result for an unlisted
    // operation.
    EXPECT_EQ(toD3D12StencilOp(RenderStencilOp(9)), D3D12_STENCIL_OP_KEEP);
}

TEST(D3D12EnumMaps, DescriptorRangeKinds) {
    using T = RenderDescriptorRangeType;
    EXPECT_EQ(toD3D12RangeType(T::CONSTANT_BUFFER), D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    EXPECT_EQ(toD3D12RangeType(T::SAMPLER), D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    for (T type : {T::READ_WRITE_FORMATTED_BUFFER, T::READ_WRITE_TEXTURE, T::READ_WRITE_STRUCTURED_BUFFER,
                   T::READ_WRITE_BYTE_ADDRESS_BUFFER}) {
        EXPECT_EQ(toD3D12RangeType(type), D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
    }
    // Direct3D 12 binds acceleration structures as shader resources, so they belong with the
    // read-only kinds.
    for (T type : {T::FORMATTED_BUFFER, T::TEXTURE, T::STRUCTURED_BUFFER, T::BYTE_ADDRESS_BUFFER,
                   T::ACCELERATION_STRUCTURE}) {
        EXPECT_EQ(toD3D12RangeType(type), D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    }
}

TEST(D3D12Utf, NonAsciiNamesRoundTrip) {
    // The literal is split before "fik" because a hex escape takes in as many hex digits as
    // follow, and f is one.
    const std::string name = "Radeon\xE2\x84\xA2 Gr\xC3\xA4" "fik \xF0\x9F\x8E\xAE";  // ™, ä, a game pad
    const std::u16string wide = utf8ToUtf16(name);
    EXPECT_EQ(wide, u"Radeon\u2122 Gr\u00E4fik \U0001F3AE");
    EXPECT_EQ(utf16ToUtf8(wide), name);
    // Explicit lengths keep embedded zeros.
    EXPECT_EQ(utf8ToUtf16(std::string("a\0b", 3)).size(), 3u);
}

TEST(D3D12Utf, MalformedInputBecomesReplacementCharacters) {
    // A truncated sequence counts as one error up to the byte that breaks it: E2 84 gives one
    // U+FFFD. Bytes that cannot start a valid sequence are replaced singly, so ED A0 80 gives
    // three.
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\x80" "a", u"\uFFFDa"},              // stray continuation byte
        {"\xC3", u"\uFFFD"},                    // truncated at the end
        {"\xE2\x84" "a", u"\uFFFDa"},           // truncated before an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    }
    EXPECT_EQ(utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // lone surrogate
}

} // namespace
} // namespace rhi
