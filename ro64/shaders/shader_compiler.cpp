// The unavailable run-time shader compiler, and the check of a compiler operation's result.
#include "ro64/shaders/shader_compiler.h"

#include <cstring>
#include <stdexcept>

namespace RO64 {

std::optional<ShaderBlob> ShaderCompiler::compile(std::string_view, const std::wstring&, const std::wstring&,
                                                  rhi::RenderShaderFormat) {
    return std::nullopt;
}

std::optional<ShaderBlob> ShaderCompiler::link(const std::wstring&, const std::wstring&,
                                               const std::vector<const ShaderBlob*>&,
                                               const std::vector<std::wstring>&) {
    return std::nullopt;
}

void ShaderCompiler::checkResult(const ShaderOperationResult& result) {
    if (result.succeeded()) {
        return;
    }
    std::string text;
    if (!result.errorText(text)) {
        throw std::runtime_error("Failed to get shader compiler error");
    }
    // The compiler's buffer is text up to its terminating zero.
    text.resize(strnlen(text.data(), text.size()));
    throw std::runtime_error("Shader compilation error: " + text);
}

} // namespace RO64
