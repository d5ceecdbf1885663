#include "audio/RiffChunkCheck.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace Orrin::Audio {

namespace {

// Chunk headers read before the walk gives up looking (files of this many chunks are not sound).
constexpr int kMaxChunks = 4096;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The 8-byte header (name, little-endian size) of the chunk at offset.
bool readChunkHeader(FILE* file, int64_t offset, unsigned char header[8]) {
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(header, 1, 8, file) == 8;
}

std::string chunkName(const unsigned char* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
    return name;
}

bool describe(std::string* problem, const std::string& what, uint32_t size, int64_t offset, int64_t fileSize) {
    if (problem) {
        char text[256];
        std::snprintf(text, sizeof text, "%s at offset %" PRId64 " claims %" PRIu32 " bytes, the file has %" PRId64,
                      what.c_str(), offset, size, fileSize);
        *problem = text;
    }
    return false;
}

}  // namespace

bool riffChunksFitFile(const std::string& path, std::string* problem) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat info {};
    if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    const int64_t fileSize = info.st_size;
    unsigned char header[12];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return true;
    const bool riff = std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "RF64", 4) == 0 ||
                      std::memcmp(header, "BW64", 4) == 0;
    if (!riff || std::memcmp(header + 8, "WAVE", 4) != 0) return true;

    int64_t offset = 12;
    for (int count = 0; count < kMaxChunks && offset + 8 <= fileSize; ++count) {
        unsigned char chunk[8];
        if (!readChunkHeader(file.get(), offset, chunk)) return true;
        const uint32_t size = littleEndian32(chunk + 4);
        const int64_t body = offset + 8;
        const bool fits = static_cast<int64_t>(size) <= fileSize - body;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // The sound may run to the end of the file and past what the header says.
            if (!fits) return true;
        } else if (!fits) {
            return describe(problem, "chunk '" + chunkName(chunk) + "'", size, offset, fileSize);
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            // The entries of a list are read one allocation each.
            int64_t entry = body + 4;
            const int64_t end = body + size;
            for (int entries = 0; entries < kMaxChunks && entry + 8 <= end; ++entries) {
                unsigned char sub[8];
                if (!readChunkHeader(file.get(), entry, sub)) return true;
                const uint32_t subSize = littleEndian32(sub + 4);
                if (static_cast<int64_t>(subSize) > end - (entry + 8)) {
                    return describe(problem, "entry '" + chunkName(sub) + "' of a LIST chunk", subSize, entry,
                                    fileSize);
                }
                entry += 8 + subSize + (subSize & 1);
            }
        }
        offset = body + size + (size & 1);
    }
    return true;
}

}  // namespace Orrin::Audio
