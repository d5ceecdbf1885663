/*
 * Every write lands in the memory chosen at construction; a null mTargetBlock means the fixed
 * buffer. Both kinds of write go through prepareToWrite, which makes room, moves the position and
 * hands back the address to fill. The position never passes the data size, so seeking cannot leave
 * a gap of unwritten bytes. A caller's block may be longer than its data until flush or
 * destruction trims it.
 */
#include "audio/MemoryOutputStream.h"

#include <algorithm>
#include <cstring>

#include "audio/InputStream.h"

namespace Orrin::Audio {

MemoryOutputStream::MemoryOutputStream(size_t initialSize) : mTargetBlock(&mOwnBlock) {
    mOwnBlock.setSize(initialSize, false);
}

MemoryOutputStream::MemoryOutputStream(MemoryBlock& block, bool append) : mTargetBlock(&block) {
    if (append) mPosition = mDataSize = block.getSize();
}

MemoryOutputStream::MemoryOutputStream(void* buffer, size_t capacity)
    : mTargetBlock(nullptr), mExternalBuffer(buffer), mExternalCapacity(capacity) {}

MemoryOutputStream::~MemoryOutputStream() { trimExternalBlockSize(); }

void MemoryOutputStream::flush() { trimExternalBlockSize(); }

void MemoryOutputStream::trimExternalBlockSize() {
    if (mTargetBlock != nullptr && mTargetBlock != &mOwnBlock) mTargetBlock->setSize(mDataSize, false);
}

void MemoryOutputStream::preallocate(size_t bytes) {
    if (mTargetBlock != nullptr) mTargetBlock->ensureSize(bytes + 1);
}

uint8_t* MemoryOutputStream::prepareToWrite(size_t count) {
    const size_t needed = mPosition + count;
    uint8_t* data = nullptr;
    if (mTargetBlock != nullptr) {
        // The >= keeps a spare byte after the data for getData's terminator. Adding 32 before
        // rounding down makes grown exceed needed: 256 gives 256 + 128 + 32 = 416, already a
        // multiple of 32.
        if (needed >= mTargetBlock->getSize()) {
            const size_t grown = (needed + std::min<size_t>(needed / 2, 1024 * 1024) + 32) & ~static_cast<size_t>(31);
            mTargetBlock->ensureSize(grown, false);
        }
        data = mTargetBlock->bytes();
    } else {
        // Refused before any state changes, so a failed write keeps position and size; filling the
        // buffer exactly is allowed.
        if (needed > mExternalCapacity) return nullptr;
        data = static_cast<uint8_t*>(mExternalBuffer);
    }
    uint8_t* at = data + mPosition;
    mPosition += count;
    // Overwriting inside the data keeps its size: 3 bytes written at position 4 of 10 leave 10.
    mDataSize = std::max(mDataSize, mPosition);
    return at;
}

bool MemoryOutputStream::write(const void* data, size_t count) {
    if (count == 0) return true;
    uint8_t* dest = prepareToWrite(count);
    if (dest == nullptr) return false;
    std::memcpy(dest, data, count);
    return true;
}

bool MemoryOutputStream::writeRepeatedByte(uint8_t byte, size_t count) {
    if (count == 0) return true;
    uint8_t* dest = prepareToWrite(count);
    if (dest == nullptr) return false;
    std::memset(dest, byte, count);
    return true;
}

const void* MemoryOutputStream::getData() const {
    if (mTargetBlock == nullptr) return mExternalBuffer;
    // The terminator is not counted in the data size, and a fixed buffer gets none.
    if (mTargetBlock->getSize() > mDataSize) mTargetBlock->bytes()[mDataSize] = 0;
    return mTargetBlock->getData();
}

bool MemoryOutputStream::setPosition(int64_t position) {
    // A negative position, taken as unsigned, is beyond everything and clamps to the data's end.
    const uint64_t p = static_cast<uint64_t>(position);
    if (position >= 0 && p > mDataSize) return false;
    mPosition = static_cast<size_t>(std::min<uint64_t>(p, mDataSize));
    return true;
}

int64_t MemoryOutputStream::writeFromInputStream(InputStream& source, int64_t maxBytes) {
    const int64_t remaining = source.getTotalLength() - source.getPosition();
    // An unknown (negative) length reserves nothing, and the block then grows write by write.
    if (source.getTotalLength() >= 0 && remaining > 0) {
        if (maxBytes < 0 || maxBytes > remaining) maxBytes = remaining;
        preallocate(mDataSize + static_cast<size_t>(maxBytes));
    }
    return OutputStream::writeFromInputStream(source, maxBytes);
}

}  // namespace Orrin::Audio
