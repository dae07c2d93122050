#include "frontend/src/rom/sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KESTRUNE_SHA256_X86 1
#endif

namespace {

constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline uint32_t small_sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline uint32_t small_sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
// Ch in its form with one operation fewer.
inline uint32_t choose(uint32_t e, uint32_t f, uint32_t g) { return g ^ (e & (f ^ g)); }

// One round. The eight working variables rotate their roles from round to round instead
// of being moved: the caller names them in the round's order, so that the compiler keeps
// all of them in registers and moves nothing. Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)),
// and this round's a ^ b is the next round's b ^ c, kept in bc.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                            \
    do {                                                                     \
        const uint32_t t1_ = h + big_sigma1(e) + choose(e, f, g) + (k) + (w); \
        const uint32_t ab_ = a ^ b;                                          \
        d += t1_;                                                            \
        h = t1_ + big_sigma0(a) + (b ^ (ab_ & bc));                          \
        bc = ab_;                                                            \
    } while (0)

// Eight rounds from round i on; j (0 or 8) is where their message words start in the ring
// of sixteen, as a constant, so that every index into the ring is one.
#define SHA256_EIGHT_ROUNDS(i, j, W)                                                \
    do {                                                                            \
        SHA256_ROUND(a, b, c, d, e, f, g, h, round_constants[(i) + 0], W((j) + 0)); \
        SHA256_ROUND(h, a, b, c, d, e, f, g, round_constants[(i) + 1], W((j) + 1)); \
        SHA256_ROUND(g, h, a, b, c, d, e, f, round_constants[(i) + 2], W((j) + 2)); \
        SHA256_ROUND(f, g, h, a, b, c, d, e, round_constants[(i) + 3], W((j) + 3)); \
        SHA256_ROUND(e, f, g, h, a, b, c, d, round_constants[(i) + 4], W((j) + 4)); \
        SHA256_ROUND(d, e, f, g, h, a, b, c, round_constants[(i) + 5], W((j) + 5)); \
        SHA256_ROUND(c, d, e, f, g, h, a, b, round_constants[(i) + 6], W((j) + 6)); \
        SHA256_ROUND(b, c, d, e, f, g, h, a, round_constants[(i) + 7], W((j) + 7)); \
    } while (0)

// The message schedule in a ring of sixteen words: rounds 0 to 15 read the block's words,
// every later round makes its word from the ring as it goes (n is the ring position).
#define SHA256_LOADED(n) (w[n])
#define SHA256_SCHEDULED(n) \
    (w[n] += small_sigma1(w[((n) + 14) & 15]) + w[((n) + 9) & 15] + small_sigma0(w[((n) + 1) & 15]))

// Built twice on x86: the same code with BMI2, whose rotate neither overwrites its source
// nor touches the flags, and without; the loader picks the one the processor can run.
#ifdef KESTRUNE_SHA256_X86
__attribute__((target_clones("bmi2", "default")))
#endif
void portable_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        uint32_t bc = b ^ c;
        SHA256_EIGHT_ROUNDS(0, 0, SHA256_LOADED);
        SHA256_EIGHT_ROUNDS(8, 8, SHA256_LOADED);
        for (int i = 16; i < 64; i += 16) {
            SHA256_EIGHT_ROUNDS(i, 0, SHA256_SCHEDULED);
            SHA256_EIGHT_ROUNDS(i + 8, 8, SHA256_SCHEDULED);
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

#undef SHA256_SCHEDULED
#undef SHA256_LOADED
#undef SHA256_EIGHT_ROUNDS
#undef SHA256_ROUND

#ifdef KESTRUNE_SHA256_X86

// Four rounds with message words msg (already holding w[i..i+3] + k[i..i+3] folded in below).
#define SHA256_FOUR_ROUNDS(msg_with_k)                                   \
    do {                                                                 \
        __m128i m_ = (msg_with_k);                                       \
        state1 = _mm_sha256rnds2_epu32(state1, state0, m_);              \
        m_ = _mm_shuffle_epi32(m_, 0x0E);                                \
        state0 = _mm_sha256rnds2_epu32(state0, state1, m_);              \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3")))
void sha_extension_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    // The instructions want the state as ABEF and CDGH.
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));   // A B C D
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])); // E F G H
    tmp = _mm_shuffle_epi32(tmp, 0xB1);          // C D A B -> as dwords: B A D C
    state1 = _mm_shuffle_epi32(state1, 0x1B);    // H G F E
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);   // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);        // CDGH

    const __m128i* k = reinterpret_cast<const __m128i*>(round_constants);

    for (; blocks != 0; --blocks, data += 64) {
        const __m128i save0 = state0;
        const __m128i save1 = state1;

        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0)), byte_swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byte_swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byte_swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byte_swap);

        SHA256_FOUR_ROUNDS(_mm_add_epi32(m0, _mm_loadu_si128(k + 0)));
        SHA256_FOUR_ROUNDS(_mm_add_epi32(m1, _mm_loadu_si128(k + 1)));
        SHA256_FOUR_ROUNDS(_mm_add_epi32(m2, _mm_loadu_si128(k + 2)));
        SHA256_FOUR_ROUNDS(_mm_add_epi32(m3, _mm_loadu_si128(k + 3)));

        // Rounds 16..63: each group of four computes the next four schedule words from
        // the previous sixteen, then runs four rounds with them.
        for (int group = 4; group < 16; ++group) {
            __m128i next = _mm_sha256msg1_epu32(m0, m1);
            next = _mm_add_epi32(next, _mm_alignr_epi8(m3, m2, 4));
            next = _mm_sha256msg2_epu32(next, m3);
            m0 = m1; m1 = m2; m2 = m3; m3 = next;
            SHA256_FOUR_ROUNDS(_mm_add_epi32(m3, _mm_loadu_si128(k + group)));
        }

        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }

    // Back from ABEF/CDGH to A..H.
    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

#undef SHA256_FOUR_ROUNDS

bool detect_sha_extensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

#endif

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);

BlockFunction block_function(Sha256Engine engine) {
#ifdef KESTRUNE_SHA256_X86
    if (engine != Sha256Engine::portable && sha256_cpu_has_sha_extensions()) return sha_extension_blocks;
#else
    (void)engine;
#endif
    return portable_blocks;
}

} // namespace

bool sha256_cpu_has_sha_extensions() {
#ifdef KESTRUNE_SHA256_X86
    static const bool present = detect_sha_extensions();
    return present;
#else
    return false;
#endif
}

void sha256_transform(uint32_t state[8], const uint8_t block[64]) {
    block_function(Sha256Engine::automatic)(state, block, 1);
}

std::string sha256_hex(std::span<const uint8_t> bytes, Sha256Engine engine) {
    const BlockFunction blocks = block_function(engine);

    uint32_t state[8];
    std::memcpy(state, initial_state, sizeof state);

    // Whole blocks straight from the caller's buffer.
    const size_t whole = bytes.size() / 64;
    if (whole != 0) blocks(state, bytes.data(), whole);

    // The rest, the 0x80 marker and the bit length fill one or two final blocks.
    const size_t rest = bytes.size() - whole * 64;
    uint8_t tail[128] = {};
    if (rest != 0) std::memcpy(tail, bytes.data() + whole * 64, rest);
    tail[rest] = 0x80;
    const size_t tail_size = rest < 56 ? 64 : 128;
    const uint64_t bit_length = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bit_length >> (8 * i));
    blocks(state, tail, tail_size / 64);

    static const char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) hex[i * 8 + j] = digits[(state[i] >> (28 - 4 * j)) & 0xF];
    return hex;
}
