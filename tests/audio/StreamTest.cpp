/*
 * Checks the in-memory byte streams and the block under them by exact bytes, sizes and positions.
 * Values go through an output stream, whose memory is then opened by an input stream, so the two
 * directions are held against each other as well as against fixed bytes. The rest covers the
 * edges: input that ends too soon, positions and offsets outside the data, storage that is full,
 * and buffers larger or smaller than their source. The tests share no state, but inside a test the
 * steps build on one another, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "audio/BufferedInputStream.h"
#include "audio/MemoryBlock.h"
#include "audio/MemoryInputStream.h"
#include "audio/MemoryOutputStream.h"

using namespace Orrin::Audio;

namespace {
// Copies the written bytes into a vector, so that a mismatch in length or content fails in one
// comparison.
std::vector<uint8_t> bytesOf(const MemoryOutputStream& out) {
    const uint8_t* p = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(p, p + out.getDataSize());
}
}  // namespace

// Little-endian and compressed integer vectors: the bytes written, and the value read back.
TEST(AudioStreamTest, EncodingVectors) {
    // A compressed integer is a count byte followed by that many magnitude bytes, lowest first,
    // with the sign in the count's top bit. 300 is 0x012C, so it gives 02 2C 01; -1 gives 81 01.
    // Results of other types are converted to int64_t so that one table holds them.
    struct Case {
        const char* name;
        std::function<void(OutputStream&)> write;
        std::vector<uint8_t> bytes;
        std::function<int64_t(InputStream&)> read;
        int64_t value;
    } table[] = {
        {"compressed 0",
         [](OutputStream& o) { o.writeCompressedInt(0); },
         {0x00},
         [](InputStream& i) { return i.readCompressedInt(); },
         0},
        {"compressed 300",
         [](OutputStream& o) { o.writeCompressedInt(300); },
         {0x02, 0x2C, 0x01},
         [](InputStream& i) { return i.readCompressedInt(); },
         300},
        {"compressed -1",
         [](OutputStream& o) { o.writeCompressedInt(-1); },
         {0x81, 0x01},
         [](InputStream& i) { return i.readCompressedInt(); },
         -1},
        {"compressed max",
         [](OutputStream& o) { o.writeCompressedInt(0x7fffffff); },
         {0x04, 0xff, 0xff, 0xff, 0x7f},
         [](InputStream& i) { return i.readCompressedInt(); },
         0x7fffffff},
        {"int 258",
         [](OutputStream& o) { o.writeInt(258); },
         {0x02, 0x01, 0x00, 0x00},
         [](InputStream& i) { return i.readInt(); },
         258},
        {"short -2",
         [](OutputStream& o) { o.writeShort(-2); },
         {0xfe, 0xff},
         [](InputStream& i) { return i.readShort(); },
         -2},
        {"int64",
         [](OutputStream& o) { o.writeInt64(0x0102030405060708LL); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         [](InputStream& i) { return i.readInt64(); },
         0x0102030405060708LL},
        {"float 1.0",
         [](OutputStream& o) { o.writeFloat(1.0f); },
         {0x00, 0x00, 0x80, 0x3f},
         [](InputStream& i) { return static_cast<int64_t>(i.readFloat()); },
         1},
        {"bool",
         [](OutputStream& o) { o.writeBool(true); },
         {0x01},
         [](InputStream& i) { return i.readBool() ? 1 : 0; },
         1},
    };
    for (const Case& c : table) {
        MemoryOutputStream out;
        c.write(out);
        EXPECT_EQ(bytesOf(out), c.bytes) << c.name;
        // The input reads the output stream's own memory, so out has to outlive it.
        MemoryInputStream in(out.getData(), out.getDataSize(), false);
        EXPECT_EQ(c.read(in), c.value) << c.name;
        // Being at the end shows that the read took exactly the bytes written, which the value
        // alone would not.
        EXPECT_TRUE(in.isExhausted()) << c.name;
    }
}

// A value that can't be read whole comes back as 0, not as a part of it. For compressed integers
// this covers a count above the four bytes an int holds, even when the bytes are there, and a
// count of 3 with one byte left.
TEST(AudioStreamTest, ShortReadsGiveZero) {
    const uint8_t three[] = {1, 2, 3};
    MemoryInputStream a(three, 3, false);
    EXPECT_EQ(a.readInt(), 0);
    MemoryInputStream b(three, 3, false);
    EXPECT_EQ(b.readInt64(), 0);
    const uint8_t claimsFive[] = {0x05, 1, 2, 3, 4, 5};
    MemoryInputStream c(claimsFive, sizeof(claimsFive), false);
    EXPECT_EQ(c.readCompressedInt(), 0);
    const uint8_t truncated[] = {0x03, 1};
    MemoryInputStream d(truncated, sizeof(truncated), false);
    EXPECT_EQ(d.readCompressedInt(), 0);
    MemoryInputStream empty(nullptr, 0, false);
    EXPECT_EQ(empty.readByte(), 0);
}

// While the stream lives its block is larger than the data. The sizes fit n + n/2 + 32 rounded
// down to a multiple of 32: 100 gives 182, so 160; 31 gives 78, so 64.
TEST(AudioStreamTest, MemoryOutputStreamGrowth) {
    struct Case {
        size_t written;
        size_t blockSize;
    } table[] = {{1, 32}, {100, 160}, {2, 32}, {31, 64}};
    for (const Case& c : table) {
        MemoryBlock block;
        std::vector<uint8_t> data(c.written, 0xab);
        {
            MemoryOutputStream out(block, false);
            ASSERT_TRUE(out.write(data.data(), data.size()));
            EXPECT_EQ(block.getSize(), c.blockSize) << c.written;
        }
        EXPECT_EQ(block.getSize(), c.written);  // cut to the data on destruction
        EXPECT_TRUE(block.matches(data.data(), data.size()));
    }
}

TEST(AudioStreamTest, Positions) {
    MemoryOutputStream out;
    out.writeInt(7);
    // Four bytes are written, so 5 is refused, while a negative position goes to the end of the
    // data, not to 0.
    EXPECT_FALSE(out.setPosition(5));
    EXPECT_TRUE(out.setPosition(2));
    EXPECT_EQ(out.getPosition(), 2);
    EXPECT_TRUE(out.setPosition(-1));
    EXPECT_EQ(out.getPosition(), 4);

    const uint8_t bytes[] = {1, 2, 3};
    MemoryInputStream in(bytes, 3, true);
    // An input stream instead accepts positions out of range and clamps them to its two ends.
    EXPECT_TRUE(in.setPosition(100));
    EXPECT_EQ(in.getPosition(), 3);
    EXPECT_TRUE(in.setPosition(-4));
    EXPECT_EQ(in.getPosition(), 0);

    uint8_t external[4];
    MemoryOutputStream fixed(external, sizeof(external));
    EXPECT_TRUE(fixed.writeInt(1));
    // Storage supplied by the caller can't grow: the fifth byte is refused and the size stays 4.
    EXPECT_FALSE(fixed.writeByte(1));
    EXPECT_EQ(fixed.getDataSize(), 4u);
}

TEST(AudioStreamTest, BufferedInputStreamSizesAndReads) {
    std::vector<uint8_t> hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = static_cast<uint8_t>(i);
    MemoryInputStream a(hundred.data(), hundred.size(), false);
    BufferedInputStream bufferedA(a, 4096);
    // The buffer is cut to the source's length, but not below 32 bytes.
    EXPECT_EQ(bufferedA.getBufferSize(), 100);
    MemoryInputStream b(hundred.data(), 10, false);
    BufferedInputStream bufferedB(b, 4096);
    EXPECT_EQ(bufferedB.getBufferSize(), 32);

    // Reads across many refills of a small buffer give the source's bytes in order.
    std::vector<uint8_t> big(10000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    MemoryInputStream source(big.data(), big.size(), false);
    BufferedInputStream buffered(source, 300);
    std::vector<uint8_t> got;
    // 37 does not divide 300, so some reads straddle a refill.
    uint8_t chunk[37];
    for (;;) {
        const int n = buffered.read(chunk, sizeof(chunk));
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    EXPECT_EQ(got, big);
    EXPECT_TRUE(buffered.isExhausted());
    EXPECT_TRUE(buffered.setPosition(5000));
    // Peeking must not advance, so the read after it gives the same byte. That byte is 35000 mod
    // 256 = 184, beyond a signed char, hence the casts.
    EXPECT_EQ(static_cast<uint8_t>(buffered.peekByte()), big[5000]);
    EXPECT_EQ(static_cast<uint8_t>(buffered.readByte()), big[5000]);
}

// A size read from a stream is bounded by what the stream still holds before memory is taken.
TEST(AudioStreamTest, ClaimedSizeIsBoundedByWhatIsLeft) {
    MemoryOutputStream out;
    out.writeCompressedInt(0x7fffffff);  // "a 2 GiB block follows"
    out.writeInt(12345);
    MemoryInputStream in(out.getData(), out.getDataSize(), true);
    const int claimed = in.readCompressedInt();
    EXPECT_EQ(claimed, 0x7fffffff);
    MemoryBlock block;
    // Four bytes remain after the five of the compressed integer, so the block gets 4 whatever was
    // claimed.
    EXPECT_EQ(in.readIntoMemoryBlock(block, claimed), 4u);
    EXPECT_EQ(block.getSize(), 4u);
    in.skipNextBytes(1LL << 40);
    EXPECT_TRUE(in.isExhausted());
}

TEST(AudioStreamTest, MemoryBlockEdits) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    MemoryBlock block(abc, 3);
    // Replacing with null data leaves the contents as they were.
    block.replaceWith(nullptr, 0);
    EXPECT_TRUE(block.matches(abc, 3));
    // An insert position past the end appends, and a removal running past the end stops there.
    block.insert("x", 1, 99);
    EXPECT_TRUE(block.matches("abcx", 4));
    block.insert("y", 1, 1);
    EXPECT_TRUE(block.matches("aybcx", 5));
    block.removeSection(2, 100);
    EXPECT_TRUE(block.matches("ay", 2));
    block.append("zz", 2);
    block.removeSection(1, 1);
    EXPECT_TRUE(block.matches("azz", 3));

    char dest[6];
    std::memset(dest, '?', sizeof(dest));
    // Offset -2 puts two bytes before the block and one after it; those places are filled with
    // zeros, overwriting the question marks.
    block.copyTo(dest, -2, 6);
    EXPECT_EQ(0, std::memcmp(dest, "\0\0azz\0", 6));
    // Only the part that lands inside the block is copied: Q falls before it and is dropped. At
    // offset 2 one byte fits, so just the T is taken of the five asked for.
    block.copyFrom("QRS", -1, 3);
    EXPECT_TRUE(block.matches("RSz", 3));
    block.copyFrom("T", 2, 5);
    EXPECT_TRUE(block.matches("RST", 3));

    MemoryBlock bits(4, true);
    // Bits count from the lowest of each byte. From bit 4, the low half of 0xA5 fills the top of
    // byte 0 (0x50) and the high half the bottom of byte 1 (0x0A).
    bits.setBitRange(4, 8, 0xA5);
    EXPECT_EQ(bits.getBitRange(4, 8), 0xA5);
    EXPECT_EQ(bits.bytes()[0], 0x50);
    EXPECT_EQ(bits.bytes()[1], 0x0A);
    EXPECT_EQ(bits.getBitRange(28, 8), 0);  // past the end: only what is inside

    MemoryBlock copy(block);
    EXPECT_TRUE(copy == block);
    MemoryBlock moved(std::move(copy));
    EXPECT_TRUE(moved == block);
    // A moved-from block is left empty, which this test relies on when it reads copy again.
    EXPECT_EQ(copy.getSize(), 0u);
}
