#pragma once
// A background thread that shares its time among clients. Each client's useTimeSlice() returns
// the milliseconds until it wants to run again (0: at once), or a negative value to leave the
// thread for good. The earliest due client runs next.
//
// Threading: clients may be added, moved and removed from any thread, also while one runs; a
// remover of the running client waits for that call to end, and after removal the client is never
// called again. Lock order: clientCallLock before clientListLock.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/CriticalSection.h"
#include "audio/Thread.h"

namespace Orrin::Audio {

class TimeSliceThread;

class TimeSliceClient {
public:
    virtual ~TimeSliceClient() = default;
    // Called on the thread; returns milliseconds until the next call, negative to leave.
    virtual int useTimeSlice() = 0;

private:
    friend class TimeSliceThread;
    int64_t dueTime = 0;  // guarded by the thread's clientListLock
};

class TimeSliceThread : public Thread {
public:
    explicit TimeSliceThread(const std::string& name);
    // Stops the thread (2,000 ms, then without limit with a log line: the thread may still be
    // calling a client, so the object cannot go before it ends).
    ~TimeSliceThread() override;

    void addTimeSliceClient(TimeSliceClient* client, int delayMs = 0);
    void removeTimeSliceClient(TimeSliceClient* client);
    void removeAllClients();
    void moveToFrontOfQueue(TimeSliceClient* client);
    int getNumClients() const;
    TimeSliceClient* getClient(int index) const;
    // Callers hold clientListLock.
    bool contains(const TimeSliceClient* client) const;

    void run() override;

private:
    TimeSliceClient* getNextClient(int index) const;

    CriticalSection mClientCallLock;
    CriticalSection mClientListLock;
    std::vector<TimeSliceClient*> mClients;
    TimeSliceClient* mCurrentClient = nullptr;
};

}  // namespace Orrin::Audio
