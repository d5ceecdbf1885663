#include "audio/WaitableEvent.h"

#include <chrono>

namespace Orrin::Audio {

WaitableEvent::WaitableEvent(bool manualReset) : m_manualReset(manualReset) {}

bool WaitableEvent::wait(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto isSignalled = [this] { return m_signalled.load(); };
    if (timeoutMs < 0) {
        m_condition.wait(lock, isSignalled);
    } else if (!m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return false;
    }
    if (!m_manualReset) m_signalled = false;
    return true;
}

void WaitableEvent::signal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    m_condition.notify_all();
}

void WaitableEvent::reset() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

}  // namespace Orrin::Audio
