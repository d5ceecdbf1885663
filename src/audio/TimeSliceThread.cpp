#include "audio/TimeSliceThread.h"

#include <algorithm>

#include "audio/Time.h"
#include "foundation/CoreLog.h"

namespace Orrin::Audio {

TimeSliceThread::TimeSliceThread(const std::string& name) : Thread(name, 0) {}

TimeSliceThread::~TimeSliceThread() {
    if (!stopThread(2000)) {
        // The thread still runs a client of ours; it must end before our members go.
        waitForThreadToExit(-1);
    }
}

void TimeSliceThread::addTimeSliceClient(TimeSliceClient* client, int delayMs) {
    if (client == nullptr) return;
    {
        ScopedLock lock(m_clientListLock);
        client->dueTime = Time::currentTimeMillis() + delayMs;
        if (!contains(client)) m_clients.push_back(client);
    }
    notify();
}

void TimeSliceThread::removeTimeSliceClient(TimeSliceClient* client) {
    ScopedLock listLock(m_clientListLock);
    if (client == m_currentClient) {
        // Wait for the running call to end: release the list, take the call lock, then the list.
        ScopedUnlock unlock(m_clientListLock);
        ScopedLock callLock(m_clientCallLock);
        ScopedLock relock(m_clientListLock);
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
        return;
    }
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void TimeSliceThread::removeAllClients() {
    for (;;) {
        TimeSliceClient* first = getClient(0);
        if (first == nullptr) return;
        removeTimeSliceClient(first);
    }
}

void TimeSliceThread::moveToFrontOfQueue(TimeSliceClient* client) {
    {
        ScopedLock lock(m_clientListLock);
        if (!contains(client)) return;
        client->dueTime = Time::currentTimeMillis();
    }
    notify();
}

int TimeSliceThread::getNumClients() const {
    ScopedLock lock(m_clientListLock);
    return static_cast<int>(m_clients.size());
}

TimeSliceClient* TimeSliceThread::getClient(int index) const {
    ScopedLock lock(m_clientListLock);
    if (index < 0 || index >= static_cast<int>(m_clients.size())) return nullptr;
    return m_clients[static_cast<size_t>(index)];
}

bool TimeSliceThread::contains(const TimeSliceClient* client) const {
    return std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

TimeSliceClient* TimeSliceThread::getNextClient(int index) const {
    const int n = static_cast<int>(m_clients.size());
    if (n == 0) return nullptr;
    TimeSliceClient* best = nullptr;
    for (int i = n; --i >= 0;) {
        TimeSliceClient* c = m_clients[static_cast<size_t>((i + index) % n)];
        if (best == nullptr || c->dueTime < best->dueTime) best = c;
    }
    return best;
}

void TimeSliceThread::run() {
    int index = 0;
    while (!threadShouldExit()) {
        int timeToWait = 500;
        int64_t nextDue = 0;
        int numClients = 0;
        {
            ScopedLock lock(m_clientListLock);
            numClients = static_cast<int>(m_clients.size());
            index = numClients > 0 ? (index + 1) % numClients : 0;
            if (TimeSliceClient* next = getNextClient(index)) nextDue = next->dueTime;
        }
        if (numClients > 0) {
            const int64_t now = Time::currentTimeMillis();
            if (now < nextDue) {
                timeToWait = static_cast<int>(std::min<int64_t>(500, nextDue - now));
            } else {
                timeToWait = index == 0 ? 1 : 0;
                ScopedLock callLock(m_clientCallLock);
                TimeSliceClient* client = nullptr;
                {
                    ScopedLock listLock(m_clientListLock);
                    client = getNextClient(index);
                    m_currentClient = client;
                }
                if (client != nullptr) {
                    const int msUntilNext = client->useTimeSlice();
                    ScopedLock listLock(m_clientListLock);
                    if (msUntilNext < 0) {
                        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
                    } else if (contains(client)) {
                        client->dueTime = now + msUntilNext;
                    }
                    m_currentClient = nullptr;
                }
            }
        }
        if (timeToWait > 0) wait(timeToWait);
    }
}

}  // namespace Orrin::Audio
