#include "platform/DisplayLink.h"

namespace Orrin::Core {

DisplayLink::DisplayLink(RunLoopThread& loop, double framesPerSecond, Callback callback)
    : m_loop(loop), m_rate(framesPerSecond > 0 ? framesPerSecond : 60.0), m_state(std::make_shared<State>()) {
    m_state->callback = std::move(callback);
}

DisplayLink::~DisplayLink() {
    invalidate();
}

void DisplayLink::resume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_invalid || m_timer != 0) {
        return;
    }
    const auto period = std::chrono::duration_cast<RunLoopThread::Clock::duration>(std::chrono::duration<double>(1.0 / m_rate));
    m_state->paused = false;
    m_timer = m_loop.addTimer(RunLoopThread::Clock::now() + period, period, [state = m_state] {
        // A tick already taken from the loop when pause() ran is not delivered.
        if (state->paused.load()) {
            return;
        }
        ++state->fires;
        state->callback();
    });
}

void DisplayLink::pause() {
    m_state->paused = true;
    stopTimer();
}

void DisplayLink::invalidate() {
    m_invalid = true;
    pause();
    // Off the loop, wait out a callback that may be running now.
    if (!m_loop.isCurrent()) {
        m_loop.performSync([] {});
    }
}

void DisplayLink::stopTimer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timer != 0) {
        m_loop.cancelTimer(m_timer);
        m_timer = 0;
    }
}

}  // namespace Orrin::Core
