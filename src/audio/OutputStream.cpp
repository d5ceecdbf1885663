/*
 * Turns typed values into bytes and hands them to the virtual write, so a concrete stream needs
 * only its own write, flush and positioning. Integers pass through one little-endian helper, and
 * floating-point values reach it as their raw bits. Derived streams may replace the bulk
 * operations with faster ones.
 */
#include "audio/OutputStream.h"

#include <algorithm>
#include <cstring>

#include "audio/InputStream.h"
#include "audio/MemoryBlock.h"
#include "audio/MemoryOutputStream.h"

namespace Orrin::Audio {

namespace {
// Shifting the value instead of copying its memory makes the result independent of the host's byte
// order: the 16-bit value 0x1234 is written as 34 12.
template <typename T>
bool writeLittleEndian(OutputStream& out, T value) {
    uint64_t bits = static_cast<uint64_t>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(bits & 0xff);
        bits >>= 8;
    }
    return out.write(bytes, sizeof(T));
}
}  // namespace

bool OutputStream::writeByte(char byte) { return write(&byte, 1); }

bool OutputStream::writeBool(bool value) { return writeByte(value ? 1 : 0); }

bool OutputStream::writeShort(short value) { return writeLittleEndian<uint16_t>(*this, static_cast<uint16_t>(value)); }

bool OutputStream::writeInt(int value) { return writeLittleEndian<uint32_t>(*this, static_cast<uint32_t>(value)); }

bool OutputStream::writeInt64(int64_t value) {
    return writeLittleEndian<uint64_t>(*this, static_cast<uint64_t>(value));
}

bool OutputStream::writeFloat(float value) {
    int32_t bits;
    // memcpy takes the bits without converting the number: 1.0f is 0x3F800000, written as 00 00 80
    // 3F.
    std::memcpy(&bits, &value, sizeof(bits));
    return writeInt(bits);
}

bool OutputStream::writeDouble(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeInt64(bits);
}

// Stops at the first failure; bytes written before it stay in the stream.
bool OutputStream::writeRepeatedByte(uint8_t byte, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!writeByte(static_cast<char>(byte))) return false;
    }
    return true;
}

// The first byte holds the number of magnitude bytes, with 0x80 set for a negative value; the
// magnitude follows, lowest byte first. -300 becomes 82 2C 01, and 0 is the single byte 00.
// Negating in 64 bits lets the smallest int through, as 84 00 00 00 80.
bool OutputStream::writeCompressedInt(int value) {
    uint32_t magnitude = value < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(value)) : static_cast<uint32_t>(value);
    uint8_t data[5];
    int numBytes = 0;
    while (magnitude > 0) {
        data[++numBytes] = static_cast<uint8_t>(magnitude & 0xff);
        magnitude >>= 8;
    }
    data[0] = static_cast<uint8_t>(numBytes | (value < 0 ? 0x80 : 0));
    return write(data, static_cast<size_t>(numBytes + 1));
}

int64_t OutputStream::writeFromInputStream(InputStream& source, int64_t maxBytes) {
    if (maxBytes < 0) maxBytes = INT64_MAX;
    uint8_t buffer[8192];
    int64_t copied = 0;
    while (maxBytes > 0) {
        // The cap also keeps the cast to int in range: a limit of 10000 asks for 8192 bytes, then
        // 1808.
        const int want = static_cast<int>(std::min<int64_t>(maxBytes, sizeof(buffer)));
        const int got = source.read(buffer, want);
        if (got <= 0) break;
        if (write(buffer, static_cast<size_t>(got))) copied += got;
        maxBytes -= got;
    }
    return copied;
}

OutputStream& operator<<(OutputStream& out, const MemoryBlock& block) {
    if (block.getSize() > 0) out.write(block.getData(), block.getSize());
    return out;
}

OutputStream& operator<<(OutputStream& out, const MemoryOutputStream& data) {
    if (data.getDataSize() > 0) out.write(data.getData(), data.getDataSize());
    return out;
}

}  // namespace Orrin::Audio
