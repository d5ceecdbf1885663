/*
 * Checks the AES pack format from both sides: packs made by the writer are compared with the
 * expected layout and with openssl, and packs assembled here by hand are given to the readers. A
 * hand-made pack starts as an AesPackLayout, from which headerOf writes the 28 header bytes and
 * keyOf derives the key that buildRawPack encrypts the body with, so header and body agree. pkcs7
 * supplies valid padding, which some failure cases then spoil. Each test works in its own scratch
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "CodecTestUtil.h"
#include "support/TestUtil.h"
#include "template/filecodec/FileAES.h"
#include "template/filecodec/FileCodec.h"
#include "template/filecodec/PackFormat.h"
#include "template/filecodec/aes.h"

using namespace Orrin::Core;

namespace {

// The header fields that vary between packs. In the file they sit at byte 6 (direction), bytes 7
// to 22 (stored, the masked key), byte 23 (offset) and bytes 24 to 27 (version, little-endian).
struct AesPackLayout {
    uint8_t direction = 0;
    uint8_t offset = 1;
    uint8_t stored[16] = {};
    int32_t version = 2;
};

// The key the header describes, written out from the format's rule.
std::vector<uint8_t> keyOf(const AesPackLayout& layout) {
    const uint8_t t = static_cast<uint8_t>((PackFormat::kShiftFactor * layout.offset) % 256);
    std::vector<uint8_t> key(16);
    for (int i = 0; i < 16; ++i) {
        // Only the low bit of direction counts, and both ways wrap modulo 256. If t were 5, a
        // stored byte 3 would give 8 with the bit set and 254 with it clear.
        key[i] = static_cast<uint8_t>((layout.direction & 1) ? layout.stored[i] + t : layout.stored[i] - t);
    }
    return key;
}

std::string headerOf(const AesPackLayout& layout) {
    std::vector<uint8_t> header(28, 0);
    // Six bytes, so the literal's terminating zero is written as byte 5.
    std::memcpy(header.data(), "KyATA", 6);
    header[6] = layout.direction;
    std::memcpy(header.data() + 7, layout.stored, 16);
    header[23] = layout.offset;
    PackFormat::writeLE32(header.data() + 24, static_cast<uint32_t>(layout.version));
    return std::string(header.begin(), header.end());
}

// An AES pack whose body is the given padded plaintext blocks, encrypted under the header's key.
std::string buildRawPack(const AesPackLayout& layout, std::string paddedPlain) {
    AES_ctx ctx;
    const auto key = keyOf(layout);
    AES_init_ctx(&ctx, key.data());
    // ECB encrypts each block on its own, here in place. The text has to be a multiple of 16 long:
    // a shorter tail would be appended unencrypted.
    for (size_t i = 0; i + 16 <= paddedPlain.size(); i += 16) {
        AES_ECB_encrypt(&ctx, reinterpret_cast<uint8_t*>(paddedPlain.data() + i));
    }
    return headerOf(layout) + paddedPlain;
}

// Fills up to the next multiple of 16 with bytes that hold the padding's length. At least one is
// added: 19 characters get 13 bytes of 0x0D, 16 get a whole block of 0x10.
std::string pkcs7(const std::string& text) {
    const size_t p = 16 - text.size() % 16;
    return text + std::string(p, static_cast<char>(p));
}

AesPackLayout sampleLayout(uint8_t direction, uint8_t offset) {
    AesPackLayout layout;
    layout.direction = direction;
    layout.offset = offset;
    for (int i = 0; i < 16; ++i) {
        // Sixteen fixed, distinct bytes: 3, 20, 37 and so on up to 241, then 258 wrapped to 2.
        layout.stored[i] = static_cast<uint8_t>(17 * i + 3);
    }
    return layout;
}

class AesPackTest : public ::testing::Test {
protected:
    std::string write(const std::string& bytes, const std::string& name = "aes.pack") {
        const std::string path = dir.file(name);
        EXPECT_TRUE(kytest::writeText(path, bytes));
        return path;
    }
    kytest::TempDir dir;
};

TEST_F(AesPackTest, RoundTripsAndIsFoundByTheProbe) {
    // Includes both sides of a block's end, where the padding goes from one byte (15) to a full
    // block (16).
    for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        const std::string content = kytest::patternBytes(size, static_cast<uint32_t>(size + 5));
        ASSERT_TRUE(kytest::writeText(dir.file("src.json"), content));
        const std::string out = dir.file("out.aes");
        FileCodec writer(FileCodecVersionAES);
        ASSERT_TRUE(writer.createPack(dir.path(), "src.json", out));
        // Header plus padded body: 0 and 15 bytes of text both give 44, 16 give 60.
        EXPECT_EQ(std::filesystem::file_size(out), 28 + (size / 16 + 1) * 16);
        const auto pack = kytest::readBytes(out);
        EXPECT_EQ(std::memcmp(pack.data(), "KyATA", 6), 0);
        EXPECT_LE(pack[6], 1);
        // An offset of 0 would make the mask 0 and leave the key itself in the header.
        EXPECT_NE(pack[23], 0);
        EXPECT_EQ(PackFormat::readLE32(pack.data() + 24), 2u);

        ASSERT_EQ(FileCodec::getFileCodecVersion(out), FileCodecVersionAES);
        FileCodec reader(FileCodecVersionAES);
        ASSERT_TRUE(reader.decodePack(out));
        EXPECT_EQ(reader.mLength, size);
        EXPECT_TRUE(reader.mText == content);
    }
}

TEST_F(AesPackTest, BodyIsOpensslAes128EcbUnderTheDerivedKey) {
    KY_REQUIRE_TOOLS("openssl");
    const std::string content = "{\"layers\":[1,2,3]}";
    ASSERT_TRUE(kytest::writeText(dir.file("src.json"), content));
    FileAES writer;
    ASSERT_TRUE(writer.createPack(dir.path(), "src.json", dir.file("out.aes")));
    const auto pack = kytest::readBytes(dir.file("out.aes"));
    AesPackLayout layout;
    layout.direction = pack[6];
    layout.offset = pack[23];
    std::memcpy(layout.stored, pack.data() + 7, 16);
    // The key comes from the written header alone, so the comparison below fails if either the
    // masking or the cipher departs from the rule. openssl pads by PKCS#7 too, so the 18 bytes of
    // source become 32 on both sides.
    const std::string keyHex = kytest::toHex(keyOf(layout));
    std::string expected;
    ASSERT_EQ(kytest::runCommand(
                  "openssl enc -aes-128-ecb -K " + keyHex + " -nosalt -in '" + dir.file("src.json") + "'", &expected),
              0);
    EXPECT_EQ(kytest::toHex(pack.data() + 28, pack.size() - 28),
              kytest::toHex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
}

TEST_F(AesPackTest, DirectionFlagSelectsTheKeyMask) {
    const std::string content = "direction test text";
    // 0xfe has a clear low bit and 0xff a set one, so they must read like 0 and 1.
    for (uint8_t direction : {uint8_t(0), uint8_t(1), uint8_t(0xfe), uint8_t(0xff)}) {
        for (uint8_t offset : {uint8_t(1), uint8_t(128), uint8_t(255)}) {
            SCOPED_TRACE(testing::Message() << int(direction) << "/" << int(offset));
            const auto layout = sampleLayout(direction, offset);
            const std::string path = write(buildRawPack(layout, pkcs7(content)));
            std::string text;
            uint64_t length = 0;
            FileAES reader;
            ASSERT_TRUE(reader.decodePack(path, text, length));
            EXPECT_EQ(text, content);
            EXPECT_EQ(length, content.size());
        }
    }
}

TEST_F(AesPackTest, VersionWordIsIgnoredAndFileCountSignDoesNotMatter) {
    for (int32_t version : {2, 0, 7, -1}) {
        for (uint8_t firstStored : {uint8_t(0x01), uint8_t(0x00)}) {
            SCOPED_TRACE(testing::Message() << version << "/" << int(firstStored));
            auto layout = sampleLayout(1, 9);
            layout.version = version;
            // Header bytes 8 to 11 (stored key bytes 1 to 4) read as the scrambled pack's file count:
            // positive with 0x01 in byte 11 cleared, negative with its top bit set.
            layout.stored[4] = firstStored ? 0x01 : 0x80;
            // Built after the changes to the layout, so that header and key both follow the
            // altered stored byte.
            const std::string path = write(buildRawPack(layout, pkcs7("{\"v\":1}")));
            ASSERT_EQ(FileCodec::getFileCodecVersion(path), FileCodecVersionAES);
            FileCodec codec(FileCodecVersionAES);
            ASSERT_TRUE(codec.decodePack(path));
            EXPECT_EQ(codec.mText, "{\"v\":1}");
        }
    }
}

TEST_F(AesPackTest, SameSourceTwiceGivesDifferentPacksWithTheSameText) {
    ASSERT_TRUE(kytest::writeText(dir.file("src.json"), "same text"));
    // One writer makes both packs. Under ECB the same text and key give the same body, so a
    // difference has to come from new header values, and each pack must still be readable from its
    // own header.
    FileAES writer;
    ASSERT_TRUE(writer.createPack(dir.path(), "src.json", dir.file("1.aes")));
    ASSERT_TRUE(writer.createPack(dir.path(), "src.json", dir.file("2.aes")));
    EXPECT_NE(kytest::readBytes(dir.file("1.aes")), kytest::readBytes(dir.file("2.aes")));
    for (const char* name : {"1.aes", "2.aes"}) {
        FileAES reader;
        std::string text;
        uint64_t length = 0;
        ASSERT_TRUE(reader.decodePack(dir.file(name), text, length));
        EXPECT_EQ(text, "same text");
    }
}

TEST_F(AesPackTest, WriterFailsOnMissingSourceAndWritesNothing) {
    FileAES writer;
    EXPECT_FALSE(writer.createPack(dir.path(), "missing.json", dir.file("out.aes")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.aes")));
}

// Hostile AES packs fail cleanly, through the AES reader and through the probe.
TEST_F(AesPackTest, HostilePacksFailCleanly) {
    const auto layout = sampleLayout(0, 77);
    // 19 characters and 13 padding bytes make two blocks, 60 bytes with the header.
    const std::string good = buildRawPack(layout, pkcs7("0123456789abcdefXYZ"));
    // The last decrypted byte is 0xFF: no valid padding length.
    std::string badPadding = pkcs7("0123456789abcdefXYZ");
    badPadding.back() = static_cast<char>(0xff);
    std::string disagreeing = pkcs7("0123456789abcdefXYZ");
    // The last byte still says 13, but one of the 13 bytes it covers is no longer 0x0D.
    disagreeing[disagreeing.size() - 2] = 'q';
    std::string zeroPad = pkcs7("0123456789abcdefXYZ");
    zeroPad.back() = 0;
    // Each row departs from a good pack in one respect, so a refusal can be put down to it. Having
    // no body at all is an error too, since even an empty text has one padding block.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"last_byte_0xff", buildRawPack(layout, badPadding)},
        {"padding_bytes_disagree", buildRawPack(layout, disagreeing)},
        {"padding_zero", buildRawPack(layout, zeroPad)},
        {"header_only", good.substr(0, 28)},
        {"shorter_than_header", good.substr(0, 20)},
        {"partial_block", good.substr(0, good.size() - 3)},
        {"wrong_magic", "KyATB" + good.substr(5)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = write(bytes);
        FileAES reader;
        // Preset values show that a failed read leaves the caller's text and length alone.
        std::string text = "untouched";
        uint64_t length = 42;
        EXPECT_FALSE(reader.decodePack(path, text, length));
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(length, 42u);
        EXPECT_FALSE(FileAES::validatePack(path));

        FileCodec direct(FileCodecVersionAES);
        EXPECT_FALSE(direct.decodePack(path));
        EXPECT_TRUE(direct.mText.empty());

        // Through the probe: never reported as a successful read.
        FileCodec probed(FileCodec::getFileCodecVersion(path));
        // Rows that keep the magic must not be taken for plain text; with the magic altered the
        // probe's answer is left open.
        if (std::string(name) != "wrong_magic") {
            EXPECT_NE(probed.mVersion, FileCodecVersionPlain);
            EXPECT_FALSE(probed.decodePack(path));
            EXPECT_TRUE(probed.mText.empty());
        }
    }
    FileAES reader;
    std::string text;
    uint64_t length = 0;
    EXPECT_FALSE(reader.decodePack(dir.file("missing.aes"), text, length));
}

TEST_F(AesPackTest, TamperedCiphertextNeverReadsBeyondTheBuffer) {
    // Whatever a flipped last byte decrypts to, the reader either fails or returns a bounded text.
    ASSERT_TRUE(kytest::writeText(dir.file("src.json"), kytest::patternBytes(100, 4)));
    FileAES writer;
    ASSERT_TRUE(writer.createPack(dir.path(), "src.json", dir.file("out.aes")));
    auto pack = kytest::readBytes(dir.file("out.aes"));
    // In ECB the last ciphertext byte affects only the last decrypted block, here 4 bytes of text
    // and 12 of padding. Eighteen values from 0 to 255 are tried; one may happen to decrypt to
    // valid padding, so both outcomes are accepted.
    for (int value = 0; value < 256; value += 15) {
        pack.back() = static_cast<uint8_t>(value);
        const std::string path = write(std::string(pack.begin(), pack.end()), "tampered.aes");
        FileCodec codec(FileCodec::getFileCodecVersion(path));
        if (codec.decodePack(path)) {
            EXPECT_LE(codec.mLength, pack.size());
        } else {
            EXPECT_TRUE(codec.mText.empty());
        }
    }
}

}  // namespace
