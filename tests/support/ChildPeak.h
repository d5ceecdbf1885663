#pragma once
// Memory a piece of work costs, measured in a child process of its own (so that what the test
// process held before, or frees after, does not count).

#include <functional>

namespace kytest {

struct ChildPeak {
    bool ran = false;     // the child finished and reported
    bool result = false;  // what the work returned
    long growthKb = -1;   // the child's peak resident size above its size before the work, in kB
};

// Runs work in a forked child and reports its result and the growth of the child's peak resident
// size (VmHWM) over the work; subprocesses the work waits for count with their own peak.
ChildPeak measureInChild(const std::function<bool()>& work);

// The bound on growthKb for work that stays under boundKb in a plain build. The address sanitizer's
// shadow memory, its quarantine of freed blocks and its allocator's regions add to every peak, the
// more the more blocks the work frees (a 64 MB bound measured 92 MB, a 30 MB one 585 MB), so its
// build allows four times as much plus 768 MB: still below what a reader allocating a size a
// hostile file claims (gigabytes) would reach. The thread sanitizer's build (its shadow memory: a
// 30 MB bound measured 57 MB) allows the same.
long peakBoundKb(long boundKb);

}  // namespace kytest
