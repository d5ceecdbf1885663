#include "audio/MemoryOutputStream.h"

#include <algorithm>
#include <cstring>

#include "audio/InputStream.h"

namespace Orrin::Audio {

MemoryOutputStream::MemoryOutputStream(size_t initialSize) : m_targetBlock(&m_ownBlock) {
    m_ownBlock.setSize(initialSize, false);
}

MemoryOutputStream::MemoryOutputStream(MemoryBlock& block, bool append) : m_targetBlock(&block) {
    if (append) m_position = m_dataSize = block.getSize();
}

MemoryOutputStream::MemoryOutputStream(void* buffer, size_t capacity)
    : m_targetBlock(nullptr), m_externalBuffer(buffer), m_externalCapacity(capacity) {}

MemoryOutputStream::~MemoryOutputStream() {
    trimExternalBlockSize();
}

void MemoryOutputStream::flush() {
    trimExternalBlockSize();
}

void MemoryOutputStream::trimExternalBlockSize() {
    if (m_targetBlock != nullptr && m_targetBlock != &m_ownBlock) m_targetBlock->setSize(m_dataSize, false);
}

void MemoryOutputStream::preallocate(size_t bytes) {
    if (m_targetBlock != nullptr) m_targetBlock->ensureSize(bytes + 1);
}

uint8_t* MemoryOutputStream::prepareToWrite(size_t count) {
    const size_t needed = m_position + count;
    uint8_t* data = nullptr;
    if (m_targetBlock != nullptr) {
        if (needed >= m_targetBlock->getSize()) {
            const size_t grown = (needed + std::min<size_t>(needed / 2, 1024 * 1024) + 32) & ~static_cast<size_t>(31);
            m_targetBlock->ensureSize(grown, false);
        }
        data = m_targetBlock->bytes();
    } else {
        if (needed > m_externalCapacity) return nullptr;
        data = static_cast<uint8_t*>(m_externalBuffer);
    }
    uint8_t* at = data + m_position;
    m_position += count;
    m_dataSize = std::max(m_dataSize, m_position);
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
    if (m_targetBlock == nullptr) return m_externalBuffer;
    if (m_targetBlock->getSize() > m_dataSize) m_targetBlock->bytes()[m_dataSize] = 0;
    return m_targetBlock->getData();
}

bool MemoryOutputStream::setPosition(int64_t position) {
    // A negative position, taken as unsigned, is beyond everything and clamps to the data's end.
    const uint64_t p = static_cast<uint64_t>(position);
    if (position >= 0 && p > m_dataSize) return false;
    m_position = static_cast<size_t>(std::min<uint64_t>(p, m_dataSize));
    return true;
}

int64_t MemoryOutputStream::writeFromInputStream(InputStream& source, int64_t maxBytes) {
    const int64_t remaining = source.getTotalLength() - source.getPosition();
    if (source.getTotalLength() >= 0 && remaining > 0) {
        if (maxBytes < 0 || maxBytes > remaining) maxBytes = remaining;
        preallocate(m_dataSize + static_cast<size_t>(maxBytes));
    }
    return OutputStream::writeFromInputStream(source, maxBytes);
}

}  // namespace Orrin::Audio
