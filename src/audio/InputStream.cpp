/*
 * Builds the typed readers on the virtual read(void*, int) that a subclass supplies. Fixed-size
 * integers are assembled by readLittleEndian, and the floating-point readers go through readInt
 * and readInt64, so overriding those changes them too. A value of 0 can be data or a short read,
 * and the bytes a short read did deliver are consumed all the same.
 */
#include "audio/InputStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/MemoryBlock.h"
#include "audio/MemoryOutputStream.h"

namespace Orrin::Audio {

namespace {
template <typename T>
T readLittleEndian(InputStream& in) {
    uint8_t bytes[sizeof(T)];
    if (in.read(bytes, static_cast<int>(sizeof(T))) != static_cast<int>(sizeof(T))) return 0;
    uint64_t value = 0;
    // Going from the last byte down makes the result independent of the host's byte order: 0x34
    // 0x12 gives 0x1234.
    for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
    return static_cast<T>(value);
}
}  // namespace

char InputStream::readByte() {
    // Preset so that a read delivering nothing returns 0.
    char c = 0;
    read(&c, 1);
    return c;
}

bool InputStream::readBool() { return readByte() != 0; }

short InputStream::readShort() { return readLittleEndian<int16_t>(*this); }

int InputStream::readInt() { return readLittleEndian<int32_t>(*this); }

int64_t InputStream::readInt64() { return readLittleEndian<int64_t>(*this); }

float InputStream::readFloat() {
    const int32_t bits = readInt();
    float f;
    // Copies the bit pattern where a cast would convert the number: 0x3F800000 becomes 1.0.
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

double InputStream::readDouble() {
    const int64_t bits = readInt64();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
}

int InputStream::readCompressedInt() {
    uint8_t sizeByte = 0;
    if (read(&sizeByte, 1) != 1 || sizeByte == 0) return 0;
    // The low seven bits count the magnitude bytes that follow and the top bit is the sign: 0x82
    // 0x2C 0x01 gives -300. More than four bytes would not fit an int and give 0.
    const int numBytes = sizeByte & 0x7f;
    if (numBytes > 4) return 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (read(bytes, numBytes) != numBytes) return 0;
    const uint32_t magnitude = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    const int value = static_cast<int>(magnitude);
    return (sizeByte & 0x80) != 0 ? -value : value;
}

size_t InputStream::readIntoMemoryBlock(MemoryBlock& block, int64_t maxBytes) {
    MemoryOutputStream out(block, true);
    return static_cast<size_t>(out.writeFromInputStream(*this, maxBytes));
}

void InputStream::skipNextBytes(int64_t count) {
    if (count <= 0) return;
    // Skipping reads and discards, which needs no seeking; one buffer of at most 16384 bytes
    // serves the whole count.
    const int scratchSize = static_cast<int>(std::min<int64_t>(count, 16384));
    std::vector<char> scratch(static_cast<size_t>(scratchSize));
    while (count > 0 && !isExhausted()) {
        const int got = read(scratch.data(), static_cast<int>(std::min<int64_t>(count, scratchSize)));
        // Ends the loop for a stream that delivers nothing yet does not report itself exhausted.
        if (got <= 0) break;
        count -= got;
    }
}

int64_t InputStream::getNumBytesRemaining() {
    const int64_t length = getTotalLength();
    // A negative length means no fixed length and is passed on as it is.
    return length >= 0 ? length - getPosition() : length;
}

int64_t InputStream::read(void* destination, size_t count) {
    // Fits an int, so the cast of each chunk's size below cannot overflow.
    constexpr size_t kChunk = 1879048192;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    int64_t total = 0;
    while (count > 0) {
        const int got = read(dst, static_cast<int>(std::min(count, kChunk)));
        if (got < 0) return got;
        if (got == 0) break;
        dst += got;
        count -= static_cast<size_t>(got);
        total += got;
    }
    return total;
}

}  // namespace Orrin::Audio
