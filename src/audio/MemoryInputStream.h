#pragma once
// Reads bytes from memory: the caller's bytes, or a private copy.
//
// Threading: one thread at a time.

#include <cstddef>

#include "audio/InputStream.h"
#include "audio/MemoryBlock.h"

namespace Orrin::Audio {

class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* bytes, size_t size, bool keepCopy);
    MemoryInputStream(const MemoryBlock& block, bool keepCopy);
    explicit MemoryInputStream(MemoryBlock&& block);

    int64_t getTotalLength() override { return static_cast<int64_t>(mLength); }
    bool isExhausted() override { return mPosition >= mLength; }
    int read(void* destination, int maxBytes) override;
    using InputStream::read;
    int64_t getPosition() override { return static_cast<int64_t>(mPosition); }
    // Clamps to 0..length.
    bool setPosition(int64_t position) override;
    void skipNextBytes(int64_t count) override;

private:
    const void* mSource;
    size_t mLength;
    size_t mPosition = 0;
    MemoryBlock mOwnCopy;
};

}  // namespace Orrin::Audio
