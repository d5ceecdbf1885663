#include "foundation/Semaphore.h"

namespace Orrin::Core {

Semaphore::Semaphore(uint64_t initialCount) : m_count(initialCount) {}

Semaphore::~Semaphore() = default;

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_count > 0) {
        --m_count;
        return;
    }
    const uint64_t ticket = m_nextTicket++;
    m_condition.wait(lock, [this, ticket] { return ticket < m_nowServing; });
}

void Semaphore::signal(int n) {
    if (n <= 0) {
        return;
    }
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < n; ++i) {
            if (m_nowServing < m_nextTicket) {
                ++m_nowServing;
                granted = true;
            } else {
                ++m_count;
            }
        }
    }
    if (granted) {
        // Each waiter checks its own ticket, so all are woken and the granted ones pass.
        m_condition.notify_all();
    }
}

}  // namespace Orrin::Core
