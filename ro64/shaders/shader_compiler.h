#pragma once

// The run-time shader compiler of the Direct3D 12 path: compiles the specialized raster shader's
// text to a library and links it with the ubershader's. That compiler has no Linux form, and the
// Vulkan path never compiles at run time (it specializes SPIR-V instead), so here the compiler
// is always unavailable: compile and link give no blob.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhi/render_interface.h"

namespace RO64 {

// A compiled or linked shader.
using ShaderBlob = std::vector<uint8_t>;

// The outcome of one compile or link, as the compiler reports it.
class ShaderOperationResult {
public:
    virtual ~ShaderOperationResult() = default;
    virtual bool succeeded() const = 0;
    // The compiler's error text; false when it cannot be fetched.
    virtual bool errorText(std::string& text) const = 0;
};

class ShaderCompiler {
public:
    // Leaves the compiler unavailable, without a message: there is none to load on Linux.
    ShaderCompiler() = default;

    bool available() const { return false; }

    // Compiles HLSL text for a target profile ("lib_6_3"); no blob when the compiler is unavailable.
    // Throws std::runtime_error "Shader compilation error: ..." when the text does not compile.
    std::optional<ShaderBlob> compile(std::string_view text, const std::wstring& entryName,
                                      const std::wstring& targetProfile, rhi::RenderShaderFormat format);

    // Links libraries to a vertex or pixel shader ("vs_6_3", "ps_6_3"); no blob when unavailable.
    std::optional<ShaderBlob> link(const std::wstring& entryName, const std::wstring& targetProfile,
                                   const std::vector<const ShaderBlob*>& libraries,
                                   const std::vector<std::wstring>& libraryNames);

    // Throws std::runtime_error when the operation failed: "Shader compilation error: " and the
    // compiler's text, or "Failed to get shader compiler error" when the text cannot be had.
    static void checkResult(const ShaderOperationResult& result);
};

} // namespace RO64
