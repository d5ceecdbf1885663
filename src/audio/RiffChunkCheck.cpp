#include "audio/RiffChunkCheck.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

namespace Orrin::Audio {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t bigEndian32(const unsigned char* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

uint64_t littleEndian64(const unsigned char* bytes) {
    return static_cast<uint64_t>(littleEndian32(bytes)) | (static_cast<uint64_t>(littleEndian32(bytes + 4)) << 32);
}

bool readAt(FILE* file, int64_t offset, unsigned char* bytes, size_t count) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

std::string chunkName(const unsigned char* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
    return name;
}

bool refuse(std::string* problem, const std::string& why) {
    if (problem) *problem = why;
    return false;
}

bool describe(std::string* problem, const std::string& what, uint64_t size, int64_t offset, int64_t fileSize) {
    char text[256];
    std::snprintf(text, sizeof text, "%s at offset %" PRId64 " claims %" PRIu64 " bytes, the file has %" PRId64,
                  what.c_str(), offset, size, fileSize);
    return refuse(problem, text);
}

bool unreadable(std::string* problem, int64_t offset) {
    char text[128];
    std::snprintf(text, sizeof text, "cannot read the chunk header at offset %" PRId64, offset);
    return refuse(problem, text);
}

// FFmpeg reads every chunk header at an even offset.
int64_t evenOffset(int64_t offset) { return offset + (offset & 1); }

// The entries of a LIST chunk that fits in the file; FFmpeg reads them (always little-endian) one
// allocation each.
bool listEntriesFit(FILE* file, int64_t body, uint32_t size, int64_t fileSize, std::string* problem) {
    int64_t entry = body + 4;
    const int64_t end = body + size;
    for (int entries = 0; entry + 8 <= end; ++entries) {
        if (entries == kMaxRiffChunks) {
            return refuse(problem, "a LIST chunk of more than " + std::to_string(kMaxRiffChunks) + " entries");
        }
        unsigned char sub[8];
        if (!readAt(file, entry, sub, sizeof sub)) return unreadable(problem, entry);
        const uint32_t subSize = littleEndian32(sub + 4);
        if (static_cast<int64_t>(subSize) > end - (entry + 8)) {
            return describe(problem, "entry '" + chunkName(sub) + "' of a LIST chunk", subSize, entry, fileSize);
        }
        entry += 8 + subSize + (subSize & 1);
    }
    return true;
}

}  // namespace

bool riffChunksFitFile(const std::string& path, std::string* problem) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return true;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) return refuse(problem, "cannot read the file's size");
    // A pipe or a device cannot be walked without consuming what FFmpeg would read.
    if (!S_ISREG(info.st_mode)) return refuse(problem, "not a regular file, its chunks cannot be checked");
    const int64_t fileSize = info.st_size;
    unsigned char header[12];
    if (fileSize < static_cast<int64_t>(sizeof header)) return true;
    if (!readAt(file.get(), 0, header, sizeof header)) return unreadable(problem, 0);
    const bool rifx = std::memcmp(header, "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0 || std::memcmp(header, "BW64", 4) == 0;
    const bool riff = rifx || rf64 || std::memcmp(header, "RIFF", 4) == 0;
    if (!riff || std::memcmp(header + 8, "WAVE", 4) != 0) return true;
    const auto chunkSize = [rifx](const unsigned char* chunk) {
        return rifx ? bigEndian32(chunk + 4) : littleEndian32(chunk + 4);
    };

    int64_t offset = 12;
    // RF64: the first chunk (ds64) holds the 64-bit size of the sound data, which FFmpeg takes in
    // place of the data chunk's own; the data's end is where FFmpeg looks for the next chunk.
    uint64_t rf64DataSize = 0;
    if (rf64) {
        unsigned char ds64[8 + 24];
        if (fileSize < offset + static_cast<int64_t>(sizeof ds64) || !readAt(file.get(), offset, ds64, sizeof ds64) ||
            std::memcmp(ds64, "ds64", 4) != 0 || littleEndian32(ds64 + 4) < 24) {
            return refuse(problem, "an RF64 file without a ds64 chunk at offset 12");
        }
        const uint32_t size = littleEndian32(ds64 + 4);
        if (static_cast<int64_t>(size) > fileSize - (offset + 8)) {
            return describe(problem, "chunk 'ds64'", size, offset, fileSize);
        }
        rf64DataSize = littleEndian64(ds64 + 16);
        if (rf64DataSize > static_cast<uint64_t>(INT64_MAX)) {
            return describe(problem, "the ds64 chunk's sound data size", rf64DataSize, offset, fileSize);
        }
        offset += 8 + size;  // FFmpeg skips the ds64 chunk without aligning
    }

    for (int count = 0;; ++count) {
        offset = evenOffset(offset);
        // FFmpeg's walk ends where no whole chunk header is left.
        if (offset + 8 > fileSize) return true;
        if (count == kMaxRiffChunks) {
            return refuse(problem, "more than " + std::to_string(kMaxRiffChunks) + " chunks");
        }
        unsigned char chunk[8];
        if (!readAt(file.get(), offset, chunk, sizeof chunk)) return unreadable(problem, offset);
        const uint32_t size = chunkSize(chunk);
        const int64_t body = offset + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // FFmpeg stops looking when the sound's end is unknown (0 or the largest size in a
            // RIFF file) or lies at or past the file's end (a recording cut short).
            if (!rf64 && (size == 0 || size == 0xFFFFFFFFu)) return true;
            const uint64_t dataSize = rf64 ? rf64DataSize : size;
            if (dataSize >= static_cast<uint64_t>(fileSize - body)) return true;
            offset = body + static_cast<int64_t>(dataSize);
            continue;
        }
        if (static_cast<int64_t>(size) > fileSize - body) {
            return describe(problem, "chunk '" + chunkName(chunk) + "'", size, offset, fileSize);
        }
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4 &&
            !listEntriesFit(file.get(), body, size, fileSize, problem)) {
            return false;
        }
        offset = body + size;
    }
}

}  // namespace Orrin::Audio
