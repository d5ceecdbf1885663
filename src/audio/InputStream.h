#pragma once
// An abstract byte source. Every multi-byte value is read little-endian; a short read gives 0.
//
// Threading: a stream is used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace Orrin::Audio {

class MemoryBlock;

class InputStream {
public:
    virtual ~InputStream() = default;

    // Negative for a stream without a fixed length.
    virtual int64_t getTotalLength() = 0;
    virtual bool isExhausted() = 0;
    virtual int read(void* destination, int maxBytes) = 0;
    virtual char readByte();
    virtual bool readBool();
    virtual short readShort();
    virtual int readInt();
    virtual int64_t readInt64();
    virtual float readFloat();
    virtual double readDouble();
    virtual int readCompressedInt();
    // Appends up to maxBytes (all when negative) of what is left to the block; returns the count.
    // Never allocates more than the stream still holds.
    virtual size_t readIntoMemoryBlock(MemoryBlock& block, int64_t maxBytes = -1);
    virtual int64_t getPosition() = 0;
    virtual bool setPosition(int64_t position) = 0;
    virtual void skipNextBytes(int64_t count);

    int64_t getNumBytesRemaining();
    // Reads in chunks below 2 GiB; a negative chunk result is returned at once.
    int64_t read(void* destination, size_t count);
};

}  // namespace Orrin::Audio
