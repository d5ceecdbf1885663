/*
 * Checks the AES-128 routines against published vectors and against each other: single blocks in
 * ECB, whole buffers in CBC and CTR, and the padded ECB helpers that allocate their own output.
 * Inputs are written as hex, turned into bytes, processed in place through an AES_ctx and compared
 * as hex again, so a failure prints readable text. The context carries state: CBC and CTR calls
 * move its Iv on, so a test that reverses an operation has to set the iv again first. The padded
 * helpers take the raw key instead of a context.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "CodecTestUtil.h"
#include "support/TestUtil.h"
#include "template/filecodec/aes.h"

using kytest::fromHex;
using kytest::toHex;

namespace {

// Releases the padded helpers' results with free rather than delete. unique_ptr skips the deleter
// for a null pointer, so a failed result can be held and tested like any other.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// NIST SP 800-38A, appendix F: the common AES-128 key and four plaintext blocks.
const std::string kSpKey = "2b7e151628aed2a6abf7158809cf4f3c";
// The literals join into 128 hex digits, which is 64 bytes or four blocks of 16. The chaining
// tests rely on there being more than one block.
const std::string kSpPlain =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

// The hex must be lower case, because results are compared as text with the output of toHex. The
// name becomes part of the test name, so it may hold only letters, digits and underscores and must
// be unique.
struct BlockVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendices B and C.1, and the four blocks of SP 800-38A F.1.1 (ECB-AES128).
void PrintTo(const BlockVector& v, std::ostream* os) { *os << "\"" << v.name << "\""; }

const BlockVector kBlockVectors[] = {
    {"fips197_B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"fips197_C1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"sp800_38a_ecb_1", "2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"sp800_38a_ecb_2", "2b7e151628aed2a6abf7158809cf4f3c", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "f5d3d58503b9699de785895a96fdbaaf"},
    {"sp800_38a_ecb_3", "2b7e151628aed2a6abf7158809cf4f3c", "30c81c46a35ce411e5fbc1191a0a52ef",
     "43b1cd7f598ece23881b00e3ed030688"},
    {"sp800_38a_ecb_4", "2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710",
     "7b0c785e27e8ad3f8223207104725dd4"},
};

class AesBlockTest : public ::testing::TestWithParam<BlockVector> {};

// Decrypts the same buffer it has just encrypted, so one run covers both directions and the
// in-place use. ECB needs no iv, so the plain AES_init_ctx is enough.
TEST_P(AesBlockTest, EncryptsAndDecryptsPublishedVector) {
    const BlockVector& v = GetParam();
    AES_ctx ctx;
    // The key vector is a temporary that dies at the end of this statement; the later calls work
    // only because the context holds the expanded key and not a pointer to it.
    AES_init_ctx(&ctx, fromHex(v.key).data());
    auto block = fromHex(v.plain);
    AES_ECB_encrypt(&ctx, block.data());
    EXPECT_EQ(toHex(block), v.cipher);
    AES_ECB_decrypt(&ctx, block.data());
    EXPECT_EQ(toHex(block), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, AesBlockTest, ::testing::ValuesIn(kBlockVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AesTest, KeyExpansionLastRoundKeyMatchesFips197) {
    // FIPS-197 appendix A.1: w[40..43] for the key 2b7e1516...
    AES_ctx ctx;
    AES_init_ctx(&ctx, fromHex(kSpKey).data());
    // AES-128 has 11 round keys of 16 bytes, so the last one starts at 10 * 16 = 160. Each word is
    // built from earlier ones, so a mistake further up the schedule would normally show here too.
    EXPECT_EQ(toHex(ctx.RoundKey + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST(AesTest, CbcMatchesSp80038a) {
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::string cipher =
        "7649abac8119b246cee98e9b12e9197d"
        "5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7";
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, fromHex(kSpKey).data(), iv.data());
    auto buffer = fromHex(kSpPlain);
    AES_CBC_encrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(toHex(buffer), cipher);
    // The context's iv is now the last ciphertext block.
    EXPECT_EQ(toHex(ctx.Iv, 16), cipher.substr(96));

    // Encryption has moved the iv on. Without this reset the first block would decrypt wrongly,
    // while the other three, which depend only on the ciphertext before them, would still come out
    // right.
    AES_ctx_set_iv(&ctx, iv.data());
    AES_CBC_decrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(toHex(buffer), kSpPlain);
    // By now the buffer holds plaintext again, so the context must have kept its own copy of the
    // last ciphertext block.
    EXPECT_EQ(toHex(ctx.Iv, 16), cipher.substr(96));
}

TEST(AesTest, CbcCallsContinueTheChain) {
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    AES_ctx whole;
    AES_ctx split;
    AES_init_ctx_iv(&whole, fromHex(kSpKey).data(), iv.data());
    AES_init_ctx_iv(&split, fromHex(kSpKey).data(), iv.data());
    auto a = fromHex(kSpPlain);
    auto b = a;
    AES_CBC_encrypt_buffer(&whole, a.data(), a.size());
    AES_CBC_encrypt_buffer(&split, b.data(), 16);
    // Starts from the iv left by the first call, which is the ciphertext of block one. Going back
    // to the original iv would make the results differ from byte 16 on.
    AES_CBC_encrypt_buffer(&split, b.data() + 16, 48);
    EXPECT_EQ(a, b);
}

TEST(AesTest, CbcLeavesTrailingPartialBlockAlone) {
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, fromHex(kSpKey).data(), iv.data());
    // 20 bytes: only the first block is processed, the last 4 are neither read past nor changed.
    auto buffer = std::make_unique<uint8_t[]>(20);
    // The allocation is exactly 20 bytes, so a routine that rounded the length up to 32 would run
    // past its end, where a memory checker can see it.
    std::fill_n(buffer.get(), 20, 0xab);
    AES_CBC_encrypt_buffer(&ctx, buffer.get(), 20);
    for (int i = 16; i < 20; ++i) {
        EXPECT_EQ(buffer[i], 0xab);
    }
    AES_ctx_set_iv(&ctx, iv.data());
    // 20 / 16 gives one whole block, so 16 bytes are restored by decryption and the last 4 still
    // hold their first value; the loop expects 0xab in both parts.
    AES_CBC_decrypt_buffer(&ctx, buffer.get(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(buffer[i], 0xab);
    }
}

TEST(AesTest, CtrMatchesSp80038aAndIsItsOwnInverse) {
    const auto counter = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, fromHex(kSpKey).data(), counter.data());
    auto buffer = fromHex(kSpPlain);
    AES_CTR_xcrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(toHex(buffer),
              "874d6191b620e3261bef6864990db6ce"
              "9806f66b7970fdff8617187bb9fffdff"
              "5ae4df3edbd5d35e5b4f09020db03eab"
              "1e031dda2fbe03d1792170a0f3009cee");
    // CTR XORs a keystream made from the counter into the data, so the same call undoes itself,
    // but only when it starts from the same counter value.
    AES_ctx_set_iv(&ctx, counter.data());
    AES_CTR_xcrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(toHex(buffer), kSpPlain);
}

TEST(AesTest, CtrCounterCarriesAcrossAllBytesAndPartialBlocksDiscardKeystream) {
    // Counter ff..ff wraps to 00..00 for the second block.
    const auto counter = fromHex("ffffffffffffffffffffffffffffffff");
    const auto zero = fromHex("00000000000000000000000000000000");
    const auto key = fromHex(kSpKey);
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, key.data(), counter.data());
    std::vector<uint8_t> stream(32, 0);
    // XORing into zeros leaves the bare keystream in the buffer, ready to compare with counter
    // blocks encrypted through ECB.
    AES_CTR_xcrypt_buffer(&ctx, stream.data(), stream.size());
    AES_ctx ecb;
    AES_init_ctx(&ecb, key.data());
    auto first = counter;
    auto second = zero;
    AES_ECB_encrypt(&ecb, first.data());
    AES_ECB_encrypt(&ecb, second.data());
    EXPECT_EQ(toHex(stream.data(), 16), toHex(first));
    EXPECT_EQ(toHex(stream.data() + 16, 16), toHex(second));
    // The blocks used ff..ff and then 00..00, so the counter left for the next call is 00..01.
    EXPECT_EQ(toHex(ctx.Iv, 16), "00000000000000000000000000000001");

    // Two calls of 5 bytes each: the second starts a fresh keystream block (counter 00..01).
    AES_ctx_set_iv(&ctx, zero.data());
    std::vector<uint8_t> parts(10, 0);
    AES_CTR_xcrypt_buffer(&ctx, parts.data(), 5);
    // The 11 keystream bytes left over from the first call are dropped. Splitting a message
    // anywhere but at a multiple of 16 therefore gives other output than a single call would.
    AES_CTR_xcrypt_buffer(&ctx, parts.data() + 5, 5);
    auto one = fromHex("00000000000000000000000000000001");
    AES_ECB_encrypt(&ecb, one.data());
    EXPECT_EQ(toHex(parts.data(), 5), toHex(second.data(), 5));
    EXPECT_EQ(toHex(parts.data() + 5, 5), toHex(one.data(), 5));
}

TEST(AesTest, PaddedBufferSizesAndRoundTrip) {
    const auto key = fromHex(kSpKey);
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        SCOPED_TRACE(length);
        const std::string data = kytest::patternBytes(length, static_cast<uint32_t>(length));
        size_t cipherSize = 0;
        Buffer cipher(AES_ECB_PKCS5Padding_Encrypt(reinterpret_cast<const uint8_t*>(data.data()), length, key.data(),
                                                   &cipherSize));
        ASSERT_TRUE(cipher);
        // Padding adds 1 to 16 bytes, so input of whole blocks grows by a full block: 0 gives 16,
        // 15 gives 16, 16 gives 32 and 1000 gives 1008.
        EXPECT_EQ(cipherSize, (length / 16 + 1) * 16);
        // An odd starting value shows that the call really writes the length, also when that
        // length is 0.
        size_t plainSize = 12345;
        Buffer plain(AES_ECB_PKCS5Padding_Decrypt_Ex(cipher.get(), cipherSize, key.data(), &plainSize));
        ASSERT_TRUE(plain);
        EXPECT_EQ(plainSize, length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.get()), plainSize), data);
        // The padding is zeroed, so the plaintext also reads as a zero-terminated string.
        for (size_t i = length; i < cipherSize; ++i) {
            EXPECT_EQ(plain.get()[i], 0);
        }
        Buffer plainNoLength(AES_ECB_PKCS5Padding_Decrypt(cipher.get(), cipherSize, key.data()));
        ASSERT_TRUE(plainNoLength);
        // Comparing all of cipherSize, not just the data, also requires this variant to zero the
        // padding.
        EXPECT_EQ(std::memcmp(plainNoLength.get(), plain.get(), cipherSize), 0);
    }
}

// The buffer form must agree byte for byte with the openssl command-line tool.
TEST(AesTest, PaddedBufferMatchesOpenssl) {
    KY_REQUIRE_TOOLS("openssl");
    kytest::TempDir dir;
    const auto key = fromHex(kSpKey);
    for (size_t length : {0u, 15u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(length);
        const std::string data = kytest::patternBytes(length, 7);
        const std::string in = dir.file("plain.bin");
        ASSERT_TRUE(kytest::writeText(in, data));
        std::string expected;
        // -K passes the key itself instead of deriving one from a password, and -nosalt keeps a
        // salt header out of the output, so the bytes can be compared directly.
        ASSERT_EQ(kytest::runCommand("openssl enc -aes-128-ecb -K " + kSpKey + " -nosalt -in '" + in + "'", &expected),
                  0);
        size_t cipherSize = 0;
        Buffer cipher(AES_ECB_PKCS5Padding_Encrypt(reinterpret_cast<const uint8_t*>(data.data()), length, key.data(),
                                                   &cipherSize));
        ASSERT_TRUE(cipher);
        EXPECT_EQ(toHex(cipher.get(), cipherSize),
                  toHex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
    }
}

TEST(AesTest, PaddedDecryptRejectsMalformedInput) {
    const auto key = fromHex(kSpKey);
    AES_ctx ctx;
    AES_init_ctx(&ctx, key.data());
    // 77 marks the length as untouched. It is checked after all the rejected calls, so a failing
    // call must leave the output length alone.
    size_t outLength = 77;

    // Length 0 and lengths that are not whole blocks.
    uint8_t scratch[33] = {};
    EXPECT_EQ(AES_ECB_PKCS5Padding_Decrypt_Ex(scratch, 0, key.data(), &outLength), nullptr);
    EXPECT_EQ(AES_ECB_PKCS5Padding_Decrypt_Ex(scratch, 15, key.data(), &outLength), nullptr);
    EXPECT_EQ(AES_ECB_PKCS5Padding_Decrypt_Ex(scratch, 33, key.data(), &outLength), nullptr);

    // Blocks whose decrypted last byte is 0, 17 or 0xFF, or whose padding bytes disagree.
    const char* badPlain[] = {"00000000000000000000000000000000", "00000000000000000000000000000011",
                              "000000000000000000000000000000ff", "00000000000000000000000000000303"};
    for (const char* hex : badPlain) {
        SCOPED_TRACE(hex);
        auto block = fromHex(hex);
        AES_ECB_encrypt(&ctx, block.data());
        // The last byte must be 1 to 16 and that many trailing bytes must equal it. The block
        // ending in 0303 claims three padding bytes, but the third from the end is 00.
        EXPECT_EQ(AES_ECB_PKCS5Padding_Decrypt_Ex(block.data(), 16, key.data(), &outLength), nullptr);
    }
    EXPECT_EQ(outLength, 77u);

    // A full block of 16s is valid and gives length 0.
    auto full = fromHex("10101010101010101010101010101010");
    AES_ECB_encrypt(&ctx, full.data());
    Buffer plain(AES_ECB_PKCS5Padding_Decrypt_Ex(full.data(), 16, key.data(), &outLength));
    ASSERT_TRUE(plain);
    EXPECT_EQ(outLength, 0u);
}

}  // namespace
