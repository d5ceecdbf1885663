/*
 * Wraps a pthread mutex whose attributes are set once at construction, the other methods passing
 * straight through to it.
 */
#include "audio/CriticalSection.h"

namespace Orrin::Audio {

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // A holder runs at its highest waiter's priority, so threads of middling priority cannot
    // prolong the wait.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&mMutex); }

void CriticalSection::enter() const { pthread_mutex_lock(&mMutex); }

bool CriticalSection::tryEnter() const { return pthread_mutex_trylock(&mMutex) == 0; }

void CriticalSection::exit() const { pthread_mutex_unlock(&mMutex); }

}  // namespace Orrin::Audio
