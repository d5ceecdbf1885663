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
    ~HeapBlock() { std::free(m_data); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    HeapBlock(HeapBlock&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        std::swap(m_data, other.m_data);
        return *this;
    }

    Element* get() const { return m_data; }
    operator Element*() const { return m_data; }
    Element& operator[](size_t i) const { return m_data[i]; }
    Element* operator+(size_t i) const { return m_data + i; }

    void allocate(size_t count, bool zeroFill) {
        free();
        m_data = static_cast<Element*>(zeroFill ? std::calloc(count, sizeof(Element)) : std::malloc(count * sizeof(Element)));
        check();
    }
    void malloc(size_t count, size_t elementSize = sizeof(Element)) {
        free();
        m_data = static_cast<Element*>(std::malloc(count * elementSize));
        check();
    }
    void realloc(size_t count, size_t elementSize = sizeof(Element)) {
        void* grown = m_data == nullptr ? std::malloc(count * elementSize) : std::realloc(m_data, count * elementSize);
        if (grown == nullptr && count * elementSize != 0) {
            if constexpr (throwOnFailure) throw std::bad_alloc();
            return;  // the old storage stays
        }
        m_data = static_cast<Element*>(grown);
    }
    void free() {
        std::free(m_data);
        m_data = nullptr;
    }
    void swapWith(HeapBlock& other) { std::swap(m_data, other.m_data); }

private:
    void check() {
        if constexpr (throwOnFailure) {
            if (m_data == nullptr) throw std::bad_alloc();
        }
    }

    Element* m_data = nullptr;
};

}  // namespace Orrin::Audio
