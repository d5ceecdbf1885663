#pragma once
// Constants and byte-level helpers of the packed data-file formats (scrambled pack and AES pack),
// shared by their readers, writers and the form probe so that every side agrees on them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/WholeFile.h"

namespace Orrin::Core::PackFormat {

// Both packs begin with "KyATA" and a zero byte.
inline constexpr char kMagic[] = "KyATA";
inline constexpr size_t kMagicSize = sizeof(kMagic);  // 6, the zero byte included

// Shift factor F: the shift (scrambled pack) and key mask (AES pack) are (F * offset) mod 256. Odd, so
// that no offset of 1 to 255 gives a shift of 0.
inline constexpr int kShiftFactor = 157;
// Divisor D: the scrambled-pack writer's modulus is the shift, as a signed byte, modulo D.
inline constexpr int kModulusDivisor = 13;

// Scrambled pack: 16-byte header, 60-byte file entry, then the body.
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kHeaderModulus = 6;
inline constexpr size_t kHeaderCount = 8;
inline constexpr size_t kHeaderParity = 12;
inline constexpr size_t kHeaderOffset = 13;
inline constexpr size_t kEntrySize = 60;
inline constexpr size_t kEntryNameSize = 50;
inline constexpr size_t kEntrySizeField = 52;
inline constexpr size_t kBodyOffset = kHeaderSize + kEntrySize;  // 76

// AES pack: 28-byte header, then the AES-128-ECB body with PKCS#7 padding.
inline constexpr size_t kAesHeaderSize = 28;
inline constexpr size_t kAesDirection = 6;
inline constexpr size_t kAesKey = 7;
inline constexpr size_t kAesOffset = 23;
inline constexpr size_t kAesVersion = 24;
inline constexpr int32_t kAesPackVersion = 2;

inline bool hasMagic(const uint8_t* header) { return std::memcmp(header, kMagic, kMagicSize) == 0; }

inline uint8_t shiftFor(uint8_t offset) { return static_cast<uint8_t>((kShiftFactor * offset) & 0xff); }

inline uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The most files a scrambled-pack header is taken to list when the probe tells the two packs apart:
// the writer always lists one, and an AES pack's key bytes in that place give a count this small
// about once in 2^24 files.
inline constexpr int32_t kMaxPlausibleCount = 255;

// True when a 16-byte header is a scrambled pack's as writers make it: the magic, a small positive
// file count and a parity byte of 0 or 1. Such a file is never read as an AES pack, whatever its
// length and last block say: an AES pack's random key bytes look like this once in about 2^31 files,
// while a damaged or extended scrambled pack would pass the AES padding test once in 256.
inline bool isScrambledHeader(const uint8_t* header) {
    const int32_t count = static_cast<int32_t>(readLE32(header + kHeaderCount));
    return hasMagic(header) && count > 0 && count <= kMaxPlausibleCount && header[kHeaderParity] <= 1;
}

inline void writeLE32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

enum class ScrambleRule { Entry, Body };

// Scrambles (toStored) or unscrambles count bytes of an entry or a body in place under a scrambled-pack
// header. A raised byte is stored as plain + s, any other as plain - s.
inline void scramble(uint8_t* bytes, size_t count, const uint8_t* header, ScrambleRule rule, bool toStored) {
    const uint8_t shift = shiftFor(header[kHeaderOffset]);
    const bool parity = (header[kHeaderParity] & 1) != 0;
    const int8_t modulus = static_cast<int8_t>(header[kHeaderModulus]);
    for (size_t k = 0; k < count; ++k) {
        const size_t remainder = modulus > 0 ? k % static_cast<size_t>(modulus) : k;
        const bool raised = parity && (rule == ScrambleRule::Entry ? remainder != 0 : remainder == 0);
        const bool add = raised == toStored;
        bytes[k] = static_cast<uint8_t>(add ? bytes[k] + shift : bytes[k] - shift);
    }
}

// Opens a regular file for binary reading and reports its size; false when it is not one or cannot
// be opened. Directories and other special files never reach a read.
inline bool openRegular(const std::string& path, std::ifstream& in, std::streamoff& size) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    in.open(path, std::ios::binary | std::ios::ate);
    size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    return static_cast<bool>(in);
}

// Reads count bytes at offset of an open file; false when they are not all there.
inline bool readAt(std::ifstream& in, std::streamoff offset, uint8_t* out, size_t count) {
    in.seekg(offset, std::ios::beg);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
}

// Reads the first count bytes of a regular file; false when it is not one or is shorter.
inline bool readStart(const std::string& path, uint8_t* out, size_t count) {
    std::ifstream in;
    std::streamoff size = 0;
    return openRegular(path, in, size) && readAt(in, 0, out, count);
}

// Reads a whole regular file; false when it is not one or cannot be read completely.
inline bool readFile(const std::string& path, std::string& out) {
    std::ifstream in;
    std::streamoff size = 0;
    if (!openRegular(path, in, size)) {
        return false;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && !readAt(in, 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) {
        return false;
    }
    out.swap(bytes);
    return true;
}

// Writes bytes to a file, whole or not at all (WholeFile); false when it cannot be created or
// written.
inline bool writeFile(const std::string& path, const void* bytes, size_t size) {
    return WholeFile::write(path, bytes, size);
}

}  // namespace Orrin::Core::PackFormat
