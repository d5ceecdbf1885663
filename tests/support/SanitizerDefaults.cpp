// Defaults the sanitizer runtimes read at start-up when the suites are built with -DKY_SANITIZE=...;
// without a sanitizer these functions are never called.

extern "C" {

// intercept_tls_get_addr=0: LeakSanitizer's thread tracer otherwise crashes at exit in processes that
// loaded Mesa's driver (a sanitizer/glibc issue, not a leak).
const char* __asan_default_options() { return "detect_leaks=1:intercept_tls_get_addr=0"; }

// Process-lifetime allocations of system libraries (Mesa, LLVM, fontconfig), not ours: the tree's
// suppression file, which ctest also hands to the programs the tests start. LSAN_OPTIONS overrides.
const char* __lsan_default_options() { return "suppressions=" KY_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

// Races inside Mesa's software rasteriser: llvmpipe's worker threads sync through Mesa's own
// futex-based locks, which ThreadSanitizer cannot see, so fences of its frames look unsynchronised
// when they are freed. Only reports with Mesa's driver in a stack are dropped. For the same reason
// a lock of llvmpipe's that one of its workers still holds when Mesa destroys it is Mesa's own.
//
// FFmpeg's frame-threaded decoders hand reference-counted frame buffers between their own threads
// and the caller with C11 atomics of the (uninstrumented) libraries: the allocation on a decoding
// thread and the free on the caller's look unsynchronised. Only the memory calls made from inside
// FFmpeg are ignored; our own code's accesses to what it decodes are still checked.
const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "race:libgallium\n"
           "mutex:swrast_dri.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libavcodec.so\n";
}
}
