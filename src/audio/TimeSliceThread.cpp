/*
 * Runs many clients on one thread, one call at a time, choosing the client with the earliest due
 * time. The run loop peeks at the next due time, then either sleeps until then or takes the call
 * lock, picks a client and calls it with the list lock released. Other threads can therefore edit
 * the list during a call, and mCurrentClient tells a remover that it has to wait. Adding or
 * advancing a client notifies the loop so that its sleep ends early.
 */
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
        ScopedLock lock(mClientListLock);
        client->dueTime = Time::currentTimeMillis() + delayMs;
        // Adding a listed client again only changes its due time; it is never listed twice.
        if (!contains(client)) mClients.push_back(client);
    }
    notify();
}

void TimeSliceThread::removeTimeSliceClient(TimeSliceClient* client) {
    ScopedLock listLock(mClientListLock);
    if (client == mCurrentClient) {
        // Wait for the running call to end: release the list, take the call lock, then the list.
        ScopedUnlock unlock(mClientListLock);
        // The running call holds this lock until mCurrentClient is null again, so once it is
        // acquired here the client is no longer in use.
        ScopedLock callLock(mClientCallLock);
        ScopedLock relock(mClientListLock);
        mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
        return;
    }
    mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
}

void TimeSliceThread::removeAllClients() {
    for (;;) {
        // No lock is held between rounds, because removing the running client has to wait for its
        // call to end.
        TimeSliceClient* first = getClient(0);
        if (first == nullptr) return;
        removeTimeSliceClient(first);
    }
}

void TimeSliceThread::moveToFrontOfQueue(TimeSliceClient* client) {
    {
        ScopedLock lock(mClientListLock);
        if (!contains(client)) return;
        // Becomes due now, but a client with an even earlier due time still goes first.
        client->dueTime = Time::currentTimeMillis();
    }
    notify();
}

int TimeSliceThread::getNumClients() const {
    ScopedLock lock(mClientListLock);
    return static_cast<int>(mClients.size());
}

TimeSliceClient* TimeSliceThread::getClient(int index) const {
    ScopedLock lock(mClientListLock);
    if (index < 0 || index >= static_cast<int>(mClients.size())) return nullptr;
    return mClients[static_cast<size_t>(index)];
}

bool TimeSliceThread::contains(const TimeSliceClient* client) const {
    return std::find(mClients.begin(), mClients.end(), client) != mClients.end();
}

TimeSliceClient* TimeSliceThread::getNextClient(int index) const {
    const int n = static_cast<int>(mClients.size());
    if (n == 0) return nullptr;
    TimeSliceClient* best = nullptr;
    // On equal due times the first one examined wins, and that is the slot just before index. With
    // three clients and index 1 the order is 0, 2, 1; with index 2 it is 1, 0, 2, so ties rotate
    // as run() advances index.
    for (int i = n; --i >= 0;) {
        TimeSliceClient* c = mClients[static_cast<size_t>((i + index) % n)];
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
            ScopedLock lock(mClientListLock);
            numClients = static_cast<int>(mClients.size());
            index = numClients > 0 ? (index + 1) % numClients : 0;
            if (TimeSliceClient* next = getNextClient(index)) nextDue = next->dueTime;
        }
        if (numClients > 0) {
            const int64_t now = Time::currentTimeMillis();
            if (now < nextDue) {
                timeToWait = static_cast<int>(std::min<int64_t>(500, nextDue - now));
            } else {
                // Sleeps 1 ms once per cycle of index, which is after every call when there is a
                // single client.
                timeToWait = index == 0 ? 1 : 0;
                ScopedLock callLock(mClientCallLock);
                TimeSliceClient* client = nullptr;
                {
                    ScopedLock listLock(mClientListLock);
                    // Chosen again, because the list may have changed since the lock was released
                    // above.
                    client = getNextClient(index);
                    mCurrentClient = client;
                }
                if (client != nullptr) {
                    const int msUntilNext = client->useTimeSlice();
                    ScopedLock listLock(mClientListLock);
                    if (msUntilNext < 0) {
                        mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
                    } else if (contains(client)) {
                        // Counted from before the call: a client that works for 5 ms and returns
                        // 20 is due 15 ms after it finishes.
                        client->dueTime = now + msUntilNext;
                    }
                    mCurrentClient = nullptr;
                }
            }
        }
        if (timeToWait > 0) wait(timeToWait);
    }
}

}  // namespace Orrin::Audio
