#pragma once
// A read buffer in front of another input stream. The buffer is refilled when a read comes within
// 128 bytes of its end, keeping those bytes.
//
// Threading: one thread at a time.

#include <cstdint>

#include "audio/HeapBlock.h"
#include "audio/InputStream.h"

namespace Orrin::Audio {

class BufferedInputStream : public InputStream {
public:
    BufferedInputStream(InputStream* source, int bufferSize, bool deleteSourceWhenDestroyed);
    BufferedInputStream(InputStream& source, int bufferSize);
    ~BufferedInputStream() override;

    int64_t getTotalLength() override { return m_source->getTotalLength(); }
    bool isExhausted() override;
    int read(void* destination, int maxBytes) override;
    using InputStream::read;
    int64_t getPosition() override { return m_position; }
    bool setPosition(int64_t position) override;
    char peekByte();
    int getBufferSize() const { return m_bufferSize; }

private:
    bool ensureBuffered();

    InputStream* m_source;
    bool m_ownsSource;
    int m_bufferSize;
    int64_t m_position;
    int64_t m_bufferEnd = 0;
    int64_t m_bufferStart;
    const int m_keepBytes = 128;
    HeapBlock<char> m_buffer;
};

}  // namespace Orrin::Audio
