// Test helpers over SPIR-V words.
#include "spirv_test_support.h"

#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

namespace RO64::test {

std::vector<std::vector<uint32_t>> spirvInstructions(std::span<const uint32_t> words) {
    std::vector<std::vector<uint32_t>> instructions;
    // The SPIR-V header is five words long, so the first instruction starts at word 5, and a span
    // of five words or fewer gives an empty list without a failure.
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = spirvWordCount(words[i]);
        // A word count of zero would keep i in place forever, and a count past the end would read
        // outside the span. Either one fails the test, and the instructions gathered so far are
        // still returned.
        if (count == 0 || i + count > words.size()) {
            ADD_FAILURE() << "malformed instruction at word " << i;
            break;
        }
        instructions.emplace_back(words.begin() + i, words.begin() + i + count);
        i += count;
    }
    return instructions;
}

std::vector<std::vector<uint32_t>> instructionsOf(std::span<const uint32_t> words, spv::Op opcode) {
    std::vector<std::vector<uint32_t>> found;
    for (std::vector<uint32_t>& instruction : spirvInstructions(words)) {
        if (spirvOpcode(instruction[0]) == uint32_t(opcode)) {
            found.push_back(std::move(instruction));
        }
    }
    return found;
}

bool hasConstant(std::span<const uint32_t> words, uint32_t value) {
    for (const std::vector<uint32_t>& constant : instructionsOf(words, spv::Op::OpConstant)) {
        // An OpConstant holds its count and opcode, result type, result id and value, so a 64-bit
        // constant has five words and does not match. The type is not compared: 0x3F800000 also
        // finds the float 1.0.
        if (constant.size() == 4 && constant[3] == value) {
            return true;
        }
    }
    return false;
}

std::string validateSpirv(std::span<const uint32_t> words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string messages;
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        messages += message;
        messages += '\n';
    });
    if (!tools.Validate(words.data(), words.size())) {
        // Callers read an empty string as acceptance, so a refusal without messages still has to
        // return some text.
        return messages.empty() ? "invalid" : messages;
    }
    return {};
}

void parseModule(SpirvShader& shader, std::span<const uint32_t> words) {
    ASSERT_TRUE(shader.parse(words.data(), words.size() * sizeof(uint32_t)));
}

} // namespace RO64::test
