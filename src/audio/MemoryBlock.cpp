#include "audio/MemoryBlock.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

MemoryBlock::MemoryBlock(size_t size, bool zeroFill) : m_size(size) {
    if (size > 0) m_data.allocate(size, zeroFill);
}

MemoryBlock::MemoryBlock(const void* bytes, size_t size) : m_size(size) {
    if (size > 0) {
        m_data.malloc(size);
        if (bytes != nullptr) std::memcpy(m_data.get(), bytes, size);
    }
}

MemoryBlock::MemoryBlock(const MemoryBlock& other) : MemoryBlock(other.getData(), other.getSize()) {}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept : m_data(std::move(other.m_data)), m_size(other.m_size) {
    other.m_size = 0;
}

MemoryBlock& MemoryBlock::operator=(const MemoryBlock& other) {
    if (this != &other) {
        setSize(other.m_size, false);
        if (m_size > 0) std::memcpy(m_data.get(), other.m_data.get(), m_size);
    }
    return *this;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    m_data.swapWith(other.m_data);
    std::swap(m_size, other.m_size);
    return *this;
}

void MemoryBlock::setSize(size_t newSize, bool zeroFill) {
    if (newSize == m_size) return;
    if (newSize == 0) {
        reset();
        return;
    }
    if (m_data.get() == nullptr) {
        m_data.allocate(newSize, zeroFill);
    } else {
        m_data.realloc(newSize);
        if (zeroFill && newSize > m_size) std::memset(m_data.get() + m_size, 0, newSize - m_size);
    }
    m_size = newSize;
}

void MemoryBlock::ensureSize(size_t minimum, bool zeroFill) {
    if (m_size < minimum) setSize(minimum, zeroFill);
}

void MemoryBlock::reset() {
    m_data.free();
    m_size = 0;
}

void MemoryBlock::fillWith(uint8_t value) {
    if (m_size > 0) std::memset(m_data.get(), value, m_size);
}

void MemoryBlock::append(const void* bytes, size_t count) {
    if (count == 0) return;
    const size_t oldSize = m_size;
    setSize(oldSize + count);
    std::memcpy(m_data.get() + oldSize, bytes, count);
}

void MemoryBlock::replaceWith(const void* bytes, size_t count) {
    if (count == 0) return;
    setSize(count);
    std::memcpy(m_data.get(), bytes, count);
}

void MemoryBlock::insert(const void* bytes, size_t count, size_t position) {
    if (count == 0) return;
    position = std::min(position, m_size);
    const size_t oldSize = m_size;
    setSize(oldSize + count);
    std::memmove(m_data.get() + position + count, m_data.get() + position, oldSize - position);
    std::memcpy(m_data.get() + position, bytes, count);
}

void MemoryBlock::removeSection(size_t start, size_t count) {
    if (start >= m_size) return;
    if (count >= m_size - start) {
        setSize(start);
    } else if (count > 0) {
        std::memmove(m_data.get() + start, m_data.get() + start + count, m_size - start - count);
        setSize(m_size - count);
    }
}

void MemoryBlock::copyFrom(const void* source, int offset, size_t count) {
    const uint8_t* src = static_cast<const uint8_t*>(source);
    if (offset < 0) {
        const size_t skip = static_cast<size_t>(-static_cast<int64_t>(offset));
        if (skip >= count) return;
        src += skip;
        count -= skip;
        offset = 0;
    }
    const size_t at = static_cast<size_t>(offset);
    if (at >= m_size) return;
    count = std::min(count, m_size - at);
    if (count > 0) std::memcpy(m_data.get() + at, src, count);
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
    const size_t inside = at >= m_size ? 0 : std::min(count, m_size - at);
    if (inside > 0) std::memcpy(dst, m_data.get() + at, inside);
    if (count > inside) std::memset(dst + inside, 0, count - inside);
}

void MemoryBlock::swapWith(MemoryBlock& other) noexcept {
    m_data.swapWith(other.m_data);
    std::swap(m_size, other.m_size);
}

bool MemoryBlock::matches(const void* bytes, size_t count) const {
    return count == m_size && (count == 0 || std::memcmp(bytes, m_data.get(), count) == 0);
}

int MemoryBlock::getBitRange(size_t firstBit, int numBits) const {
    numBits = std::min(numBits, 32);
    uint32_t result = 0;
    size_t byte = firstBit >> 3;
    int offsetInByte = static_cast<int>(firstBit & 7);
    int bitsSoFar = 0;
    while (numBits > 0 && byte < m_size) {
        const int bitsThisTime = std::min(numBits, 8 - offsetInByte);
        const uint32_t mask = (0xffu >> (8 - bitsThisTime)) << offsetInByte;
        result |= ((m_data[byte] & mask) >> offsetInByte) << bitsSoFar;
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
    while (numBits > 0 && byte < m_size) {
        const int bitsThisTime = std::min(numBits, 8 - offsetInByte);
        const uint32_t mask = (0xffu >> (8 - bitsThisTime)) << offsetInByte;
        m_data[byte] = static_cast<uint8_t>((m_data[byte] & ~mask) | ((bits << offsetInByte) & mask));
        bits >>= bitsThisTime;
        numBits -= bitsThisTime;
        ++byte;
        offsetInByte = 0;
    }
}

}  // namespace Orrin::Audio
