/*
 * Keeps a byte count in step with a HeapBlock that does not know its own size. Resizing goes
 * through setSize, which reallocates to the exact size asked for, so repeated small appends each
 * reallocate. The count is raised only after the allocation has succeeded, so a growth that throws
 * leaves the old bytes and size in place. Copies and bit ranges that reach outside the block are
 * clipped, not reported.
 */
#include "audio/MemoryBlock.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

MemoryBlock::MemoryBlock(size_t size, bool zeroFill) : mSize(size) {
    // Zero bytes are not requested, because malloc(0) may return null, which the throwing
    // HeapBlock would take for a failure.
    if (size > 0) mData.allocate(size, zeroFill);
}

MemoryBlock::MemoryBlock(const void* bytes, size_t size) : mSize(size) {
    if (size > 0) {
        mData.malloc(size);
        // With null bytes the storage is allocated but its contents are left unset.
        if (bytes != nullptr) std::memcpy(mData.get(), bytes, size);
    }
}

MemoryBlock::MemoryBlock(const MemoryBlock& other) : MemoryBlock(other.getData(), other.getSize()) {}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept : mData(std::move(other.mData)), mSize(other.mSize) {
    // The pointer has already moved away, so the size must follow for the other block to be a
    // valid empty one.
    other.mSize = 0;
}

MemoryBlock& MemoryBlock::operator=(const MemoryBlock& other) {
    if (this != &other) {
        setSize(other.mSize, false);
        if (mSize > 0) std::memcpy(mData.get(), other.mData.get(), mSize);
    }
    return *this;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    // The other block ends up holding this one's former bytes.
    mData.swapWith(other.mData);
    std::swap(mSize, other.mSize);
    return *this;
}

void MemoryBlock::setSize(size_t newSize, bool zeroFill) {
    if (newSize == mSize) return;
    if (newSize == 0) {
        reset();
        return;
    }
    if (mData.get() == nullptr) {
        mData.allocate(newSize, zeroFill);
    } else {
        mData.realloc(newSize);
        // Only the added tail is cleared; without zeroFill it holds unset bytes.
        if (zeroFill && newSize > mSize) std::memset(mData.get() + mSize, 0, newSize - mSize);
    }
    mSize = newSize;
}

void MemoryBlock::ensureSize(size_t minimum, bool zeroFill) {
    if (mSize < minimum) setSize(minimum, zeroFill);
}

void MemoryBlock::reset() {
    mData.free();
    mSize = 0;
}

void MemoryBlock::fillWith(uint8_t value) {
    if (mSize > 0) std::memset(mData.get(), value, mSize);
}

void MemoryBlock::append(const void* bytes, size_t count) {
    if (count == 0) return;
    const size_t oldSize = mSize;
    // This may move the storage, so the pointer is fetched again afterwards and `bytes` must not
    // point into this block.
    setSize(oldSize + count);
    std::memcpy(mData.get() + oldSize, bytes, count);
}

void MemoryBlock::replaceWith(const void* bytes, size_t count) {
    if (count == 0) return;
    setSize(count);
    std::memcpy(mData.get(), bytes, count);
}

void MemoryBlock::insert(const void* bytes, size_t count, size_t position) {
    if (count == 0) return;
    // A position past the end turns the insertion into an append.
    position = std::min(position, mSize);
    const size_t oldSize = mSize;
    setSize(oldSize + count);
    // The tail has to move before the new bytes overwrite it, and the ranges can overlap.
    // Inserting 2 bytes at position 1 of 5 moves 4 bytes from 1 to 3.
    std::memmove(mData.get() + position + count, mData.get() + position, oldSize - position);
    std::memcpy(mData.get() + position, bytes, count);
}

void MemoryBlock::removeSection(size_t start, size_t count) {
    if (start >= mSize) return;
    // Compared with what is left after start, because start + count could wrap for a huge count.
    if (count >= mSize - start) {
        setSize(start);
    } else if (count > 0) {
        // The tail closes the gap before the block shrinks, since shrinking cuts bytes off the
        // end.
        std::memmove(mData.get() + start, mData.get() + start + count, mSize - start - count);
        setSize(mSize - count);
    }
}

void MemoryBlock::copyFrom(const void* source, int offset, size_t count) {
    const uint8_t* src = static_cast<const uint8_t*>(source);
    if (offset < 0) {
        // Widened before the sign change so that the lowest int does not overflow. An offset of -3
        // with a count of 10 drops 3 source bytes and writes up to 7 at position 0.
        const size_t skip = static_cast<size_t>(-static_cast<int64_t>(offset));
        if (skip >= count) return;
        src += skip;
        count -= skip;
        offset = 0;
    }
    const size_t at = static_cast<size_t>(offset);
    if (at >= mSize) return;
    count = std::min(count, mSize - at);
    if (count > 0) std::memcpy(mData.get() + at, src, count);
}

void MemoryBlock::copyTo(void* destination, int offset, size_t count) const {
    uint8_t* dst = static_cast<uint8_t*>(destination);
    if (offset < 0) {
        const size_t skip = std::min(count, static_cast<size_t>(-static_cast<int64_t>(offset)));
        std::memset(dst, 0, skip);
        dst += skip;
        count -= skip;
        offset = 0;
    }
    const size_t at = static_cast<size_t>(offset);
    // The destination receives exactly count bytes, with zeros for what lies outside. For a block
    // of 4, an offset of -2 and a count of 8 give 2 zeros, the 4 bytes and 2 more zeros.
    const size_t inside = at >= mSize ? 0 : std::min(count, mSize - at);
    if (inside > 0) std::memcpy(dst, mData.get() + at, inside);
    if (count > inside) std::memset(dst + inside, 0, count - inside);
}

void MemoryBlock::swapWith(MemoryBlock& other) noexcept {
    mData.swapWith(other.mData);
    std::swap(mSize, other.mSize);
}

bool MemoryBlock::matches(const void* bytes, size_t count) const {
    return count == mSize && (count == 0 || std::memcmp(bytes, mData.get(), count) == 0);
}

int MemoryBlock::getBitRange(size_t firstBit, int numBits) const {
    // The result holds 32 bits, and the cap also keeps the shift by bitsSoFar in range.
    numBits = std::min(numBits, 32);
    uint32_t result = 0;
    size_t byte = firstBit >> 3;
    int offsetInByte = static_cast<int>(firstBit & 7);
    int bitsSoFar = 0;
    while (numBits > 0 && byte < mSize) {
        const int bitsThisTime = std::min(numBits, 8 - offsetInByte);
        // Bits are numbered from each byte's lowest. For firstBit 6 and numBits 5, the first pass
        // takes bits 6 and 7 with mask 0xC0, the second takes three bits of the next byte with
        // mask 0x07 and places them from result bit 2. Bits past the block's end read as 0.
        const uint32_t mask = (0xffu >> (8 - bitsThisTime)) << offsetInByte;
        result |= ((mData[byte] & mask) >> offsetInByte) << bitsSoFar;
        bitsSoFar += bitsThisTime;
        numBits -= bitsThisTime;
        ++byte;
        offsetInByte = 0;
    }
    return static_cast<int>(result);
}

void MemoryBlock::setBitRange(size_t firstBit, int numBits, int value) {
    uint32_t bits = static_cast<uint32_t>(value);
    size_t byte = firstBit >> 3;
    int offsetInByte = static_cast<int>(firstBit & 7);
    while (numBits > 0 && byte < mSize) {
        const int bitsThisTime = std::min(numBits, 8 - offsetInByte);
        const uint32_t mask = (0xffu >> (8 - bitsThisTime)) << offsetInByte;
        // The mask keeps the neighbouring bits of the byte. The value is used up from its lowest
        // bit, matching the order getBitRange reads in.
        mData[byte] = static_cast<uint8_t>((mData[byte] & ~mask) | ((bits << offsetInByte) & mask));
        bits >>= bitsThisTime;
        numBits -= bitsThisTime;
        ++byte;
        offsetInByte = 0;
    }
}

}  // namespace Orrin::Audio
