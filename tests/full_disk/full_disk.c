/* A full disk on demand, for tests where no small file system can be mounted: preloaded into a
 * program (LD_PRELOAD), it lets the files under the folder named by KY_FULL_DISK take
 * KY_FULL_DISK_ROOM bytes in all (0 when unset) and refuses every write past that with ENOSPC, as
 * a nearly full disk would, whoever writes (stdio, FFmpeg, the SDK's own writers). Other files are
 * written as usual.
 *
 * Also a folder removed while the work runs, at a known point rather than a moment: the folder
 * named by KY_GONE_FOLDER (its resolved path) is removed at the first write into a file in it or
 * the first rename to a name in it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* True when path lies in the folder named by the variable. */
static int inFolder(const char* path, const char* variable) {
    const char* folder = getenv(variable);
    if (folder == NULL || *folder == '\0') return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && path[length] == '/';
}

/* True when fd is a file under the folder of the variable. */
static int openIn(int fd, const char* variable) {
    if (fd < 0) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return inFolder(target, variable);
}

static int full(int fd) { return openIn(fd, "KY_FULL_DISK"); }

/* The folder named by KY_GONE_FOLDER removed, once, as a user removing it while the work runs
 * would: its files first (a file open for writing takes its writes on, nameless), then itself. */
static void removeGoneFolder(void) {
    static int done = 0;
    if (__atomic_exchange_n(&done, 1, __ATOMIC_SEQ_CST)) return;
    const char* folder = getenv("KY_GONE_FOLDER");
    DIR* dir = opendir(folder);
    if (dir != NULL) {
        for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    rmdir(folder);
}

/* A write into the folder of KY_GONE_FOLDER, or a rename to a name in it: the folder goes first. */
static void goneBeforeWrite(int fd) {
    if (openIn(fd, "KY_GONE_FOLDER")) removeGoneFolder();
}

static void goneBeforeRename(const char* to) {
    char folder[4096], resolved[4096];
    snprintf(folder, sizeof folder, "%s", to);
    char* slash = strrchr(folder, '/');
    if (slash == NULL)
        snprintf(folder, sizeof folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    if (realpath(folder, resolved) == NULL) return;
    strncat(resolved, "/", sizeof resolved - strlen(resolved) - 1);
    if (inFolder(resolved, "KY_GONE_FOLDER")) removeGoneFolder();
}

/* True when size more bytes for fd do not fit: fd is under the folder and the room is taken. */
static int refused(int fd, size_t size) {
    static size_t used = 0;
    goneBeforeWrite(fd);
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

typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameatFn)(int, const char*, int, const char*, unsigned int);

int rename(const char* from, const char* to) {
    goneBeforeRename(to);
    return ((RenameFn)dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    goneBeforeRename(to);
    return ((RenameatFn)dlsym(RTLD_NEXT, "renameat2"))(fromFolder, from, toFolder, to, flags);
}
