/*
 * Pairs a throwing HeapBlock with a byte count to give a value type: copying duplicates the bytes,
 * moving hands the storage over. Pointers obtained from a block last only until a call that
 * resizes, assigns or swaps it, so they should be fetched again after one.
 */
#pragma once
// A resizable block of bytes. A block of size 0 holds no storage. Allocation failures throw
// std::bad_alloc.
//
// Threading: a value; the owner serialises access.

#include <cstddef>
#include <cstdint>

#include "audio/HeapBlock.h"

namespace Orrin::Audio {

class MemoryBlock {
public:
    MemoryBlock() = default;
    MemoryBlock(size_t size, bool zeroFill);
    MemoryBlock(const void* bytes, size_t size);
    MemoryBlock(const MemoryBlock& other);
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(const MemoryBlock& other);
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    ~MemoryBlock() = default;

    // Null for an empty block. Constness covers the pointer and not the bytes, which can be
    // written through a const block.
    void* getData() const { return mData.get(); }
    uint8_t* bytes() const { return mData.get(); }
    size_t getSize() const { return mSize; }

    // Keeps the bytes up to the smaller of the two sizes.
    void setSize(size_t newSize, bool zeroFill = false);
    void ensureSize(size_t minimum, bool zeroFill = false);
    void reset();
    void fillWith(uint8_t value);
    void append(const void* bytes, size_t count);
    void replaceWith(const void* bytes, size_t count);
    void insert(const void* bytes, size_t count, size_t position);
    void removeSection(size_t start, size_t count);
    void copyFrom(const void* source, int offset, size_t count);
    void copyTo(void* destination, int offset, size_t count) const;
    void swapWith(MemoryBlock& other) noexcept;
    bool matches(const void* bytes, size_t count) const;
    bool operator==(const MemoryBlock& other) const { return matches(other.getData(), other.getSize()); }
    bool operator!=(const MemoryBlock& other) const { return !(*this == other); }
    int getBitRange(size_t firstBit, int numBits) const;
    void setBitRange(size_t firstBit, int numBits, int value);

private:
    // The true argument makes a failed allocation throw, which is why the methods use the storage
    // without testing for null.
    HeapBlock<uint8_t, true> mData;
    // In bytes, and 0 exactly when mData is null.
    size_t mSize = 0;
};

}  // namespace Orrin::Audio
