#pragma once

// The shader cache's builder for real devices: it makes the ubershader and parses the
// specialization modules at set-up, and specialized raster shaders on the cache's threads.

#include <memory>

#include "ro64/shaders/shader_builder.h"
#include "ro64/shaders/ubershader.h"

namespace RO64 {

class RasterShaderBuilder final : public ShaderBuilder {
public:
    // Waits for the ubershader's builders before it goes.
    ~RasterShaderBuilder() override;

    void setup(const ShaderCacheSetup& setup, SpirvShaderSlots& slots) override;
    Ubershader* ubershader() override { return current.get(); }
    std::unique_ptr<RasterShader> build(const RasterShaderRequest& request) override;

private:
    std::unique_ptr<Ubershader> current;
};

} // namespace RO64
