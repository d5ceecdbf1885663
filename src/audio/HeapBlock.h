/*
 * Owns a single pointer from the C allocator and hands it out without bounds checks, since the
 * element count is not stored and is the owner's to remember. Elements are neither constructed nor
 * destroyed, and a realloc moves them as plain bytes, so Element has to be a trivial type.
 * Allocating afresh drops the old contents, while realloc keeps them.
 */
#pragma once
// Storage from the C allocator, freed on destruction. With throwOnFailure an allocation that
// fails throws std::bad_alloc; otherwise the pointer simply stays null.
//
// Threading: none of its own; the owner serialises access.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Orrin::Audio {

template <typename Element, bool throwOnFailure = false>
class HeapBlock {
public:
    HeapBlock() = default;
    explicit HeapBlock(size_t count, bool zeroFill = false) { allocate(count, zeroFill); }
    ~HeapBlock() { std::free(mData); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    HeapBlock(HeapBlock&& other) noexcept : mData(other.mData) { other.mData = nullptr; }
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        // The other block takes this one's old storage and frees it when it is destroyed or
        // reallocated.
        std::swap(mData, other.mData);
        return *this;
    }

    Element* get() const { return mData; }
    operator Element*() const { return mData; }
    Element& operator[](size_t i) const { return mData[i]; }
    Element* operator+(size_t i) const { return mData + i; }

    void allocate(size_t count, bool zeroFill) {
        // The old storage goes first, and free() also nulls the pointer, so a throw from check()
        // leaves nothing for the destructor to free twice.
        free();
        mData = static_cast<Element*>(zeroFill ? std::calloc(count, sizeof(Element))
                                               : std::malloc(count * sizeof(Element)));
        check();
    }
    void malloc(size_t count, size_t elementSize = sizeof(Element)) {
        free();
        mData = static_cast<Element*>(std::malloc(count * elementSize));
        check();
    }
    void realloc(size_t count, size_t elementSize = sizeof(Element)) {
        void* grown = mData == nullptr ? std::malloc(count * elementSize) : std::realloc(mData, count * elementSize);
        // A null result for zero bytes is no failure. On a real one std::realloc leaves the old
        // storage valid, so mData must not be overwritten.
        if (grown == nullptr && count * elementSize != 0) {
            if constexpr (throwOnFailure) throw std::bad_alloc();
            return;  // the old storage stays
        }
        mData = static_cast<Element*>(grown);
    }
    void free() {
        std::free(mData);
        mData = nullptr;
    }
    void swapWith(HeapBlock& other) { std::swap(mData, other.mData); }

private:
    void check() {
        if constexpr (throwOnFailure) {
            if (mData == nullptr) throw std::bad_alloc();
        }
    }

    Element* mData = nullptr;
};

}  // namespace Orrin::Audio
