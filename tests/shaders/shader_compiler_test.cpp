// The run-time shader compiler: unavailable on Linux, and the check of an operation's result.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ro64/shaders/shader_compiler.h"

namespace RO64 {
namespace {

// Stands in for a backend's operation result, so that checkResult can be led down each of its
// paths without a compiler.
class FakeResult : public ShaderOperationResult {
public:
    FakeResult(bool success, bool hasText, std::string text)
        : success(success), hasText(hasText), text(std::move(text)) {}
    bool succeeded() const override { return success; }
    // The text is written to out in either case; only the return value tells the caller whether it
    // counts.
    bool errorText(std::string& out) const override {
        out = text;
        return hasText;
    }

private:
    bool success;
    bool hasText;
    std::string text;
};

// Turns the outcome into a string so that each case is one comparison. An exception of another
// type is not caught and fails the test.
std::string checkMessage(const ShaderOperationResult& result) {
    try {
        ShaderCompiler::checkResult(result);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

TEST(ShaderCompilerTest, CheckResultMessages) {
    EXPECT_EQ(checkMessage(FakeResult(true, false, "")), "no exception");
    // The explicit length keeps the NUL inside the string: 24 characters of message, the NUL and 4
    // of junk make 29.
    EXPECT_EQ(checkMessage(FakeResult(false, true, std::string("line 3: unexpected token\0junk", 29))),
              "Shader compilation error: line 3: unexpected token");
    EXPECT_EQ(checkMessage(FakeResult(false, false, "")), "Failed to get shader compiler error");
}

TEST(ShaderCompilerTest, UnavailableCompilerGivesNoBlobAndSaysNothing) {
    // Capturing starts before the constructor, so a message printed while the compiler is being
    // set up would count too.
    testing::internal::CaptureStderr();
    ShaderCompiler compiler;
    EXPECT_FALSE(compiler.available());
    EXPECT_FALSE(compiler.compile("float4 main() : SV_Target { return 0; }", L"PSMain", L"lib_6_3",
                                  rhi::RenderShaderFormat::DXIL));
    const ShaderBlob library = {1, 2, 3};
    EXPECT_FALSE(compiler.link(L"PSMain", L"ps_6_3", {&library}, {L"RasterPSLibrary"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace RO64
