// The interface and device on Wine's Direct3D 12: adapter names, the refused newest device
// interface, what the adopted device reports, and the string conversions against Windows' own.

#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/utf_conversion.h"
#include "tests/d3d12/wine/wine_test_device.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Runs the backend on a live Direct3D 12 and takes the platform as the reference: adapter names
// are compared with DXGI's, and string conversions with the Win32 functions. Regular device
// creation is expected to fail here, so the feature test obtains its device from
// makeWineTestDevice, together with the interface whose names it compares.
TEST(D3D12WineDevice, AdapterNamesAreListed) {
    const std::unique_ptr<RenderInterface> renderInterface = createD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);
    const std::vector<std::string>& names = renderInterface->getDeviceNames();
    ASSERT_FALSE(names.empty());
    IDXGIAdapter1* adapter = nullptr;
    // Adapter 0 is compared with the first listed name, so the list has to start with DXGI's first
    // adapter.
    ASSERT_TRUE(SUCCEEDED(static_cast<D3D12Interface*>(renderInterface.get())->factory->EnumAdapters1(0, &adapter)));
    DXGI_ADAPTER_DESC1 desc;
    ASSERT_TRUE(SUCCEEDED(adapter->GetDesc1(&desc)));
    // EnumAdapters1 returned an owned reference. The description is a copy, so it stays usable
    // after the release.
    adapter->Release();
    char expected[512];
    // Length -1 converts up to and including the terminator, which the std::string built below
    // relies on. DXGI descriptions hold 128 UTF-16 units of at most 3 bytes each, so 512 bytes are
    // enough.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, expected, sizeof(expected), nullptr, nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(names[0], std::string(expected));
}

// Wine offers no ID3D12Device8: the device the backend asks for cannot be made.
TEST(D3D12WineDevice, NewestDeviceInterfaceIsRefused) {
    const std::unique_ptr<RenderInterface> renderInterface = createD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    testing::internal::CaptureStderr();
    const std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to create a D3D12 device with the required features.\n");
    EXPECT_EQ(device, nullptr);
}

TEST(D3D12WineDevice, AdoptedDeviceReportsItsFeatures) {
    WineTestDevice test = makeWineTestDevice();
    ASSERT_NE(test.device, nullptr);
    const RenderDeviceCapabilities& caps = test.device->getCapabilities();
    EXPECT_TRUE(caps.geometryShader);
    EXPECT_FALSE(caps.raytracing);  // Wine's Direct3D 12 has no ray-tracing tier here
    EXPECT_FALSE(caps.sampleLocations);
    EXPECT_TRUE(caps.descriptorIndexing);
    EXPECT_EQ(caps.maxTextureSize, 16384u);
    // Whether memory is unified depends on the adapter the tests run on, so the fields are
    // compared with one another and not with a fixed value.
    EXPECT_EQ(caps.gpuUploadHeap, caps.uma);
    EXPECT_EQ(test.device->umaPoolInUse, caps.uma);
    // Stays null without ray tracing, so code using it must check the capability first.
    EXPECT_EQ(test.device->raytracingGlobalPlaceholder, nullptr);
    EXPECT_EQ(test.device->getDescription().name, test.renderInterface->getDeviceNames()[0]);
    EXPECT_GT(test.device->timestampFrequency, 1u);
    const RenderSampleCounts counts = test.device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(counts & 1u, 1u);
    EXPECT_EQ(counts & 4u, 4u);
    EXPECT_NE(test.device->viewHeapAllocator->heap, nullptr);
    EXPECT_NE(test.device->depthTargetHeapAllocator->heap, nullptr);
}

// An encoded surrogate is left to the native table: Wine replaces its three bytes with two
// characters where Unicode's practice gives three.
TEST(D3D12WineDevice, ConversionsAgreeWithWindows) {
    const std::string samples[] = {
        "Lavapipe", "Gr\xC3\xA4" "fik \xE2\x84\xA2 \xF0\x9F\x8E\xAE", std::string("a\0b", 3),
        "\xC3", "\x80" "x", "\xE2\x84" "a", "\xC0\xAF",
    };
    for (const std::string& sample : samples) {
        // The first call, with no buffer, returns the length needed and the second fills it.
        // Passing the size instead of -1 converts embedded zeros and counts no terminator.
        const int wideLength = MultiByteToWideChar(CP_UTF8, 0, sample.data(), int(sample.size()), nullptr, 0);
        std::wstring wide(size_t(wideLength), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, sample.data(), int(sample.size()), wide.data(), wideLength);
        EXPECT_EQ(utf8ToWide(sample), wide) << sample;
        // The way back starts from Windows' own wide text, so an error in one direction cannot
        // hide or cause one in the other. For malformed samples the result holds replacement
        // characters, not the original bytes.
        const int narrowLength =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(size_t(narrowLength), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), narrow.data(), narrowLength, nullptr, nullptr);
        EXPECT_EQ(wideToUtf8(wide.data(), wide.size()), narrow) << sample;
    }
}

} // namespace
} // namespace rhi
