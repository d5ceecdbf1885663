/*
 * Runs FileCodec over small files in a temporary folder, from probing a file's version to writing
 * its text back out. The usual path is getFileCodecVersion on the file, a codec built with that
 * version, decodePack to fill mText and mLength, then unpack to write that text elsewhere. The
 * order matters because unpack works from what the last decode left in the codec. Failed decodes
 * are expected to leave the text empty, so old content cannot pass for a result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CodecTestUtil.h"
#include "support/TestUtil.h"
#include "template/filecodec/FileCodec.h"
#include "template/filecodec/PackFormat.h"

namespace {

class FileCodecTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests do not share this member.
    kytest::TempDir dir;
};

TEST_F(FileCodecTest, PlainFileIsReadWhole) {
    const std::string json = "{\"version\":\"1.0.0\",\"w\":720}";
    const std::string path = dir.file("config.json");
    ASSERT_TRUE(kytest::writeText(path, json));
    ASSERT_EQ(FileCodec::getFileCodecVersion(path), FileCodecVersionPlain);
    FileCodec codec(FileCodecVersionPlain);
    EXPECT_EQ(codec.mLength, 0u);
    EXPECT_TRUE(codec.mText.empty());
    ASSERT_TRUE(codec.decodePack(path));
    EXPECT_EQ(codec.mText, json);
    EXPECT_EQ(codec.mLength, json.size());
    // Comparing as C strings also shows that the text ends where a reader relying on the
    // terminator expects it.
    EXPECT_STREQ(codec.mText.c_str(), json.c_str());
}

TEST_F(FileCodecTest, PlainFileMayHoldAnyByte) {
    // The explicit length of 4 keeps the bytes after the embedded zero; without it the string
    // would stop at "a".
    std::string bytes("a\0b\xff", 4);
    const std::string path = dir.file("bin");
    ASSERT_TRUE(kytest::writeText(path, bytes));
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    ASSERT_TRUE(codec.decodePack(path));
    EXPECT_EQ(codec.mText, bytes);
    EXPECT_EQ(codec.mLength, 4u);
}

TEST_F(FileCodecTest, MissingPlainFileDecodesEmptyAndStillSucceeds) {
    const std::string path = dir.file("missing.json");
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), FileCodecVersionPlain);
    FileCodec codec(FileCodecVersionPlain);
    // Stale values prove that decodePack resets both members even when there is nothing to read.
    codec.mText = "stale";
    codec.mLength = 5;
    // Success does not mean the file existed: a caller has to look at mText to notice a missing
    // file.
    EXPECT_TRUE(codec.decodePack(path));
    EXPECT_TRUE(codec.mText.empty());
    EXPECT_EQ(codec.mLength, 0u);
    // A folder is not a readable file either.
    EXPECT_TRUE(codec.decodePack(dir.path()));
    EXPECT_TRUE(codec.mText.empty());
}

TEST_F(FileCodecTest, ShortFilesProbeAsPlain) {
    // The last string is 11 bytes, one short of the end of the four-byte count that starts at
    // offset 8, so even the full magic is not enough.
    for (const std::string& bytes : {std::string(""), std::string("KyATA", 6), std::string("KyATA\0\1\0\1\0\0", 11)}) {
        const std::string path = dir.file("short");
        ASSERT_TRUE(kytest::writeText(path, bytes));
        EXPECT_EQ(FileCodec::getFileCodecVersion(path), FileCodecVersionPlain);
    }
}

// A file with the pack magic that matches neither pack form is not passed off as plain text.
TEST_F(FileCodecTest, MagicWithoutAnyFormFailsClearly) {
    for (int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes(100, 0x41);
        // Six bytes take in the terminating zero, which is part of the magic.
        std::memcpy(bytes.data(), "KyATA", 6);
        // The count is little-endian at offset 8; -1 is stored as 0xFFFFFFFF.
        Orrin::Core::PackFormat::writeLE32(bytes.data() + 8, static_cast<uint32_t>(count));
        const std::string path = dir.file("odd.pack");
        ASSERT_TRUE(kytest::writeBytes(path, bytes.data(), bytes.size()));
        FileCodec codec(FileCodec::getFileCodecVersion(path));
        EXPECT_NE(codec.mVersion, FileCodecVersionPlain);
        EXPECT_FALSE(codec.decodePack(path));
        EXPECT_TRUE(codec.mText.empty());
        EXPECT_EQ(codec.mLength, 0u);
    }
}

TEST_F(FileCodecTest, UnknownVersionFailsEverything) {
    const std::string path = dir.file("a.json");
    ASSERT_TRUE(kytest::writeText(path, "{}"));
    FileCodec codec(static_cast<FileCodecVersion>(7));
    codec.mText = "stale";
    EXPECT_FALSE(codec.decodePack(path));
    EXPECT_TRUE(codec.mText.empty());
    EXPECT_FALSE(codec.createPack(dir.path(), "a.json", dir.file("out")));
    // The plain version can decode but has no pack to create, so it must fail without leaving an
    // output file.
    FileCodec plain(FileCodecVersionPlain);
    EXPECT_FALSE(plain.createPack(dir.path(), "a.json", dir.file("out")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST_F(FileCodecTest, UnpackWritesTheDecodedTextAndRefusesAnEmptyOne) {
    // Nothing has been decoded yet, so unpack has no text and must not create an empty file.
    FileCodec empty(FileCodecVersionPlain);
    EXPECT_FALSE(empty.unpack(dir.file("none.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.json")));

    ASSERT_TRUE(kytest::writeText(dir.file("src.json"), "{\"k\":[1,2]}"));
    for (FileCodecVersion version : {FileCodecVersionPack, FileCodecVersionAES}) {
        SCOPED_TRACE(static_cast<int>(version));
        FileCodec writer(version);
        ASSERT_TRUE(writer.createPack(dir.path(), "src.json", dir.file("packed")));
        // The reader learns its version from the file alone, which shows that the probe tells the
        // two pack forms apart.
        FileCodec reader(FileCodec::getFileCodecVersion(dir.file("packed")));
        EXPECT_EQ(reader.mVersion, version);
        ASSERT_TRUE(reader.decodePack(dir.file("packed")));
        ASSERT_TRUE(reader.unpack(dir.file("back.json")));
        const auto back = kytest::readBytes(dir.file("back.json"));
        EXPECT_EQ(std::string(back.begin(), back.end()), "{\"k\":[1,2]}");
        // Missing parent folders are not created; unpack reports failure instead.
        EXPECT_FALSE(reader.unpack(dir.file("no/such/folder/x.json")));
    }
}

}  // namespace
