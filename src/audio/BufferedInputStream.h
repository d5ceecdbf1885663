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

    int64_t getTotalLength() override { return mSource->getTotalLength(); }
    bool isExhausted() override;
    int read(void* destination, int maxBytes) override;
    using InputStream::read;
    int64_t getPosition() override { return mPosition; }
    bool setPosition(int64_t position) override;
    char peekByte();
    int getBufferSize() const { return mBufferSize; }

private:
    bool ensureBuffered();

    InputStream* mSource;
    bool mOwnsSource;
    int mBufferSize;
    int64_t mPosition;
    int64_t mBufferEnd = 0;
    int64_t mBufferStart;
    const int mKeepBytes = 128;
    HeapBlock<char> mBuffer;
};

}  // namespace Orrin::Audio
