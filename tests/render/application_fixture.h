// An application over test guest memory on lavapipe with the validation layer, for the set-up,
// teardown and present-path tests. A validation message fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ro64/render/application.h"
#include "tests/render/present_fixtures.h"
#include "tests/rhi/vulkan_test_device.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"
#include "tests/support/test_rdram.h"

namespace render_test {

// Each test gets a host made of fixture members: 14 VI registers, an interrupt word and test
// RDRAM, which `bindings` reaches by pointer. SetUp fills the bindings and switches the
// configuration file off, makeApplication builds an application from them, and showPicture changes
// what it scans out. The test calls setup() itself. Applications are local to the test body, so
// they are gone before TearDown collects the validation messages, and messages from their
// destruction count too.
class ApplicationTest : public ::testing::Test {
protected:
    static constexpr uint32_t FramebufferAddress = 0x100000;

    void SetUp() override {
        rhi_test::useSoftwareDriverWithValidation(environment);
        rhi::setVulkanDebugMessageCallback(&rhi_test::ValidationMessages::collect, nullptr);
        for (uint32_t i = 0; i < 14; i++) {
            bindings.viRegisters[i] = &viRegisters[i];
        }
        bindings.rdram = rdram.base();
        // 512 << 20 is 536,870,912 bytes, or 512 MiB; the cast to size_t comes before the shift.
        bindings.rdramSize = size_t(512) << 20;
        bindings.miInterrupt = &miInterrupt;
        bindings.checkInterrupts = [this] { interruptChecks++; };
        configuration.useAppDataPath = false;
        configuration.useConfigurationFile = false;
    }

    void TearDown() override {
        // The messages are taken before the callback is removed, and each one becomes a failure of
        // its own.
        for (const std::string& message : rhi_test::ValidationMessages::instance().take()) {
            ADD_FAILURE() << "Vulkan validation: " << message;
        }
        rhi::setVulkanDebugMessageCallback(nullptr, nullptr);
        environment.restore();
    }

    // The VI registers as the demo sets them for a picture at `address`.
    void showPicture(uint32_t address = FramebufferAddress) {
        const RO64::VIRegisterSnapshot vi = ntsc320(address);
        static_assert(sizeof(vi) == sizeof(viRegisters));
        // The copy relies on the snapshot's fields lying in the same order as the 14 registers;
        // the assertion checks only the size, 56 bytes.
        std::memcpy(viRegisters, &vi, sizeof(vi));
    }

    // Seams that present into an offscreen swap chain of the given size, kept in `offscreen`.
    RO64::Application::Seams offscreenSeams(uint32_t width, uint32_t height) {
        RO64::Application::Seams seams;
        seams.swapChainFactory = [this, width, height](rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                                       const rhi::RenderSwapChainDesc& desc) {
            auto chain = std::make_unique<rhi_test::OffscreenSwapChain>(device, queue, desc, width, height);
            // The application owns the chain. `offscreen` only observes it and must not be used
            // once that application is destroyed.
            offscreen = chain.get();
            return std::unique_ptr<rhi::RenderSwapChain>(std::move(chain));
        };
        return seams;
    }

    std::unique_ptr<RO64::Application> makeApplication(RO64::Application::Seams seams = {}) {
        // Forgets the chain of an earlier application, so a test that builds several never sees a
        // stale pointer.
        offscreen = nullptr;
        return std::make_unique<RO64::Application>(bindings, configuration, std::move(seams));
    }

    rhi_test::ScopedEnvironment environment;
    test_support::TestRdram rdram;
    uint32_t viRegisters[14] = {};
    uint32_t miInterrupt = 0;
    int interruptChecks = 0;
    RO64::Application::HostBindings bindings;
    RO64::Application::AppConfiguration configuration;
    rhi_test::OffscreenSwapChain* offscreen = nullptr;
};

} // namespace render_test
