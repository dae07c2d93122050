#pragma once

// Test fixture: a Vulkan interface and device on the software driver, with every validation
// warning or error that the layers report collected and turned into a test failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_debug_messages.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_interface.h"

namespace rhi_test {

struct ValidationMessages {
    std::mutex mutex;
    std::vector<std::string> messages;

    static ValidationMessages& instance() {
        static ValidationMessages messages;
        return messages;
    }
    static void collect(rhi::VulkanDebugSeverity severity, bool validation, const char* message, void*) {
        if (severity == rhi::VulkanDebugSeverity::ERROR ||
            (validation && severity == rhi::VulkanDebugSeverity::WARNING)) {
            ValidationMessages& self = instance();
            std::lock_guard<std::mutex> lock(self.mutex);
            self.messages.emplace_back(message);
        }
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        result.swap(messages);
        return result;
    }
};

// GPU tests run on the software driver with the validation layer unless the environment
// chooses otherwise.
inline void useSoftwareDriverWithValidation() {
    setenv("VK_LOADER_DRIVERS_SELECT", "*lvp*", 0);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
}

class VulkanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        useSoftwareDriverWithValidation();
        rhi::setVulkanDebugMessageCallback(&ValidationMessages::collect, nullptr);
        renderInterface = rhi::createVulkanInterface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        vulkanDevice = static_cast<rhi::VulkanDevice*>(device.get());
    }

    void TearDown() override {
        if (vulkanDevice != nullptr && vulkanDevice->vk != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(vulkanDevice->vk);
        }
        releaseObjects();
        device.reset();
        renderInterface.reset();
        for (const std::string& message : ValidationMessages::instance().take()) {
            ADD_FAILURE() << "Vulkan validation: " << message;
        }
        rhi::setVulkanDebugMessageCallback(nullptr, nullptr);
    }

    // Objects a test keeps in members are released here, before the device goes.
    virtual void releaseObjects() {}

    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    rhi::VulkanDevice* vulkanDevice = nullptr;
};

} // namespace rhi_test
