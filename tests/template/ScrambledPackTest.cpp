/*
 * Tests the scrambled pack format from both sides. storedByte and buildPack form a reference
 * writer: a 16-byte header in clear, then a 60-byte entry and the body, both shifted byte by byte,
 * so the body starts at byte 76. Packs from the reference go to Decoder and FileCodec, and
 * Encoder's output is compared with what the reference gives for the same parameters. The
 * remaining tests cover damaged packs and packs whose tail looks like AES data, which must still
 * be treated as scrambled packs.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "CodecTestUtil.h"
#include "support/TestUtil.h"
#include "template/filecodec/Decoder.h"
#include "template/filecodec/Encoder.h"
#include "template/filecodec/FileAES.h"
#include "template/filecodec/FileCodec.h"
#include "template/filecodec/PackFormat.h"
#include "template/filecodec/aes.h"

using namespace Orrin::Core;

namespace {

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The scramble rule written out per byte, independently of the codec's own helper.
uint8_t storedByte(uint8_t plain, size_t index, bool entry, uint8_t parity, uint8_t modulusByte, uint8_t offset) {
    // The size of the shift is the same for the whole pack; what changes from byte to byte is its
    // direction.
    const uint8_t s = static_cast<uint8_t>((PackFormat::kShiftFactor * offset) % 256);
    // A modulus byte of 0 or above 127 is not used as a divisor, which also keeps zero out of the
    // remainder. The index itself then serves as r, so byte 0 is the one place where r is 0.
    const bool modulusUsable = modulusByte >= 1 && modulusByte <= 127;
    const size_t r = modulusUsable ? index % modulusByte : index;
    bool raised = false;
    // With parity bit 0 clear, both parts are lowered throughout. With it set, entry and body go
    // opposite ways: for modulus 5, body bytes 0, 5, 10 are raised and the others lowered, while
    // entry bytes 0, 5, 10 are lowered and the others raised.
    if (parity & 1) {
        raised = entry ? r != 0 : r == 0;
    }
    // The cast wraps modulo 256, so a plain 0 lowered by 3 is stored as 253 and adding 3 brings it
    // back.
    return static_cast<uint8_t>(raised ? plain + s : plain - s);
}

// The defaults describe a valid pack whose entry and body bytes are all lowered, as parity is 0.
// Tests change single fields to reach a branch of the rule or to make the pack contradict itself.
struct PackLayout {
    uint8_t parity = 0;
    uint8_t modulus = 1;
    uint8_t offset = 1;
    int32_t count = 1;
    std::string name = "data.json";
    int64_t sizeField = -1;  // -1: the body's length
};

// Builds a scrambled pack from plain parts.
std::string buildPack(const PackLayout& layout, const std::string& body) {
    // The header stays unscrambled because a reader needs the modulus, parity and offset from it
    // before it can undo the shift.
    std::vector<uint8_t> header(16, 0);
    // Six bytes take the five letters and their terminating zero; the modulus follows directly at
    // byte 6.
    std::memcpy(header.data(), "KyATA", 6);
    header[6] = layout.modulus;
    PackFormat::writeLE32(header.data() + 8, static_cast<uint32_t>(layout.count));
    header[12] = layout.parity;
    header[13] = layout.offset;
    std::vector<uint8_t> entry(60, 0);
    // A name of fifty bytes or more fills its field without a terminating zero. Bytes 50 and 51
    // stay zero, and the size follows at 52.
    std::memcpy(entry.data(), layout.name.data(), std::min<size_t>(layout.name.size(), 50));
    PackFormat::writeLE32(entry.data() + 52,
                          static_cast<uint32_t>(layout.sizeField < 0 ? body.size() : layout.sizeField));
    std::string pack = bytesOf(header);
    // The index starts from 0 for the entry and again for the body, so the pattern does not depend
    // on the position in the file.
    for (size_t k = 0; k < entry.size(); ++k) {
        pack += static_cast<char>(storedByte(entry[k], k, true, layout.parity, layout.modulus, layout.offset));
    }
    for (size_t j = 0; j < body.size(); ++j) {
        pack += static_cast<char>(
            storedByte(static_cast<uint8_t>(body[j]), j, false, layout.parity, layout.modulus, layout.offset));
    }
    return pack;
}

class ScrambledPackTest : public ::testing::Test {
protected:
    // The path is the same for each call, so a pack written in a loop takes the place of the one
    // before it.
    std::string writePack(const std::string& pack) {
        const std::string path = dir.file("pack.bin");
        EXPECT_TRUE(kytest::writeText(path, pack));
        return path;
    }
    kytest::TempDir dir;
};

TEST(PackFormatTest, ShiftNeverVanishesAndWriterModulusStaysInRange) {
    static_assert(PackFormat::kShiftFactor > 0 && PackFormat::kModulusDivisor > 1);
    // A shift of 0 would store the text unchanged. Offset 128 is the telling case: times an even
    // factor it is 0 modulo 256, so the loop passes just for an odd factor. Offset 0 gives no
    // shift by definition and is left out.
    for (int o = 1; o < 256; ++o) {
        EXPECT_NE(PackFormat::shiftFor(static_cast<uint8_t>(o)), 0) << o;
    }
}

TEST_F(ScrambledPackTest, RoundTripsThroughWriterAndReader) {
    // The sizes cover an empty body, a single byte, the lengths around the 60-byte entry and a
    // body of one MiB.
    for (size_t size : {size_t(0), size_t(1), size_t(59), size_t(60), size_t(61), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        const std::string content = kytest::patternBytes(size, static_cast<uint32_t>(size + 11));
        ASSERT_TRUE(kytest::writeText(dir.file("source.json"), content));
        FileCodec writer(FileCodecVersionPack);
        const std::string out = dir.file("packed.bin");
        ASSERT_TRUE(writer.createPack(dir.path(), "source.json", out));
        EXPECT_EQ(std::filesystem::file_size(out), 76 + size);
        EXPECT_TRUE(Decoder::validatePack(out));
        ASSERT_EQ(FileCodec::getFileCodecVersion(out), FileCodecVersionPack);

        FileCodec reader(FileCodecVersionPack);
        ASSERT_TRUE(reader.decodePack(out));
        EXPECT_EQ(reader.mLength, size);
        EXPECT_TRUE(reader.mText == content);
        EXPECT_EQ(reader.mText.c_str()[reader.mText.size()], '\0');
    }
}

TEST_F(ScrambledPackTest, WriterFollowsTheFormat) {
    const std::string content = kytest::patternBytes(300, 5);
    ASSERT_TRUE(kytest::writeText(dir.file("a.json"), content));
    const std::string out = dir.file("a.pack");
    Encoder encoder;
    ASSERT_TRUE(encoder.createPack(dir.path(), "a.json", out));
    const auto pack = kytest::readBytes(out);
    ASSERT_EQ(pack.size(), 76u + content.size());
    EXPECT_EQ(std::memcmp(pack.data(), "KyATA", 6), 0);
    EXPECT_EQ(PackFormat::readLE32(pack.data() + 8), 1u);
    // The writer picks these three values itself, so the test takes them from the header, checks
    // their ranges and uses them to rebuild the rest.
    const uint8_t parity = pack[12];
    const uint8_t offset = pack[13];
    const uint8_t modulus = pack[6];
    EXPECT_LE(parity, 1);
    EXPECT_GE(offset, 1);
    EXPECT_LE(offset, 127);
    const uint8_t s = PackFormat::shiftFor(offset);
    // The shift is read as a signed byte before the remainder is taken. A shift of 200 becomes
    // -56, whose remainder is not positive, so the modulus falls back to 1.
    int expectedModulus = static_cast<int8_t>(s) % PackFormat::kModulusDivisor;
    EXPECT_EQ(modulus, expectedModulus <= 0 ? 1 : expectedModulus);

    // Re-scramble the expected plain parts with the reference rule and compare byte for byte.
    PackLayout layout;
    layout.parity = parity;
    layout.modulus = modulus;
    layout.offset = offset;
    layout.name = "a.json";
    const std::string expected = buildPack(layout, content);
    ASSERT_EQ(expected.size(), pack.size());
    // Starts after the header, since its parameters were copied from this very pack.
    for (size_t i = 16; i < pack.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(expected[i]), pack[i]) << "byte " << i;
    }
}

// The name becomes part of the gtest test name, so it may hold letters, digits and underscores but
// no spaces or dashes.
struct RuleCase {
    const char* name;
    uint8_t parity;
    uint8_t modulus;
};

void PrintTo(const RuleCase& v, std::ostream* os) { *os << "\"" << v.name << "\""; }

// WithParamInterface adds the parameter without a second ::testing::Test base, so the fixture's
// writePack and folder can be reused.
class ScrambleRuleTest : public ScrambledPackTest, public ::testing::WithParamInterface<RuleCase> {};

// Packs built with the reference rule read back to their plain text, for every branch of the rule.
TEST_P(ScrambleRuleTest, ReaderInvertsTheRule) {
    const RuleCase& c = GetParam();
    const std::string body = kytest::patternBytes(257, 9);
    // 200 lies above the 127 the writer stays within; the reader has to accept it all the same.
    for (uint8_t offset : {uint8_t(1), uint8_t(77), uint8_t(127), uint8_t(200)}) {
        SCOPED_TRACE(static_cast<int>(offset));
        PackLayout layout;
        layout.parity = c.parity;
        layout.modulus = c.modulus;
        layout.offset = offset;
        const std::string path = writePack(buildPack(layout, body));
        // Both outputs start with leftover values, so a decoder that adds to them or leaves them
        // alone is caught.
        std::string text = "old";
        uint64_t length = 99;
        Decoder decoder;
        ASSERT_TRUE(decoder.decodePack(path, text, length));
        EXPECT_EQ(length, body.size());
        EXPECT_TRUE(text == body);
    }
}

// Parity 2 has bit 0 clear and must act like 0. Modulus 1 makes r zero for each index, 127 is the
// largest usable value and raises body bytes 0, 127 and 254 of the 257, and 0, 128 and 255 fall
// outside the range.
INSTANTIATE_TEST_SUITE_P(Rules, ScrambleRuleTest,
                         ::testing::Values(RuleCase{"parity_clear", 0, 5}, RuleCase{"parity_clear_bit1", 2, 5},
                                           RuleCase{"parity_set_m1", 1, 1}, RuleCase{"parity_set_m3", 1, 3},
                                           RuleCase{"parity_set_m127", 1, 127}, RuleCase{"parity_set_m0", 1, 0},
                                           RuleCase{"parity_set_m128", 1, 128}, RuleCase{"parity_set_m255", 1, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrambledPackTest, StoredBytesFollowTheDocumentedSenses) {
    // Parity set, modulus byte 0: entry byte 0 is lowered and the rest raised; body byte 0 raised, rest
    // lowered. A body of zeros shows the sense directly.
    PackLayout layout;
    layout.parity = 1;
    layout.modulus = 0;
    layout.offset = 3;
    const uint8_t s = PackFormat::shiftFor(3);
    // No reader or writer runs here: this pins buildPack itself, which the other tests rely on.
    // Bytes 16 and 17 are the "d" and "a" of the default name data.json.
    const std::string pack = buildPack(layout, std::string(4, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(pack[76]), s);
    EXPECT_EQ(static_cast<uint8_t>(pack[77]), static_cast<uint8_t>(-s));
    EXPECT_EQ(static_cast<uint8_t>(pack[16]), static_cast<uint8_t>('d' - s));
    EXPECT_EQ(static_cast<uint8_t>(pack[17]), static_cast<uint8_t>('a' + s));
}

TEST_F(ScrambledPackTest, CountAboveOneReadsTheFirstEntry) {
    PackLayout layout;
    // The header claims three entries but one is written. The reader has to take what follows the
    // first entry as its body.
    layout.count = 3;
    layout.parity = 1;
    layout.modulus = 4;
    layout.offset = 9;
    const std::string path = writePack(buildPack(layout, "{\"a\":1}"));
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    ASSERT_EQ(codec.mVersion, FileCodecVersionPack);
    ASSERT_TRUE(codec.decodePack(path));
    EXPECT_EQ(codec.mText, "{\"a\":1}");
}

TEST_F(ScrambledPackTest, BytesAfterTheDeclaredBodyStayScrambled) {
    PackLayout layout;
    layout.offset = 5;
    // The entry declares 4 of the 7 body bytes.
    layout.sizeField = 4;
    const std::string pack = buildPack(layout, "abcdEFG");
    const std::string path = writePack(pack);
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    ASSERT_TRUE(codec.decodePack(path));
    EXPECT_EQ(codec.mLength, 4u);
    ASSERT_EQ(codec.mText.size(), 7u);
    EXPECT_EQ(codec.mText.substr(0, 4), "abcd");
    // The file's bytes from 76 + 4 = 80 on appear in mText as stored, so users of mText must stop
    // at mLength.
    EXPECT_EQ(codec.mText.substr(4), pack.substr(80));
}

TEST_F(ScrambledPackTest, EmptySourceGivesHeaderOnlyPack) {
    ASSERT_TRUE(kytest::writeText(dir.file("empty.json"), ""));
    const std::string out = dir.file("empty.pack");
    FileCodec writer(FileCodecVersionPack);
    ASSERT_TRUE(writer.createPack(dir.path(), "empty.json", out));
    EXPECT_EQ(std::filesystem::file_size(out), 76u);
    FileCodec reader(FileCodec::getFileCodecVersion(out));
    ASSERT_TRUE(reader.decodePack(out));
    EXPECT_TRUE(reader.mText.empty());
    EXPECT_EQ(reader.mLength, 0u);
    // Decoding an empty body succeeds, but unpack reports failure and creates no file.
    EXPECT_FALSE(reader.unpack(dir.file("never.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.json")));
}

TEST_F(ScrambledPackTest, PacksWrittenInOneSecondShareTheirShiftParameters) {
    ASSERT_TRUE(kytest::writeText(dir.file("a.json"), "abc"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        Encoder first;
        Encoder second;
        ASSERT_TRUE(first.createPack(dir.path(), "a.json", dir.file("1.pack")));
        ASSERT_TRUE(second.createPack(dir.path(), "a.json", dir.file("2.pack")));
        // An unchanged clock reading proves that both packs were written within one second;
        // otherwise the pair is made again, up to three times.
        if (std::time(nullptr) != before) {
            continue;  // a second ticked over between the two
        }
        const auto a = kytest::readBytes(dir.file("1.pack"));
        const auto b = kytest::readBytes(dir.file("2.pack"));
        EXPECT_EQ(a, b);
        return;
    }
}

TEST_F(ScrambledPackTest, LongNamesAreCutToFiftyBytes) {
    const std::string name(60, 'n');
    ASSERT_TRUE(kytest::writeText(dir.file(name), "{}"));
    Encoder::PackFileEntry entry;
    ASSERT_TRUE(Encoder::createEntry(dir.path(), name, entry));
    // The length is given explicitly because the cut name fills the fifty bytes and leaves no room
    // there for a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name), 50), name.substr(0, 50));
    EXPECT_EQ(entry.size, 2u);

    const std::string out = dir.file("long.pack");
    Encoder encoder;
    ASSERT_TRUE(encoder.createPack(dir.path(), name, out));
    // Cutting the stored name does no harm to reading, as the body is found by its position and
    // not by name.
    FileCodec reader(FileCodec::getFileCodecVersion(out));
    ASSERT_TRUE(reader.decodePack(out));
    EXPECT_EQ(reader.mText, "{}");
}

TEST_F(ScrambledPackTest, WriterFailsWithoutARegularSourceAndWritesNothing) {
    std::filesystem::create_directory(dir.file("sub"));
    const std::string out = dir.file("out.pack");
    Encoder encoder;
    EXPECT_FALSE(encoder.createPack(dir.path(), "missing.json", out));
    // A folder exists under this name but is not a regular file, so it must fail just as the
    // missing name does.
    EXPECT_FALSE(encoder.createPack(dir.path(), "sub", out));
    EXPECT_FALSE(encoder.createPack(dir.file("nofolder"), "a.json", out));
    EXPECT_FALSE(std::filesystem::exists(out));
    Encoder::PackFileEntry entry;
    EXPECT_FALSE(Encoder::createEntry(dir.path(), "missing.json", entry));
}

TEST_F(ScrambledPackTest, DecoderUnpackWritesTheDecodedBody) {
    PackLayout layout;
    layout.offset = 40;
    layout.parity = 1;
    layout.modulus = 2;
    const std::string path = writePack(buildPack(layout, "hello pack"));
    Decoder decoder;
    // This form of decodePack keeps the body inside the decoder, and unpack then writes it out, so
    // the order matters.
    ASSERT_TRUE(decoder.decodePack(path));
    ASSERT_TRUE(decoder.unpack(dir.file("out.txt")));
    EXPECT_EQ(bytesOf(kytest::readBytes(dir.file("out.txt"))), "hello pack");
}

// Hostile and truncated packs: clean failures, text and length untouched.
TEST_F(ScrambledPackTest, HostilePacksFailCleanly) {
    PackLayout huge;
    huge.sizeField = 0x7fffffff;
    PackLayout noCount;
    noCount.count = 0;
    PackLayout negativeCount;
    negativeCount.count = -5;
    // The whole pack is 76 + 10 = 86 bytes. The cuts below leave 4 bytes of the entry, none of it,
    // all but its last byte, and a body one byte short.
    const std::string full = buildPack(PackLayout{}, "0123456789");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"size_field_0x7fffffff_with_10_body_bytes", buildPack(huge, "0123456789")},
        {"twenty_byte_file", full.substr(0, 20)},
        {"header_only", full.substr(0, 16)},
        {"entry_cut_short", full.substr(0, 75)},
        {"body_cut_short", full.substr(0, full.size() - 1)},
        {"count_zero", buildPack(noCount, "0123456789")},
        {"count_negative", buildPack(negativeCount, "0123456789")},
        {"wrong_magic", "KyATB" + full.substr(5)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = writePack(bytes);
        std::string text = "untouched";
        uint64_t length = 42;
        Decoder decoder;
        EXPECT_FALSE(decoder.decodePack(path, text, length));
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(length, 42u);

        // FileCodec behaves differently from Decoder on failure: it clears its old text and
        // length, where Decoder leaves the caller's variables as they were.
        FileCodec codec(FileCodecVersionPack);
        codec.mText = "stale";
        codec.mLength = 5;
        EXPECT_FALSE(codec.decodePack(path));
        EXPECT_TRUE(codec.mText.empty());
        EXPECT_EQ(codec.mLength, 0u);
    }
    Decoder decoder;
    std::string text;
    uint64_t length = 0;
    EXPECT_FALSE(decoder.decodePack(dir.file("missing.pack"), text, length));
    // A folder in place of a file must fail too.
    EXPECT_FALSE(decoder.decodePack(dir.path(), text, length));
}

// A 16-byte block that the AES reader, keyed from the first 28 bytes of the file as an AES pack
// header, decrypts to a whole block of valid padding: the worst case of a scrambled pack whose last
// block happens to pass the AES padding test.
std::string aesPaddingBlock(const std::string& file) {
    const auto* h = reinterpret_cast<const uint8_t*>(file.data());
    const uint8_t t = PackFormat::shiftFor(h[PackFormat::kAesOffset]);
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) {
        // The key bytes are stored shifted. With the direction bit set they are restored by adding
        // the shift, otherwise by subtracting it.
        const uint8_t stored = h[PackFormat::kAesKey + i];
        key[i] = static_cast<uint8_t>((h[PackFormat::kAesDirection] & 1) ? stored + t : stored - t);
    }
    // Sixteen bytes of value 16 are a full block of PKCS#7 padding. Encrypting them in place gives
    // a block that decrypts to exactly this.
    std::string block(16, '\x10');
    AES_ctx ctx;
    AES_init_ctx(&ctx, key);
    AES_ECB_encrypt(&ctx, reinterpret_cast<uint8_t*>(block.data()));
    return block;
}

// Bytes after the body (which must still read) or a pack cut short at a block boundary must never
// reach the AES reader, even when the last block passes its padding test; a damaged pack fails.
TEST_F(ScrambledPackTest, ExtendedOrCutPacksAreNeverReadAsAes) {
    const std::string body = "{\"duration\":150,\"fps\":25}";
    for (uint8_t parity : {uint8_t(0), uint8_t(1)}) {
        for (uint8_t offset : {uint8_t(1), uint8_t(64), uint8_t(127)}) {
            SCOPED_TRACE(testing::Message() << int(parity) << "/" << int(offset));
            PackLayout layout;
            layout.parity = parity;
            layout.offset = offset;
            layout.modulus = 5;
            std::string extended = buildPack(layout, body);
            // Fill to whole AES blocks after the 28-byte header, then a block of valid AES padding.
            extended += std::string((16 - (extended.size() - 28 + 16) % 16) % 16, 'x');
            // The key comes from the first 28 bytes, so the pack's start must be final by now. It
            // is 76 + 25 = 101 bytes, 73 of them past the AES header; 7 fill bytes make that 80
            // and this block 96.
            extended += aesPaddingBlock(extended);
            ASSERT_EQ((extended.size() - 28) % 16, 0u);
            const std::string path = writePack(extended);
            FileCodec codec(FileCodec::getFileCodecVersion(path));
            EXPECT_EQ(codec.mVersion, FileCodecVersionPack);
            ASSERT_TRUE(codec.decodePack(path));
            EXPECT_EQ(codec.mText.substr(0, codec.mLength), body);
            EXPECT_FALSE(FileAES::validatePack(path));
            std::string text;
            uint64_t length = 0;
            // Even when the AES reader is called directly, without version detection, it must
            // refuse the pack.
            EXPECT_FALSE(FileAES().decodePack(path, text, length));

            // The same pack claiming more body than it holds, cut at a block boundary.
            layout.sizeField = static_cast<int64_t>(body.size()) + 64;
            // The entry now claims 25 + 64 = 89 body bytes, but 25 + 7 + 16 = 48 follow it. The
            // size field lies at file bytes 68 to 71, outside the 28 that the key is taken from.
            std::string cut = buildPack(layout, body);
            cut += std::string((16 - (cut.size() - 28 + 16) % 16) % 16, 'x');
            cut += aesPaddingBlock(cut);
            const std::string cutPath = writePack(cut);
            FileCodec damaged(FileCodec::getFileCodecVersion(cutPath));
            // Detection must still name the scrambled format, so that decoding fails there and the
            // file is not passed on to the AES reader.
            EXPECT_EQ(damaged.mVersion, FileCodecVersionPack);
            EXPECT_FALSE(damaged.decodePack(cutPath));
            EXPECT_TRUE(damaged.mText.empty());
        }
    }
}

}  // namespace
