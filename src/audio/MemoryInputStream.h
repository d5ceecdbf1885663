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

    int64_t getTotalLength() override { return static_cast<int64_t>(m_length); }
    bool isExhausted() override { return m_position >= m_length; }
    int read(void* destination, int maxBytes) override;
    using InputStream::read;
    int64_t getPosition() override { return static_cast<int64_t>(m_position); }
    // Clamps to 0..length.
    bool setPosition(int64_t position) override;
    void skipNextBytes(int64_t count) override;

private:
    const void* m_source;
    size_t m_length;
    size_t m_position = 0;
    MemoryBlock m_ownCopy;
};

}  // namespace Orrin::Audio
