/*
 * Brings up a render interface and a device on it, then checks that device against the driver
 * workarounds and, when one asks for it, tears both down and builds them again on Vulkan. One
 * `RenderDeviceChoice` is filled step by step and returned on every path. A failure therefore
 * leaves its code in `result` beside whatever was already made, while a success leaves the default
 * `Success` in place.
 */
#include "ro64/render/render_device_choice.h"

#include <cstdio>

#include "ro64/render/device_workarounds.h"

namespace RO64 {

namespace {

using API = UserConfiguration::GraphicsAPI;

// The flush gets these lines out at once even when standard output is redirected and buffered, so
// they survive a crash later in set-up.
void printDeviceLines(const rhi::RenderDeviceDescription& description) {
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendor);
    std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(description.driverVersion));
    std::fflush(stdout);
}

// The configured API and, under "Automatic", the other one.
bool makeDevice(const UserConfiguration& config, const RenderInterfaceFactory& factory, RenderDeviceChoice& choice) {
    choice.graphicsAPI = resolveGraphicsAPI(config.graphicsAPI);
    // The count comes from the configured value, not the resolved one: an explicitly chosen API
    // gets a single attempt and is not swapped for another.
    const int attempts = config.graphicsAPI == API::Automatic ? 2 : 1;
    // Ends as soon as a device exists. For example, "Automatic" resolved to D3D12 without a usable
    // device goes round once more with Vulkan.
    for (int attempt = 0; attempt < attempts && choice.device == nullptr; attempt++) {
        if (attempt == 1) {
            if (choice.graphicsAPI == API::D3D12) {
                std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
                choice.graphicsAPI = API::Vulkan;
            } else if (choice.graphicsAPI == API::Vulkan) {
                std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
                choice.graphicsAPI = API::D3D12;
            }
            // No device exists at this point, so the first attempt's interface can go before the
            // factory makes the next one.
            choice.renderInterface.reset();
        }
        // Checked before the factory is called, so the factory is asked for D3D12 or Vulkan and
        // nothing else.
        if (choice.graphicsAPI != API::D3D12 && choice.graphicsAPI != API::Vulkan) {
            std::fprintf(stderr, choice.graphicsAPI == API::Metal
                                     ? "Metal is not supported on this platform. Please select a different "
                                       "Graphics API.\n"
                                     : "Unknown Graphics API specified in configuration.\n");
            choice.result = SetupResult::InvalidGraphicsAPI;
            return false;
        }
        choice.renderInterface = factory(choice.graphicsAPI);
        if (choice.renderInterface != nullptr) {
            choice.device = choice.renderInterface->createDevice(std::string());
        }
    }
    // These checks see the state the last attempt left: no interface at all is reported
    // differently from an interface that gave no device.
    if (choice.renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        choice.result = SetupResult::GraphicsAPIFailed;
        return false;
    }
    if (choice.device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        choice.result = SetupResult::GraphicsDeviceFailed;
        return false;
    }
    return true;
}

} // namespace

RenderDeviceChoice chooseRenderDevice(const UserConfiguration& config, const RenderInterfaceFactory& factory) {
    RenderDeviceChoice choice;
    if (!makeDevice(config, factory, choice)) {
        return choice;
    }
    printDeviceLines(choice.device->getDescription());

    const DeviceWorkaround workaround = findDeviceWorkaround(choice.graphicsAPI, config,
                                                             choice.device->getDescription(),
                                                             choice.device->getCapabilities());
    choice.usesHardwareResolve = workaround.usesHardwareResolve;
    if (!workaround.fallBackToVulkan) {
        return choice;
    }
    std::printf("Falling back to Vulkan due to device workaround.\n");
    std::fflush(stdout);
    // The device goes before the interface that created it, the same order in which the struct's
    // members are destroyed.
    choice.device.reset();
    choice.renderInterface.reset();
    choice.graphicsAPI = API::Vulkan;
    // A single try without `makeDevice`: Vulkan is already the fallback, so a failure here is
    // final.
    choice.renderInterface = factory(API::Vulkan);
    if (choice.renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        choice.result = SetupResult::GraphicsAPIFailed;
        return choice;
    }
    choice.device = choice.renderInterface->createDevice(std::string());
    if (choice.device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        choice.result = SetupResult::GraphicsDeviceFailed;
    }
    return choice;
}

} // namespace RO64
