// A small SHA-256 for the tests, standing in for the program's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string test_sha256_hex(const std::uint8_t* data, std::size_t size);
std::string test_sha256_hex(const std::string& bytes);
