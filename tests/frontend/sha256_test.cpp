/*
 * Checks the SHA-256 code against known digests and its engines against each other. One
 * parameterized suite runs the same tests for the portable, the processor-extension and the
 * automatic engine, skipping the extension one where the processor lacks it. A sweep over many
 * lengths then compares the two explicit engines directly, and a last test calls the block
 * transform by itself, without the padding done around it.
 */
#include "frontend/src/rom/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

struct KnownDigest {
    std::string message;
    const char* digest;
};

// Reference digests: the FIPS 180-4 examples and runs of 'a' around the padding
// boundaries (a final block holds at most 55 message bytes before the length field).
const std::vector<KnownDigest>& known_digests() {
    // Padding adds one marker byte and an 8-byte length, so 55 bytes fill one block exactly (55 +
    // 9 = 64) and 56 need a second; 119 and 120 do the same around two blocks. Being static, the
    // table with its million-byte message is built once for all engines.
    static const std::vector<KnownDigest> table = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return table;
}

class Sha256Engines : public ::testing::TestWithParam<Sha256Engine> {
protected:
    void SetUp() override {
        // Only the explicit request for the extensions is skipped; the automatic engine has to
        // work on any processor.
        if (GetParam() == Sha256Engine::sha_extensions && !sha256_cpu_has_sha_extensions())
            GTEST_SKIP() << "this processor has no SHA extensions";
    }
};

TEST_P(Sha256Engines, GivesTheStandardDigests) {
    for (const KnownDigest& known : known_digests()) {
        SCOPED_TRACE("message of " + std::to_string(known.message.size()) + " bytes");
        EXPECT_EQ(sha256_hex(bytes_of(known.message), GetParam()), known.digest);
    }
}

TEST_P(Sha256Engines, ReadsOnlyTheGivenBytesOfALargerBuffer) {
    // The whole blocks are hashed in place: a view into the middle of a buffer must
    // neither read before its start nor past its end.
    std::vector<uint8_t> buffer(300, 'x');
    // Fills indexes 7 to 71, which is one whole block and one byte more. Hashing any neighbouring
    // 'x' would change the digest, which is the table's value for 65 times 'a'.
    for (size_t i = 7; i < 7 + 65; ++i) buffer[i] = 'a';
    EXPECT_EQ(sha256_hex(std::span(buffer).subspan(7, 65), GetParam()),
              "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0");
}

INSTANTIATE_TEST_SUITE_P(, Sha256Engines,
                         ::testing::Values(Sha256Engine::portable, Sha256Engine::sha_extensions,
                                           Sha256Engine::automatic),
                         [](const auto& info) {
                             // These names end up in the test names and must be unique. A further
                             // engine needs its own case, as the default would name it "Automatic"
                             // a second time.
                             switch (info.param) {
                             case Sha256Engine::portable: return std::string("Portable");
                             case Sha256Engine::sha_extensions: return std::string("ShaExtensions");
                             default: return std::string("Automatic");
                             }
                         });

TEST(Sha256, BothEnginesAgreeOnEveryLengthAndOutputIsLowerCaseHex) {
    if (!sha256_cpu_has_sha_extensions()) GTEST_SKIP() << "this processor has no SHA extensions";
    // The fixed seed gives the same bytes on each run, so a length that fails can be tried again.
    std::mt19937 random(1234);
    std::vector<uint8_t> data(700);
    for (auto& b : data) b = uint8_t(random());
    // Takes every prefix from 0 to 700 bytes, so each possible remainder after whole blocks occurs
    // many times.
    for (size_t n = 0; n <= data.size(); ++n) {
        const std::span<const uint8_t> part(data.data(), n);
        const std::string portable = sha256_hex(part, Sha256Engine::portable);
        ASSERT_EQ(portable, sha256_hex(part, Sha256Engine::sha_extensions)) << "length " << n;
        ASSERT_EQ(portable.size(), 64u);
        ASSERT_EQ(portable.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Sha256, TransformIsTheCompressionFunction) {
    // One padded block of "abc" run through the transform from the initial state.
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The marker byte 0x80 follows the message, and the remaining bytes are zero from the
    // initializer.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // The length is stored in bits, big-endian, in the last eight bytes: 3 bytes are 24 bits,
    // which fit in the very last one.
    block[63] = 24;
    sha256_transform(state, block);
    // The digest of "abc" from the table as eight words. It matches only if the transform itself
    // adds the starting state to its result.
    const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                  0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state[i], expected[i]) << "word " << i;
}

} // namespace
