/*
 * Checks the MD5 class against published digests and against itself. The vector test compares the
 * hex string and the raw 16 bytes; the other two pass a message through several init calls, which
 * add to the running state and do not restart it, and expect the digest of the joined text.
 */
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "template/filecodec/md5.h"

namespace {

struct Md5Vector {
    const char* text;
    const char* digest;
};

void PrintTo(const Md5Vector& v, std::ostream* os) { *os << "\"" << v.digest << "\""; }

// The test suite of RFC 1321, appendix A.5.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5VectorTest : public ::testing::TestWithParam<Md5Vector> {};

TEST_P(Md5VectorTest, MatchesRfc1321) {
    MD5 md5(GetParam().text);
    EXPECT_EQ(md5.toStr(), GetParam().digest);
    EXPECT_EQ(kytest::toHex(md5.getDigest(), 16), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5VectorTest, ::testing::ValuesIn(kRfc1321));

TEST(Md5Test, FeedingInPiecesAcrossBlockBoundariesGivesTheSameDigest) {
    const std::string text = kytest::patternBytes(1000, 3);
    const std::string whole = MD5(text).toStr();
    // MD5 pads to 64-byte blocks with one marker byte and an 8-byte length, so a 55-byte tail
    // still fits one block and 56 needs a second. 63 to 65 straddle the block size.
    for (size_t chunk : {1u, 55u, 56u, 63u, 64u, 65u, 333u}) {
        SCOPED_TRACE(chunk);
        MD5 md5;
        for (size_t i = 0; i < text.size(); i += chunk) {
            // The last piece is shorter: at 333 the fourth call gets 1000 - 999 = 1 byte.
            md5.init(text.data() + i, std::min(chunk, text.size() - i));
        }
        EXPECT_EQ(md5.toStr(), whole);
    }
}

TEST(Md5Test, DigestIsStableAndFeedingAfterItContinuesTheMessage) {
    MD5 md5("message ");
    const std::string first = md5.toStr();
    EXPECT_EQ(md5.toStr(), first);
    md5.init("digest", 6);
    EXPECT_EQ(md5.toStr(), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
