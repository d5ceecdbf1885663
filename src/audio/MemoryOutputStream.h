#pragma once
// Writes bytes into memory: its own block, the caller's block, or a fixed external buffer. A block
// grows ahead of need (needed + min(needed / 2, 1 MiB) + 32 bytes, rounded down to 32).
//
// Threading: one thread at a time.

#include <cstddef>

#include "audio/MemoryBlock.h"
#include "audio/OutputStream.h"

namespace Orrin::Audio {

class MemoryOutputStream : public OutputStream {
public:
    explicit MemoryOutputStream(size_t initialSize = 256);
    // Writes into the caller's block, after its content when append is true.
    MemoryOutputStream(MemoryBlock& block, bool append);
    MemoryOutputStream(void* buffer, size_t capacity);
    // Cuts a caller's block to the data written.
    ~MemoryOutputStream() override;

    void flush() override;
    bool setPosition(int64_t position) override;
    int64_t getPosition() override { return static_cast<int64_t>(mPosition); }
    bool write(const void* data, size_t count) override;
    bool writeRepeatedByte(uint8_t byte, size_t count) override;
    int64_t writeFromInputStream(InputStream& source, int64_t maxBytes) override;

    const void* getData() const;
    size_t getDataSize() const { return mDataSize; }
    MemoryBlock getMemoryBlock() const { return MemoryBlock(getData(), mDataSize); }
    void reset() { mPosition = mDataSize = 0; }
    void preallocate(size_t bytes);

private:
    uint8_t* prepareToWrite(size_t count);
    void trimExternalBlockSize();

    MemoryBlock* mTargetBlock;
    mutable MemoryBlock mOwnBlock;
    void* mExternalBuffer = nullptr;
    size_t mPosition = 0;
    size_t mDataSize = 0;
    size_t mExternalCapacity = 0;
};

}  // namespace Orrin::Audio
