// SHA-256 of whole buffers held in memory (FIPS 180-4), with a portable compression
// function and one that uses the x86 SHA extensions when the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Which compression function sha256_hex uses. Automatic picks the SHA extensions when
// the processor reports them and the portable code otherwise.
enum class Sha256Engine { automatic, portable, sha_extensions };

// True when this processor can run the SHA-extension path (SHA, SSE4.1 and SSSE3).
bool sha256_cpu_has_sha_extensions();

// The FIPS 180-4 compression function on the eight-word state and one 64-byte block.
void sha256_transform(uint32_t state[8], const uint8_t block[64]);

// The SHA-256 of the whole buffer as 64 lower-case hexadecimal digits. Asking for the
// SHA-extension engine on a processor without it falls back to the portable code.
std::string sha256_hex(std::span<const uint8_t> bytes, Sha256Engine engine = Sha256Engine::automatic);
