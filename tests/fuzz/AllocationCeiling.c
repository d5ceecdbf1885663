/* A ceiling on every single allocation of a replay program (linked into the targets that need
 * it): an allocation above it stops the run with the size asked for, as libFuzzer's
 * -malloc_limit_mb does, so that a file making a reader allocate what its header claims is a
 * failure and not just a slow, large run. The allocation functions are replaced in the program
 * (FFmpeg's libraries included) and hand over to the C library's own; free stays the C library's.
 * Not built with the sanitizers, which replace these functions themselves. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

/* 64 MiB: no allocation a reader makes for a small input comes near it. */
static const size_t kCeiling = (size_t)64 << 20;

static void* checked(size_t size) {
    if (size > kCeiling) {
        /* No stdio: it may allocate. */
        char text[96];
        const int length =
            snprintf(text, sizeof text, "allocation of %zu bytes above the ceiling of %zu\n", size, kCeiling);
        if (length > 0) (void)!write(2, text, (size_t)length);
        abort();
    }
    return NULL;
}

void* malloc(size_t size) {
    checked(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > (size_t)-1 / size) return NULL;
    checked(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    checked(size);
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
    checked(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    checked(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22; /* EINVAL */
    checked(size);
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == NULL) return 12; /* ENOMEM */
    *result = pointer;
    return 0;
}
