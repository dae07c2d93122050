/*
 * Checks the decisions made before rendering starts: which graphics API and device to use, what a
 * known driver changes, and which thread, memory, antialiasing and swap chain settings follow. No
 * real device is opened. The API test passes chooseRenderDevice a factory that records each
 * request and hands out fake interfaces, then compares the result, the requests and the printed
 * text. The other tests fill plain configuration and capability values and compare what the
 * functions give back.
 */
#include "ro64/render/render_device_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ro64/render/device_workarounds.h"
#include "ro64/render/setup_parameters.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

using RO64::UserConfiguration;
using API = UserConfiguration::GraphicsAPI;

// An interface whose device is a recording device, or none.
class FakeInterface : public rhi::RenderInterface {
public:
    explicit FakeInterface(bool hasDevice) : hasDevice(hasDevice) {}
    // A null device stands for an interface that starts but has no usable hardware, which must be
    // told apart from having no interface at all: with Vulkan configured, the first ends in
    // GraphicsDeviceFailed and the second in GraphicsAPIFailed.
    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string&) override {
        if (!hasDevice) {
            return nullptr;
        }
        // The driver version keeps its default, which the success text in ApiMatrix expects to be
        // printed as 0x0.
        auto device = std::make_unique<rhi_test::RecordingDevice>();
        device->description.name = "Fake device";
        device->description.vendor = 0x10005;
        return device;
    }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const rhi::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    bool hasDevice;
    std::vector<std::string> names;
    rhi::RenderInterfaceCapabilities capabilities;
};

// What each API's factory gives, and which APIs were asked for.
struct Factory {
    bool vulkanInterface = true;
    bool vulkanDevice = true;
    bool d3d12Interface = false;
    std::vector<API> asked;

    // The returned function captures this, so the Factory must outlive it.
    RO64::RenderInterfaceFactory function() {
        return [this](API api) -> std::unique_ptr<rhi::RenderInterface> {
            // Recorded before the answer is decided, so requests that end in null are listed too;
            // the fallback case needs this to show that D3D12 was tried.
            asked.push_back(api);
            if (api == API::Vulkan && vulkanInterface) {
                return std::make_unique<FakeInterface>(vulkanDevice);
            }
            if (api == API::D3D12 && d3d12Interface) {
                return std::make_unique<FakeInterface>(true);
            }
            return nullptr;
        };
    }
};

// An empty asked list means the configured value must be rejected before the factory is called,
// and errors is the complete stderr text, not a part of it.
struct ChoiceCase {
    const char* name;
    API configured;
    bool vulkanInterface;
    bool vulkanDevice;
    RO64::SetupResult result;
    std::vector<API> asked;
    std::string errors;
};

// When Vulkan has an interface but no device, the configured API decides the outcome. Automatic
// goes on to ask for D3D12, gets no interface and ends in GraphicsAPIFailed with two messages; an
// explicit Vulkan choice stops after one request with GraphicsDeviceFailed.
TEST(RenderDeviceChoice, ApiMatrix) {
    const std::string fallback = "Unable to initialize a Vulkan device. Falling back to D3D12.\n";
    const std::vector<ChoiceCase> cases = {
        {"vulkan", API::Vulkan, true, true, RO64::SetupResult::Success, {API::Vulkan}, ""},
        {"automatic", API::Automatic, true, true, RO64::SetupResult::Success, {API::Vulkan}, ""},
        // Direct3D 12 resolves to Vulkan here.
        {"d3d12", API::D3D12, true, true, RO64::SetupResult::Success, {API::Vulkan}, ""},
        {"automatic without a device", API::Automatic, true, false, RO64::SetupResult::GraphicsAPIFailed,
         {API::Vulkan, API::D3D12}, fallback + "Unable to initialize graphics API.\n"},
        {"metal", API::Metal, true, true, RO64::SetupResult::InvalidGraphicsAPI, {},
         "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {"unknown", API(7), true, true, RO64::SetupResult::InvalidGraphicsAPI, {},
         "Unknown Graphics API specified in configuration.\n"},
        {"no interface", API::Vulkan, false, false, RO64::SetupResult::GraphicsAPIFailed, {API::Vulkan},
         "Unable to initialize graphics API.\n"},
        {"no device", API::Vulkan, true, false, RO64::SetupResult::GraphicsDeviceFailed, {API::Vulkan},
         "Unable to find compatible graphics device.\n"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Factory factory;
        factory.vulkanInterface = c.vulkanInterface;
        factory.vulkanDevice = c.vulkanDevice;
        UserConfiguration config;
        config.graphicsAPI = c.configured;
        // Both streams are captured around the call alone and released before the first
        // expectation, because a failed expectation also prints to stdout and would land in the
        // captured text.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const RO64::RenderDeviceChoice choice = RO64::chooseRenderDevice(config, factory.function());
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(choice.result, c.result);
        EXPECT_EQ(factory.asked, c.asked);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(choice.device != nullptr, c.result == RO64::SetupResult::Success);
        if (c.result == RO64::SetupResult::Success) {
            EXPECT_EQ(choice.graphicsAPI, API::Vulkan);
            EXPECT_EQ(output, "Device Name: Fake device\nDevice Vendor: 0x10005\nDriver Version: 0x0\n");
        }
    }
}

// fallBack and hardwareResolve are the answers for a D3D12 device. The Vulkan answers need no
// columns, since they follow from resolve alone.
struct WorkaroundCase {
    const char* name;
    API configured;
    uint32_t vendor;
    const char* deviceName;
    uint64_t driver;
    UserConfiguration::HardwareResolve resolve;
    bool preferHDR;
    bool fallBack;
    bool hardwareResolve;
};

// Neighbouring rows pin version limits from both sides. With D3D12 configured, the RX 90 falls
// back at 32.0.31041.1004 but not at 1005, and Intel falls back at 31.0.101.2115 but not at 2116.
// The configured API can matter too: the same old NVIDIA driver falls back under Automatic but
// stays when D3D12 was asked for.
TEST(DeviceWorkarounds, DriverTable) {
    using RO64::driverVersion;
    using Resolve = UserConfiguration::HardwareResolve;
    const uint32_t nvidia = 0x10DE, amd = 0x1002, intel = 0x8086;
    // A version of four 65535 parts counts as unknown: although it is larger than 32.0.15.6590, it
    // keeps hardware resolve on under Automatic, where that newer driver turns it off.
    const std::vector<WorkaroundCase> cases = {
        {"old NVIDIA, automatic", API::Automatic, nvidia, "GeForce", driverVersion(30, 0, 14, 7514), Resolve::Automatic,
         false, true, true},
        {"old NVIDIA, D3D12", API::D3D12, nvidia, "GeForce", driverVersion(30, 0, 14, 7514), Resolve::Automatic,
         false, false, true},
        {"new NVIDIA, resolve automatic", API::D3D12, nvidia, "GeForce", driverVersion(32, 0, 15, 6590),
         Resolve::Automatic, false, false, false},
        {"new NVIDIA, resolve enabled", API::D3D12, nvidia, "GeForce", driverVersion(32, 0, 15, 6590),
         Resolve::Enabled, false, false, true},
        {"NVIDIA, unknown version", API::D3D12, nvidia, "GeForce", driverVersion(65535, 65535, 65535, 65535),
         Resolve::Automatic, false, false, true},
        {"NVIDIA, resolve disabled", API::D3D12, nvidia, "GeForce", driverVersion(32, 0, 15, 6590),
         Resolve::Disabled, false, false, false},
        {"RX 90, automatic", API::Automatic, amd, "AMD Radeon RX 9070", driverVersion(33, 0, 0, 0),
         Resolve::Automatic, false, true, true},
        {"RX 90, D3D12, new driver", API::D3D12, amd, "AMD Radeon RX 9070", driverVersion(32, 0, 31041, 1005),
         Resolve::Automatic, false, false, true},
        {"RX 90, D3D12, old driver", API::D3D12, amd, "AMD Radeon RX 9070", driverVersion(32, 0, 31041, 1004),
         Resolve::Automatic, false, true, true},
        {"old AMD driver", API::D3D12, amd, "AMD Radeon RX 580", driverVersion(24, 20, 11016, 4),
         Resolve::Automatic, false, true, true},
        {"RX 7, high colour preferred", API::Automatic, amd, "AMD Radeon(TM) RX 7600", driverVersion(31, 0, 0, 0),
         Resolve::Automatic, true, true, true},
        {"RX 7, standard colour preferred", API::Automatic, amd, "AMD Radeon RX 7600", driverVersion(31, 0, 0, 0),
         Resolve::Automatic, false, false, true},
        {"old Intel, D3D12", API::D3D12, intel, "Intel Arc", driverVersion(31, 0, 101, 2115), Resolve::Automatic,
         false, true, true},
        {"new Intel", API::D3D12, intel, "Intel Arc", driverVersion(31, 0, 101, 2116), Resolve::Automatic, false,
         false, true},
    };
    for (const WorkaroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration config;
        config.graphicsAPI = c.configured;
        config.hardwareResolve = c.resolve;
        rhi::RenderDeviceDescription description;
        description.vendor = c.vendor;
        description.name = c.deviceName;
        description.driverVersion = c.driver;
        rhi::RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = c.preferHDR;
        // The first argument is the API of the device at hand, while config holds the user's
        // choice, so a row can describe a D3D12 device reached through Automatic.
        const RO64::DeviceWorkaround onD3D12 =
            RO64::findDeviceWorkaround(API::D3D12, config, description, capabilities);
        EXPECT_EQ(onD3D12.fallBackToVulkan, c.fallBack);
        EXPECT_EQ(onD3D12.usesHardwareResolve, c.hardwareResolve);
        // A Vulkan device never matches.
        const RO64::DeviceWorkaround onVulkan =
            RO64::findDeviceWorkaround(API::Vulkan, config, description, capabilities);
        EXPECT_FALSE(onVulkan.fallBackToVulkan);
        // Automatic counts as on here, even for the new NVIDIA driver that turns it off under
        // D3D12.
        EXPECT_EQ(onVulkan.usesHardwareResolve, c.resolve != Resolve::Disabled);
    }
}

// An input of 1 must still give each pool one thread. With 8, the pools get 4, 6 and 2, so
// together they may exceed the input.
TEST(SetupParameters, ThreadCountsAndMemoryLimit) {
    const RO64::SetupThreadCounts one = RO64::setupThreadCounts(1);
    EXPECT_EQ(one.shader, 1u);
    EXPECT_EQ(one.ubershader, 1u);
    EXPECT_EQ(one.textureStream, 1u);
    const RO64::SetupThreadCounts eight = RO64::setupThreadCounts(8);
    EXPECT_EQ(eight.shader, 4u);
    EXPECT_EQ(eight.ubershader, 6u);
    EXPECT_EQ(eight.textureStream, 2u);
    // A memory size of zero still gives a limit of 512 MiB, while 3 GiB gives 2 GiB.
    EXPECT_EQ(RO64::textureMemoryLimit(0), 512ull << 20);
    EXPECT_EQ(RO64::textureMemoryLimit(3ull << 30), 2ull << 30);
}

TEST(SetupParameters, AntialiasingTheFormatsCannotTakeIsTurnedOff) {
    // lavapipe: 1 and 4 samples.
    const rhi::RenderSampleCounts lavapipe = 0x1 | 0x4;
    using AA = UserConfiguration::Antialiasing;
    // Each sample count is the bit of the same value, so the mask holds 1 and 4 samples. An
    // unsupported request goes straight to None: 8 samples are not lowered to the supported 4.
    for (AA requested : {AA::None, AA::MSAA2X, AA::MSAA4X, AA::MSAA8X}) {
        UserConfiguration config;
        config.antialiasing = requested;
        RO64::disableUnsupportedAntialiasing(config, lavapipe, lavapipe);
        EXPECT_EQ(config.antialiasing, requested == AA::MSAA4X ? AA::MSAA4X : AA::None);
    }
    // The count must be in both masks: 4 samples are in the first but not in the second, so the
    // request is dropped.
    UserConfiguration config;
    config.antialiasing = AA::MSAA4X;
    RO64::disableUnsupportedAntialiasing(config, 0x1 | 0x4, 0x1);  // the depth format lacks it
    EXPECT_EQ(config.antialiasing, AA::None);
}

TEST(SetupParameters, SwapChainDescription) {
    UserConfiguration config;
    rhi::RenderDeviceCapabilities capabilities;
    rhi::RenderSwapChainDesc desc = RO64::swapChainDescFor({}, config, capabilities, API::Vulkan);
    EXPECT_EQ(desc.format, rhi::RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(desc.textureCount, 2u);
    EXPECT_FALSE(desc.usePresentWait);
    EXPECT_EQ(desc.maxFrameLatency, 0u);
    // Both inputs change before the next call: the chain grows from 2 to 3 textures, and present
    // wait comes on with a frame latency of 2 where it was 0. The same inputs give a latency of 1
    // on D3D12.
    config.displayBuffering = 1;
    capabilities.presentWait = true;
    desc = RO64::swapChainDescFor({}, config, capabilities, API::Vulkan);
    EXPECT_EQ(desc.textureCount, 3u);
    EXPECT_TRUE(desc.usePresentWait);
    EXPECT_EQ(desc.maxFrameLatency, 2u);
    EXPECT_EQ(RO64::swapChainDescFor({}, config, capabilities, API::D3D12).maxFrameLatency, 1u);
}

} // namespace
