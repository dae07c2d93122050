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

// Environment variables set for a while: what was there before comes back on restore (or at
// the end of the scope), so that tests leave the process environment as they found it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { restore(); }

    // overwrite false keeps a value that is already there.
    void set(const char* name, const char* value, bool overwrite = true) {
        const char* before = std::getenv(name);
        saved.push_back({name, before != nullptr, before != nullptr ? before : ""});
        setenv(name, value, overwrite ? 1 : 0);
    }

    void restore() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->present) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
        saved.clear();
    }

private:
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved;
};

// GPU tests run on the software driver with the validation layer unless the environment
// chooses otherwise.
inline void useSoftwareDriverWithValidation(ScopedEnvironment& environment) {
    environment.set("VK_LOADER_DRIVERS_SELECT", "*lvp*", false);
    environment.set("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", false);
}

class VulkanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        useSoftwareDriverWithValidation(environment);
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
        environment.restore();
    }

    // Objects a test keeps in members are released here, before the device goes.
    virtual void releaseObjects() {}

    ScopedEnvironment environment;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    rhi::VulkanDevice* vulkanDevice = nullptr;
};

} // namespace rhi_test
