#pragma once
// An abstract byte sink. Every multi-byte value is written little-endian.
//
// Threading: a stream is used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace Orrin::Audio {

class InputStream;
class MemoryBlock;
class MemoryOutputStream;

class OutputStream {
public:
    virtual ~OutputStream() = default;

    virtual void flush() = 0;
    virtual bool setPosition(int64_t position) = 0;
    virtual int64_t getPosition() = 0;
    virtual bool write(const void* data, size_t count) = 0;
    virtual bool writeByte(char byte);
    virtual bool writeBool(bool value);
    virtual bool writeShort(short value);
    virtual bool writeInt(int value);
    virtual bool writeInt64(int64_t value);
    virtual bool writeFloat(float value);
    virtual bool writeDouble(double value);
    virtual bool writeRepeatedByte(uint8_t byte, size_t count);
    virtual bool writeCompressedInt(int value);
    // Copies up to maxBytes (no limit when negative) through an 8 KiB buffer; returns the count.
    virtual int64_t writeFromInputStream(InputStream& source, int64_t maxBytes);
};

OutputStream& operator<<(OutputStream& out, const MemoryBlock& block);
OutputStream& operator<<(OutputStream& out, const MemoryOutputStream& data);

}  // namespace Orrin::Audio
