#include "audio/BufferedInputStream.h"

#include <algorithm>
#include <cstring>

namespace Orrin::Audio {

namespace {
int chooseBufferSize(InputStream& source, int requested) {
    int size = std::max(256, requested);
    const int64_t total = source.getTotalLength();
    if (total >= 0 && total < size) size = static_cast<int>(std::max<int64_t>(32, total));
    return size;
}
}  // namespace

BufferedInputStream::BufferedInputStream(InputStream* source, int bufferSize, bool deleteSourceWhenDestroyed)
    : m_source(source),
      m_ownsSource(deleteSourceWhenDestroyed),
      m_bufferSize(chooseBufferSize(*source, bufferSize)),
      m_position(source->getPosition()),
      m_bufferStart(m_position) {
    m_buffer.malloc(static_cast<size_t>(m_bufferSize));
}

BufferedInputStream::BufferedInputStream(InputStream& source, int bufferSize)
    : BufferedInputStream(&source, bufferSize, false) {}

BufferedInputStream::~BufferedInputStream() {
    if (m_ownsSource) delete m_source;
}

bool BufferedInputStream::isExhausted() {
    if (m_position < m_bufferEnd) return false;
    return m_source->isExhausted();
}

bool BufferedInputStream::setPosition(int64_t position) {
    m_position = std::max<int64_t>(0, position);
    return true;
}

char BufferedInputStream::peekByte() {
    if (!ensureBuffered()) return 0;
    return m_position < m_bufferEnd ? m_buffer[static_cast<size_t>(m_position - m_bufferStart)] : 0;
}

bool BufferedInputStream::ensureBuffered() {
    if (m_buffer.get() == nullptr) return false;
    const int64_t bufferEndOverlap = m_bufferEnd - m_keepBytes;
    if (m_position >= m_bufferStart && m_position < bufferEndOverlap) return true;
    int got = 0;
    if (m_position < m_bufferEnd && m_position >= m_bufferStart) {
        const int kept = static_cast<int>(m_bufferEnd - m_position);
        std::memmove(m_buffer.get(), m_buffer.get() + (m_position - m_bufferStart), static_cast<size_t>(kept));
        m_bufferStart = m_position;
        got = m_source->read(m_buffer.get() + kept, m_bufferSize - kept);
        if (got < 0) return false;
        m_bufferEnd += got;
        got += kept;
    } else {
        m_bufferStart = m_position;
        if (!m_source->setPosition(m_bufferStart)) return false;
        got = m_source->read(m_buffer.get(), m_bufferSize);
        if (got < 0) return false;
        m_bufferEnd = m_bufferStart + got;
    }
    if (got < m_bufferSize) std::memset(m_buffer.get() + got, 0, static_cast<size_t>(m_bufferSize - got));
    return true;
}

int BufferedInputStream::read(void* destination, int maxBytes) {
    if (maxBytes <= 0) return 0;
    char* dst = static_cast<char*>(destination);
    if (m_position >= m_bufferStart && m_position + maxBytes <= m_bufferEnd) {
        std::memcpy(dst, m_buffer.get() + (m_position - m_bufferStart), static_cast<size_t>(maxBytes));
        m_position += maxBytes;
        return maxBytes;
    }
    if ((m_position < m_bufferStart || m_position >= m_bufferEnd) && !ensureBuffered()) return 0;
    int bytesRead = 0;
    while (maxBytes > 0) {
        const int64_t available = m_bufferEnd - m_position;
        const int n = static_cast<int>(std::clamp<int64_t>(available, 0, maxBytes));
        if (n > 0) {
            std::memcpy(dst, m_buffer.get() + (m_position - m_bufferStart), static_cast<size_t>(n));
            maxBytes -= n;
            bytesRead += n;
            m_position += n;
            dst += n;
        }
        const int64_t oldEnd = m_bufferEnd;
        if (maxBytes == 0 || !ensureBuffered() || oldEnd == m_bufferEnd || isExhausted()) break;
    }
    return bytesRead;
}

}  // namespace Orrin::Audio
