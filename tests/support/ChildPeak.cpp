#include "support/ChildPeak.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kytest {

namespace {

// Peak resident size of this process so far, in kB.
long peakResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return kb;
}

}  // namespace

long peakBoundKb(long boundKb) {
    // The address sanitizer keeps up to 256 MB of freed blocks in quarantine and its allocator keeps
    // regions per size class, on top of shadow memory and red zones around every block. The thread
    // sanitizer's shadow takes several bytes for each byte the work touches, and its allocator
    // keeps freed blocks too.
    [[maybe_unused]] constexpr long kSanitizerAllowanceKb = 768L * 1024;
    // gcc says it by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return boundKb * 4 + kSanitizerAllowanceKb;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return boundKb * 4 + kSanitizerAllowanceKb;
#endif
#endif
    return boundKb;
}

ChildPeak measureInChild(const std::function<bool()>& work) {
    ChildPeak peak;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return peak;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return peak;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        const long before = peakResidentKb();
        const bool result = work();
        long growth = peakResidentKb() - before;
        struct rusage children {};
        if (::getrusage(RUSAGE_CHILDREN, &children) == 0) growth = std::max(growth, children.ru_maxrss);
        const long report[2] = {result ? 1 : 0, before < 0 ? -1 : growth};
        const ssize_t written = ::write(pipeEnds[1], report, sizeof report);
        std::_Exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long report[2] = {0, -1};
    const ssize_t got = ::read(pipeEnds[0], report, sizeof report);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got == static_cast<ssize_t>(sizeof report) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        peak.ran = true;
        peak.result = report[0] != 0;
        peak.growthKb = report[1];
    }
    return peak;
}

}  // namespace kytest
