/*
 * Routes a decoding failure to the record of the job the calling thread works for. A scope swaps a
 * shared pointer into thread-local storage, report writes through it, and the record keeps the
 * first failure under its own mutex.
 */
#include "foundation/DrawFailure.h"

#include <utility>

namespace Orrin::Core {

namespace {

std::shared_ptr<DrawFailure>& threadRecord() {
    thread_local std::shared_ptr<DrawFailure> record;
    return record;
}

}  // namespace

void DrawFailure::record(const std::string& file, const std::string& why) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mWhy.empty()) return;
    mFile = file;
    // mWhy doubles as the failed flag, so an empty reason is replaced by a text; left empty, the
    // failure would go unseen and the next would overwrite it.
    mWhy = why.empty() ? std::string("cannot be decoded") : why;
}

std::string DrawFailure::first() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWhy.empty() ? std::string() : mFile + ": " + mWhy;
}

std::string DrawFailure::file() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFile;
}

bool DrawFailure::failed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mWhy.empty();
}

std::shared_ptr<DrawFailure> DrawFailure::current() { return threadRecord(); }

bool DrawFailure::report(const std::string& file, const std::string& why) {
    const std::shared_ptr<DrawFailure>& record = threadRecord();
    if (!record) return false;
    record->record(file, why);
    return true;
}

DrawFailure::Scope::Scope(std::shared_ptr<DrawFailure> record) : mPrevious(std::move(threadRecord())) {
    threadRecord() = std::move(record);
}

DrawFailure::Scope::~Scope() { threadRecord() = std::move(mPrevious); }

}  // namespace Orrin::Core
