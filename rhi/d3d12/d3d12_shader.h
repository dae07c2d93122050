#pragma once

// A shader of the Direct3D 12 backend: its bytecode, kept until pipelines are made from it.

#include <cstdint>
#include <string>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Shader : RenderShader {
    std::vector<uint8_t> bytecode;
    std::string entryPointName;
    RenderShaderFormat format;

    D3D12Shader(const void* data, uint64_t size, const char* entryPoint, RenderShaderFormat shaderFormat)
        : bytecode(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
          entryPointName(entryPoint != nullptr ? entryPoint : ""), format(shaderFormat) {}

    void setName(const std::string&) override {}

    D3D12_SHADER_BYTECODE nativeBytecode() const { return {bytecode.data(), bytecode.size()}; }
};

} // namespace rhi
