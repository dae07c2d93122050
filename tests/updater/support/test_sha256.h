// SHA-256 for the updater tests: the program's own, over bytes or a byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string test_sha256_hex(const std::uint8_t* data, std::size_t size);
std::string test_sha256_hex(const std::string& bytes);
