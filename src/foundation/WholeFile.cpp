#include "foundation/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "foundation/CoreLog.h"
#include "foundation/TempFolder.h"

namespace Orrin::Core {

namespace {

bool fail(const std::string& path, int errorNumber, std::string* error) {
    const std::string why = WholeFile::failure(path, errorNumber);
    if (error) *error = why;
    return false;
}

// Every byte, retried when interrupted or written in part; 0 or the failing write's errno.
int writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// The temporary file beside `to` filled by fill (which returns 0 or an errno), synced, closed and
// renamed over `to`; removed on any failure.
bool writeThrough(const std::string& to, const std::function<int(int fd)>& fill, std::string* error) {
    const std::string temporary = TempFolder::createFileBeside(to);
    if (temporary.empty()) return fail(to, errno != 0 ? errno : EIO, error);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        unlink(temporary.c_str());
        return fail(to, why, error);
    }
    int why = fill(fd);
    // A full disk may be said only when the written blocks are allocated (at the sync) or when the
    // file is closed (network file systems): neither is taken as done unchecked.
    if (why == 0 && fsync(fd) != 0 && errno != EINVAL) why = errno;
    if (::close(fd) != 0 && why == 0 && errno != EINTR) why = errno;
    if (why == 0 && temporary != to && std::rename(temporary.c_str(), to.c_str()) != 0) why = errno;
    if (why != 0) {
        unlink(temporary.c_str());
        return fail(to, why, error);
    }
    return true;
}

}  // namespace

std::string WholeFile::failure(const std::string& path, int errorNumber) {
    const std::string why = "can not write " + path + ": " + std::strerror(errorNumber);
    WYLogError("%s", why.c_str());
    return why;
}

bool WholeFile::write(const std::string& path, const void* bytes, size_t size, std::string* error) {
    if (path.empty() || (bytes == nullptr && size > 0)) return fail(path, EINVAL, error);
    return writeThrough(
        path, [bytes, size](int fd) { return writeAll(fd, static_cast<const char*>(bytes), size); }, error);
}

bool WholeFile::copy(const std::string& from, const std::string& to, std::string* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const std::string why = "can not read " + from + ": " + std::strerror(errno);
        WYLogError("%s", why.c_str());
        if (error) *error = why;
        return false;
    }
    int readError = 0;
    const bool copied = writeThrough(
        to,
        [in, &readError](int fd) {
            char block[1 << 16];
            for (;;) {
                const ssize_t n = ::read(in, block, sizeof block);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    readError = errno;
                    return errno;
                }
                if (n == 0) return 0;
                if (const int why = writeAll(fd, block, static_cast<size_t>(n)); why != 0) return why;
            }
        },
        error);
    ::close(in);
    if (!copied && readError != 0 && error) *error = "can not read " + from + ": " + std::strerror(readError);
    return copied;
}

int WholeFile::sync(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int why = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return why;
}

bool WholeFile::close(std::FILE* file, const std::string& path, std::string* error) {
    if (file == nullptr) return fail(path, EBADF, error);
    int why = 0;
    errno = 0;
    if (std::fflush(file) != 0) {
        why = errno != 0 ? errno : EIO;
    } else if (std::ferror(file)) {
        why = EIO;  // an earlier write failed; its errno is long gone
    }
    if (why == 0 && fsync(fileno(file)) != 0 && errno != EINVAL) why = errno;
    if (std::fclose(file) != 0 && why == 0) why = errno;
    return why == 0 ? true : fail(path, why, error);
}

}  // namespace Orrin::Core
