/*
 * Keeps one atomic nanosecond total per stage and a thread-local chain of open scopes that feeds
 * those totals. A scope links itself in front of the chain when it opens; closing it unlinks it,
 * reports its whole time to the scope outside it and adds only its own share to the total. Scopes
 * must therefore close in reverse order, on the thread that opened them.
 */
#include "foundation/StageClock.h"

#include <time.h>

namespace Orrin::Core {

std::atomic<bool> StageClock::sEnabled{false};
std::atomic<int64_t> StageClock::sNanos[static_cast<int>(ExportStage::Count)] = {};

namespace {
// The innermost open scope of the calling thread.
thread_local StageClock::Scope* tInnermost = nullptr;
}  // namespace

void StageClock::setEnabled(bool enabled) { sEnabled.store(enabled, std::memory_order_relaxed); }

double StageClock::seconds(ExportStage stage) {
    const int index = static_cast<int>(stage);
    // Count and values outside the enumeration would index past the array.
    if (index < 0 || index >= static_cast<int>(ExportStage::Count)) return 0.0;
    return static_cast<double>(sNanos[index].load(std::memory_order_relaxed)) * 1e-9;
}

void StageClock::reset() {
    for (auto& nanos : sNanos) nanos.store(0, std::memory_order_relaxed);
}

const char* StageClock::name(ExportStage stage) {
    switch (stage) {
        case ExportStage::Decode:
            return "decode";
        case ExportStage::Convert:
            return "conversion of decoded pictures";
        case ExportStage::Upload:
            return "upload";
        case ExportStage::Draw:
            return "draw";
        case ExportStage::ReadBack:
            return "read-back";
        case ExportStage::ToYuv:
            return "conversion to YUV";
        case ExportStage::Encode:
            return "encode";
        case ExportStage::Sound:
            return "sound";
        case ExportStage::Count:
            break;
    }
    return "?";
}

int64_t StageClock::threadNanos() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

StageClock::Scope::Scope(ExportStage stage) : mStage(stage) {
    // mStart stays -1 here, so the destructor does nothing even if the clock is enabled meanwhile.
    if (!enabled()) return;
    mOuter = tInnermost;
    tInnermost = this;
    mStart = threadNanos();
}

StageClock::Scope::~Scope() {
    // Tests the scope's own start, not enabled(), so a scope opened while the clock was on still
    // unlinks itself after it is switched off.
    if (mStart < 0) return;
    const int64_t spent = threadNanos() - mStart;
    tInnermost = mOuter;
    // The outer scope gets the full time, nested scopes included. With Draw open for 10 ms around
    // an Upload of 3 ms, Upload adds 3 and Draw adds 10 - 3 = 7.
    if (mOuter != nullptr) mOuter->mInner += spent;
    const int index = static_cast<int>(mStage);
    if (index >= 0 && index < static_cast<int>(ExportStage::Count)) {
        sNanos[index].fetch_add(spent - mInner, std::memory_order_relaxed);
    }
}

}  // namespace Orrin::Core
