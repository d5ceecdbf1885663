#include "platform/MainDispatcher.h"

#include "platform/RunLoopThread.h"

namespace Orrin::Core {

MainDispatcher& MainDispatcher::shared() {
    // Never destroyed: delegate callbacks may still be posted while the process exits.
    static MainDispatcher* dispatcher = new MainDispatcher();
    return *dispatcher;
}

MainDispatcher::MainDispatcher() = default;

MainDispatcher::~MainDispatcher() {
    stopOwnThread();
}

void MainDispatcher::post(Task task) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_executor) {
        Executor executor = m_executor;
        lock.unlock();
        executor(std::move(task));
        return;
    }
    if (m_thread) {
        RunLoopThread* thread = m_thread.get();
        m_queue.push_back(std::move(task));
        // The own thread drains; it is stopped only under this lock, so the pointer stays valid.
        thread->post([this] { drain(); });
        return;
    }
    m_queue.push_back(std::move(task));
    m_posted.notify_all();
}

bool MainDispatcher::runOne(std::unique_lock<std::mutex>& lock) {
    if (m_queue.empty()) {
        return false;
    }
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    return true;
}

size_t MainDispatcher::drain() {
    std::lock_guard<std::mutex> run(m_runMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t count = 0;
    while (runOne(lock)) {
        ++count;
    }
    return count;
}

bool MainDispatcher::drainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        drain();
        if (done()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_posted.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) {
            lock.unlock();
            drain();
            return done();
        }
    }
}

size_t MainDispatcher::pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void MainDispatcher::setExecutor(Executor executor) {
    std::deque<Task> queued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_executor = std::move(executor);
        if (m_executor) {
            queued.swap(m_queue);
        }
    }
    Executor target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        target = m_executor;
    }
    for (Task& task : queued) {
        target(std::move(task));
    }
}

void MainDispatcher::runOnOwnThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread) {
        return;
    }
    m_thread = std::make_unique<RunLoopThread>("ky.main.queue");
    if (!m_queue.empty()) {
        m_thread->post([this] { drain(); });
    }
}

void MainDispatcher::stopOwnThread() {
    std::unique_ptr<RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread.swap(m_thread);
    }
    // Joined outside the lock: the thread may be draining, which takes the lock.
    if (thread && !thread->isCurrent()) {
        thread->performSync([] {});
    }
    thread.reset();
}

}  // namespace Orrin::Core
