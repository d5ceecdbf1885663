/*
 * Serves reads by copying from mSource and advancing mPosition, which stays within 0..mLength so
 * that the remaining count cannot wrap. Without a private copy the caller's memory has to outlive
 * the stream.
 */
#include "audio/MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

MemoryInputStream::MemoryInputStream(const void* bytes, size_t size, bool keepCopy) : mSource(bytes), mLength(size) {
    if (keepCopy) {
        mOwnCopy = MemoryBlock(bytes, size);
        // Points at the copy, so the caller's bytes are no longer needed after construction.
        mSource = mOwnCopy.getData();
    }
}

MemoryInputStream::MemoryInputStream(const MemoryBlock& block, bool keepCopy)
    : MemoryInputStream(block.getData(), block.getSize(), keepCopy) {}

MemoryInputStream::MemoryInputStream(MemoryBlock&& block) : mOwnCopy(std::move(block)) {
    // Taken from mOwnCopy, since the moved-from block is already empty.
    mSource = mOwnCopy.getData();
    mLength = mOwnCopy.getSize();
}

int MemoryInputStream::read(void* destination, int maxBytes) {
    if (maxBytes <= 0 || mPosition >= mLength) return 0;
    const size_t n = std::min(static_cast<size_t>(maxBytes), mLength - mPosition);
    std::memcpy(destination, static_cast<const uint8_t*>(mSource) + mPosition, n);
    mPosition += n;
    return static_cast<int>(n);
}

bool MemoryInputStream::setPosition(int64_t position) {
    mPosition = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(mLength)));
    return true;
}

void MemoryInputStream::skipNextBytes(int64_t count) {
    // Jumps within the memory instead of reading and discarding as the base class does.
    if (count > 0) setPosition(getPosition() + count);
}

}  // namespace Orrin::Audio
