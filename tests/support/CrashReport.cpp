// A suite that crashes shows in ctest as "SegFault" after whatever it had printed, which says
// nothing of where. This handler prints the signal, the test that was running and the crashing
// thread's stack with functions and source lines, then lets the process die of the same signal.
// Sanitizer builds keep their own, better reports.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KY_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KY_SANITIZED_BUILD 1
#endif

#ifndef KY_SANITIZED_BUILD
namespace {

void writeText(const char* text) {
    const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// One addr2line run for a run of frames in the same file: reading its debug information is the
// slow part.
void describe(const char* file, const uintptr_t* offsets, int count) {
    char command[4096];
    int used = std::snprintf(command, sizeof command, "addr2line -C -f -i -p -e '%s'", file);
    for (int i = 0; i < count && used > 0 && used < int(sizeof command) - 40; ++i) {
        used += std::snprintf(command + used, sizeof command - size_t(used), " %#lx", (unsigned long)offsets[i]);
    }
    if (used <= 0 || used >= int(sizeof command) - 40) return;
    std::snprintf(command + used, sizeof command - size_t(used), " 1>&2");
    if (std::system(command) != 0) {
        char line[600];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "  %s+%#lx\n", file, (unsigned long)offsets[i]);
            writeText(line);
        }
    }
}

// The instruction that faulted, when the machine's context says it.
void* faultingInstruction(const void* context) {
#if defined(__x86_64__)
    return context != nullptr
               ? reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP])
               : nullptr;
#elif defined(__aarch64__)
    return context != nullptr ? reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc)
                              : nullptr;
#else
    (void)context;
    return nullptr;
#endif
}

void report(int signal, const void* context) {
    char line[600];
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::snprintf(line, sizeof line, "\n*** signal %d (%s) in %s%s%s; the crashing thread's stack:\n", signal,
                  strsignal(signal), test != nullptr ? test->test_suite_name() : "no test", test != nullptr ? "." : "",
                  test != nullptr ? test->name() : "");
    writeText(line);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // The handler's own frames are left out: the stack starts where the signal came.
    void* const pc = faultingInstruction(context);
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (frames[i] == pc) first = i;
    }
    const char* runFile = nullptr;
    uintptr_t offsets[64];
    int runLength = 0;
    for (int i = first; i <= count; ++i) {
        Dl_info info{};
        const bool known = i < count && dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr;
        if (runLength > 0 && (!known || std::strcmp(info.dli_fname, runFile) != 0)) {
            describe(runFile, offsets, runLength);
            runLength = 0;
        }
        if (i == count) break;
        if (!known) {
            std::snprintf(line, sizeof line, "  %p\n", frames[i]);
            writeText(line);
            continue;
        }
        // A return address points past its call: a byte back lands on the call's own line.
        runFile = info.dli_fname;
        offsets[runLength++] = uintptr_t(frames[i]) - uintptr_t(info.dli_fbase) - (frames[i] != pc ? 1 : 0);
    }
}

void onSignal(int signal, siginfo_t*, void* context) {
    report(signal, context);
    // The handler was reset on entry: the signal raised again ends the process as it would have.
    raise(signal);
}

struct Install {
    Install() {
        static char alternateStack[64 * 1024];
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        sigaltstack(&stack, nullptr);
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
    }
} install;

}  // namespace
#endif
