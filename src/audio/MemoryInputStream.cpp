#include "audio/MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

MemoryInputStream::MemoryInputStream(const void* bytes, size_t size, bool keepCopy) : m_source(bytes), m_length(size) {
    if (keepCopy) {
        m_ownCopy = MemoryBlock(bytes, size);
        m_source = m_ownCopy.getData();
    }
}

MemoryInputStream::MemoryInputStream(const MemoryBlock& block, bool keepCopy)
    : MemoryInputStream(block.getData(), block.getSize(), keepCopy) {}

MemoryInputStream::MemoryInputStream(MemoryBlock&& block) : m_ownCopy(std::move(block)) {
    m_source = m_ownCopy.getData();
    m_length = m_ownCopy.getSize();
}

int MemoryInputStream::read(void* destination, int maxBytes) {
    if (maxBytes <= 0 || m_position >= m_length) return 0;
    const size_t n = std::min(static_cast<size_t>(maxBytes), m_length - m_position);
    std::memcpy(destination, static_cast<const uint8_t*>(m_source) + m_position, n);
    m_position += n;
    return static_cast<int>(n);
}

bool MemoryInputStream::setPosition(int64_t position) {
    m_position = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(m_length)));
    return true;
}

void MemoryInputStream::skipNextBytes(int64_t count) {
    if (count > 0) setPosition(getPosition() + count);
}

}  // namespace Orrin::Audio
