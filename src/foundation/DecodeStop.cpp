/*
 * Keeps one stop-flag pointer per thread, which a scope swaps in and its destructor puts back,
 * while the step hook and the tally of abandoned decodes are shared by the whole process.
 */
#include "foundation/DecodeStop.h"

namespace Orrin::Core {

namespace {

const std::atomic<bool>*& flagOfThread() {
    thread_local const std::atomic<bool>* flag = nullptr;
    return flag;
}

std::atomic<int64_t> gAbandoned{0};
std::atomic<DecodeStop::StepHook> gStepHook{nullptr};

}  // namespace

bool DecodeStop::requested() {
    const std::atomic<bool>* flag = flagOfThread();
    if (flag == nullptr) return false;
    // Loading the pointer once means that a hook removed meanwhile cannot become a null call.
    if (const StepHook hook = gStepHook.load()) hook(*flag);
    return flag->load(std::memory_order_acquire);
}

void DecodeStop::noteAbandoned() { ++gAbandoned; }

int64_t DecodeStop::abandonedCount() { return gAbandoned.load(); }

void DecodeStop::setStepHook(StepHook hook) { gStepHook = hook; }

DecodeStop::Scope::Scope(const std::atomic<bool>* flag) : mPrevious(flagOfThread()) { flagOfThread() = flag; }

DecodeStop::Scope::~Scope() { flagOfThread() = mPrevious; }

}  // namespace Orrin::Core
