// The VI output pass: the image the console's video interface would show, drawn into the
// swap-chain framebuffer with its aspect ratio kept and black around it, sampled with the
// user's filter and with the VI's gamma applied.
#pragma once

#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"
#include "ro64/common/math/vector_math.h"

namespace RO64 {

class ShaderLibrary;
class VIDescriptorSet;
struct Present;

class VIRenderer {
public:
    struct RenderParams {
        rhi::RenderDevice* device = nullptr;
        rhi::RenderCommandList* commandList = nullptr;  // open, with the framebuffer set
        rhi::RenderTexture* texture = nullptr;          // in the shader-read layout
        uint32_t windowWidth = 0;
        uint32_t windowHeight = 0;
        const ShaderLibrary* shaderLibrary = nullptr;
        float4 resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
        uint32_t downsampleDivisor = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        const Present* present = nullptr;
        bool removeBlackBorders = true;
    };

    VIRenderer();
    ~VIRenderer();
    VIRenderer(const VIRenderer&) = delete;
    VIRenderer& operator=(const VIRenderer&) = delete;

    void render(const RenderParams& params);

    // The set is kept while the filter's sampler stays the same.
    const VIDescriptorSet* getDescriptorSet() const { return descriptorSet.get(); }

private:
    std::unique_ptr<VIDescriptorSet> descriptorSet;
    const rhi::RenderSampler* descriptorSampler = nullptr;
};

} // namespace RO64
