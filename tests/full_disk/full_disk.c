/* A full disk on demand, for tests where no small file system can be mounted: preloaded into a
 * program (LD_PRELOAD), it lets the files under the folder named by KY_FULL_DISK take
 * KY_FULL_DISK_ROOM bytes in all (0 when unset) and refuses every write past that with ENOSPC, as
 * a nearly full disk would, whoever writes (stdio, FFmpeg, the SDK's own writers). Other files are
 * written as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* True when fd is a file under the folder of KY_FULL_DISK. */
static int full(int fd) {
    const char* folder = getenv("KY_FULL_DISK");
    if (folder == NULL || *folder == '\0' || fd < 0) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    const size_t length = strlen(folder);
    return strncmp(target, folder, length) == 0 && target[length] == '/';
}

/* True when size more bytes for fd do not fit: fd is under the folder and the room is taken. */
static int refused(int fd, size_t size) {
    static size_t used = 0;
    if (size == 0 || !full(fd)) return 0;
    const char* room = getenv("KY_FULL_DISK_ROOM");
    const size_t limit = room != NULL ? (size_t)strtoull(room, NULL, 10) : 0;
    const size_t before = __atomic_fetch_add(&used, size, __ATOMIC_SEQ_CST);
    if (before + size <= limit) return 0;
    errno = ENOSPC;
    return 1;
}

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef size_t (*FwriteFn)(const void*, size_t, size_t, FILE*);

ssize_t write(int fd, const void* bytes, size_t size) {
    if (refused(fd, size)) return -1;
    return ((WriteFn)dlsym(RTLD_NEXT, "write"))(fd, bytes, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    if (refused(fd, size)) return -1;
    return ((WritevFn)dlsym(RTLD_NEXT, "writev"))(fd, parts, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
    if (refused(fd, size)) return -1;
    return ((PwriteFn)dlsym(RTLD_NEXT, "pwrite"))(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t at) {
    if (refused(fd, size)) return -1;
    return ((PwriteFn)dlsym(RTLD_NEXT, "pwrite64"))(fd, bytes, size, at);
}

/* stdio writes through glibc's own inner calls, which no preload sees: taken here. */
size_t fwrite(const void* items, size_t size, size_t count, FILE* stream) {
    if (refused(fileno(stream), size * count)) return 0;
    return ((FwriteFn)dlsym(RTLD_NEXT, "fwrite"))(items, size, count, stream);
}
