/*
 * Passes test data to the program's own sha256_hex; the string form goes through the pointer form.
 */
#include "test_sha256.h"

#include "frontend/src/rom/sha256.h"

std::string test_sha256_hex(const std::uint8_t* data, std::size_t size) {
    return sha256_hex(std::span<const std::uint8_t>(data, size));
}

std::string test_sha256_hex(const std::string& bytes) {
    return test_sha256_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
