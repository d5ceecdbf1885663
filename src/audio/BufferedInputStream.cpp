/*
 * Serves reads from a window of the source kept in memory, the bytes from mBufferStart up to
 * mBufferEnd, so that small reads seldom reach the source. A seek moves only mPosition;
 * ensureBuffered brings the window to it when a read or a peek needs bytes. The source must not be
 * moved by others meanwhile, since extending the window relies on it standing at mBufferEnd.
 */
#include "audio/BufferedInputStream.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

namespace {
// A source shorter than the buffer shrinks it, but not below 32 bytes: with 4,096 requested, 100
// bytes give 100 and 10 give 32. A negative length leaves the size as requested.
int chooseBufferSize(InputStream& source, int requested) {
    int size = std::max(256, requested);
    const int64_t total = source.getTotalLength();
    if (total >= 0 && total < size) size = static_cast<int>(std::max<int64_t>(32, total));
    return size;
}
}  // namespace

// The source must not be null: its length and position are read here, and reading begins at that
// position.
BufferedInputStream::BufferedInputStream(InputStream* source, int bufferSize, bool deleteSourceWhenDestroyed)
    : mSource(source),
      mOwnsSource(deleteSourceWhenDestroyed),
      mBufferSize(chooseBufferSize(*source, bufferSize)),
      mPosition(source->getPosition()),
      mBufferStart(mPosition) {
    mBuffer.malloc(static_cast<size_t>(mBufferSize));
}

BufferedInputStream::BufferedInputStream(InputStream& source, int bufferSize)
    : BufferedInputStream(&source, bufferSize, false) {}

BufferedInputStream::~BufferedInputStream() {
    if (mOwnsSource) delete mSource;
}

bool BufferedInputStream::isExhausted() {
    if (mPosition < mBufferEnd) return false;
    return mSource->isExhausted();
}

// Succeeds for any position, negative ones becoming 0; a source that cannot go there shows only at
// the next refill.
bool BufferedInputStream::setPosition(int64_t position) {
    mPosition = std::max<int64_t>(0, position);
    return true;
}

// A result of 0 is either a zero byte or no byte at all.
char BufferedInputStream::peekByte() {
    if (!ensureBuffered()) return 0;
    return mPosition < mBufferEnd ? mBuffer[static_cast<size_t>(mPosition - mBufferStart)] : 0;
}

// True does not promise a byte at mPosition, as a refill at the source's end may add nothing;
// callers compare with mBufferEnd.
bool BufferedInputStream::ensureBuffered() {
    if (mBuffer.get() == nullptr) return false;
    const int64_t bufferEndOverlap = mBufferEnd - mKeepBytes;
    if (mPosition >= mBufferStart && mPosition < bufferEndOverlap) return true;
    int got = 0;
    // Near the window's end the unread bytes slide to the front and the rest is filled behind
    // them: a 256-byte window from 1,000, read at 1,240, keeps 16 bytes and asks for 240.
    if (mPosition < mBufferEnd && mPosition >= mBufferStart) {
        const int kept = static_cast<int>(mBufferEnd - mPosition);
        std::memmove(mBuffer.get(), mBuffer.get() + (mPosition - mBufferStart), static_cast<size_t>(kept));
        mBufferStart = mPosition;
        got = mSource->read(mBuffer.get() + kept, mBufferSize - kept);
        if (got < 0) return false;
        mBufferEnd += got;
        got += kept;
    } else {
        mBufferStart = mPosition;
        if (!mSource->setPosition(mBufferStart)) return false;
        got = mSource->read(mBuffer.get(), mBufferSize);
        if (got < 0) return false;
        mBufferEnd = mBufferStart + got;
    }
    if (got < mBufferSize) std::memset(mBuffer.get() + got, 0, static_cast<size_t>(mBufferSize - got));
    return true;
}

int BufferedInputStream::read(void* destination, int maxBytes) {
    if (maxBytes <= 0) return 0;
    char* dst = static_cast<char*>(destination);
    if (mPosition >= mBufferStart && mPosition + maxBytes <= mBufferEnd) {
        std::memcpy(dst, mBuffer.get() + (mPosition - mBufferStart), static_cast<size_t>(maxBytes));
        mPosition += maxBytes;
        return maxBytes;
    }
    if ((mPosition < mBufferStart || mPosition >= mBufferEnd) && !ensureBuffered()) return 0;
    int bytesRead = 0;
    while (maxBytes > 0) {
        const int64_t available = mBufferEnd - mPosition;
        const int n = static_cast<int>(std::clamp<int64_t>(available, 0, maxBytes));
        if (n > 0) {
            std::memcpy(dst, mBuffer.get() + (mPosition - mBufferStart), static_cast<size_t>(n));
            maxBytes -= n;
            bytesRead += n;
            mPosition += n;
            dst += n;
        }
        const int64_t oldEnd = mBufferEnd;
        // A refill that leaves mBufferEnd unchanged ends the loop, so a read at the source's end
        // returns a short count instead of spinning.
        if (maxBytes == 0 || !ensureBuffered() || oldEnd == mBufferEnd || isExhausted()) break;
    }
    return bytesRead;
}

}  // namespace Orrin::Audio
