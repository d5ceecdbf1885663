/*
 * Checks base64_encode and base64_decode against the RFC 4648 vectors, over all byte values and
 * with malformed text. Both functions write into a buffer sized by the caller, end it with a zero
 * byte and return the count without that byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "template/filecodec/base64.h"

namespace {

struct Base64Vector {
    const char* plain;
    const char* encoded;
};

void PrintTo(const Base64Vector& v, std::ostream* os) { *os << "\"" << v.encoded << "\""; }

// RFC 4648, section 10.
const Base64Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

class Base64VectorTest : public ::testing::TestWithParam<Base64Vector> {};

TEST_P(Base64VectorTest, EncodesAndDecodesRfc4648Vector) {
    const std::string plain = GetParam().plain;
    const std::string encoded = GetParam().encoded;

    // Three bytes become four characters, rounded up, plus the terminator: 4 bytes need (4 + 2) /
    // 3 * 4 + 1 = 9.
    std::vector<char> out((plain.size() + 2) / 3 * 4 + 1, '#');
    const size_t written =
        base64_encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out.data());
    EXPECT_EQ(written, encoded.size());
    EXPECT_EQ(std::string(out.data()), encoded);

    // Exactly the buffer the callers allocate: length / 4 * 3 + 1.
    std::vector<unsigned char> decoded(encoded.size() / 4 * 3 + 1, '#');
    const size_t count = base64_decode(encoded.data(), encoded.size(), decoded.data());
    EXPECT_EQ(count, plain.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data()), count), plain);
    // The '#' fill makes a missing terminator visible.
    EXPECT_EQ(decoded[count], 0);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64VectorTest, ::testing::ValuesIn(kRfc4648));

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    std::vector<char> text((bytes.size() + 2) / 3 * 4 + 1);
    const size_t written = base64_encode(bytes.data(), bytes.size(), text.data());
    // 256 bytes make 86 groups, the last one padded, and 86 * 4 = 344.
    ASSERT_EQ(written, 344u);
    std::vector<unsigned char> back(written / 4 * 3 + 1);
    ASSERT_EQ(base64_decode(text.data(), written, back.data()), 256u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
}

TEST(Base64Test, DecodeRejectsBadLengthsAndCharactersOutsideTheAlphabet) {
    unsigned char out[16] = {};
    // The first two have lengths that are not multiples of 4. The others contain a space, a
    // newline, the URL-safe characters or a byte above 127, which is negative where char is
    // signed.
    const char* rejected[] = {"Zg=", "Zm9vY", "Zm 9", "Zm9v\nZm9v", "Zm-v", "Zm_v", "Zm9\x80"};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_decode(text, std::strlen(text), out), 0u);
    }
    // Decoding stops at the first "=".
    EXPECT_EQ(base64_decode("Zg==Zm9v", 8, out), 1u);
    // Only "Zg" was decoded; the valid group after the padding is ignored.
    EXPECT_EQ(out[0], 'f');
}

}  // namespace
