// Small zip archives written byte by byte, for what the zip tool cannot make: zstd entries
// and archives whose records lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TestZipEntry {
    std::string name;
    std::string data;         // the file's bytes before compression
    uint16_t method = 0;      // 0 stored, 8 deflate, 93 zstd; other numbers store the bytes as they are
    bool zip64 = false;       // sizes and offset in a ZIP64 extra field of the central record
    // Damage: values that the records state in place of the true ones.
    std::optional<uint64_t> statedCompressedSize = std::nullopt;
    std::optional<uint64_t> statedUncompressedSize = std::nullopt;
    std::optional<uint64_t> statedLocalHeaderOffset = std::nullopt;
    std::optional<uint16_t> zip64ExtraBytes = std::nullopt; // fewer bytes of the ZIP64 field than its values need
    std::optional<std::string> payload = std::nullopt;    // written as the compressed data
};

struct TestZipDamage {
    std::optional<uint64_t> directoryOffset = std::nullopt;
    std::optional<uint16_t> entryCount = std::nullopt;
};

// Compression with the libraries the reader uses: raw deflate, and one zstd frame.
std::string deflateRaw(const std::string& data);
std::string compressZstd(const std::string& data);

std::string makeTestZip(const std::vector<TestZipEntry>& entries, const TestZipDamage& damage = {});
