// Defaults the sanitizer runtimes read at start-up when the suites are built with -DKY_SANITIZE=...;
// without a sanitizer these functions are never called.

extern "C" {

// intercept_tls_get_addr=0: LeakSanitizer's thread tracer otherwise crashes at exit in processes that
// loaded Mesa's driver (a sanitizer/glibc issue, not a leak).
const char* __asan_default_options() { return "detect_leaks=1:intercept_tls_get_addr=0"; }

// Process-lifetime allocations of system libraries (Mesa, LLVM, fontconfig), not ours: the tree's
// suppression file, which ctest also hands to the programs the tests start. LSAN_OPTIONS overrides.
const char* __lsan_default_options() { return "suppressions=" KY_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

// Reports made inside system libraries (Mesa's rasteriser, FFmpeg's decoding threads): the tree's
// suppression file, which ctest also hands to the programs the tests start. TSAN_OPTIONS overrides.
const char* __tsan_default_options() { return "suppressions=" KY_TSAN_SUPPRESSIONS; }
}
