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
    std::lock_guard<std::mutex> lock(m_mutex);
    bool granted = false;
    for (int i = 0; i < n; ++i) {
        if (m_nowServing < m_nextTicket) {
            ++m_nowServing;
            granted = true;
        } else {
            ++m_count;
        }
    }
    // Notified under the mutex: a waiter that returns may destroy the semaphore at once (a
    // completion signal on the stack), so the signalling thread must be done with the condition
    // variable before any waiter can get past its wait. Each waiter checks its own ticket, so all
    // are woken and the granted ones pass.
    if (granted) {
        m_condition.notify_all();
    }
}

uint64_t Semaphore::waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tickets handed out but not yet granted belong to threads still blocked.
    return m_nextTicket - m_nowServing;
}

}  // namespace Orrin::Core
