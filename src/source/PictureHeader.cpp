#include "source/PictureHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Orrin::Core {

namespace {

uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t littleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Start-of-frame markers: every 0xC0 to 0xCF but the Huffman table (C4), the reserved JPG
// extension (C8) and the arithmetic conditioning (CC).
bool isFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length: TEM and the restart markers.
bool standsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kExifMarker = 0xE1;
constexpr char kExifSignature[6] = {'E', 'x', 'i', 'f', '\0', '\0'};

// Walks the marker segments of a JPEG up to its first scan, calling visit(marker, segmentStart,
// segmentEnd, data, dataLength) for each segment with a length (segmentStart is its 0xFF, the data
// follows the length field). Bytes between segments that are not a marker are skipped, as the
// decoder skips them. scanStart is the first scan's 0xFF when the result is Read.
template <typename Visit>
PictureHeader::Scan walkJpeg(const uint8_t* bytes, size_t length, PictureHeader::Jpeg& jpeg, size_t& scanStart,
                             std::string& why, Visit&& visit) {
    using Scan = PictureHeader::Scan;
    if (length >= 1 && bytes[0] != 0xFF) {
        why = "no start-of-image marker";
        return Scan::Invalid;
    }
    if (length < 2) return Scan::Truncated;
    if (bytes[1] != 0xD8) {
        why = "no start-of-image marker";
        return Scan::Invalid;
    }
    bool frame = false;
    size_t at = 2;
    for (;;) {
        while (at < length && bytes[at] != 0xFF) ++at;
        while (at < length && bytes[at] == 0xFF) ++at;
        if (at >= length) return Scan::Truncated;
        const uint8_t marker = bytes[at];
        const size_t segmentStart = at - 1;
        ++at;
        if (marker == 0x00 || standsAlone(marker)) continue;
        if (marker == 0xD8) {
            why = "a second start-of-image marker";
            return Scan::Invalid;
        }
        if (marker == 0xD9) {
            why = "the picture ends before its first scan";
            return Scan::Invalid;
        }
        if (marker >= 0x02 && marker <= 0xBF) {  // reserved: the decoder stops at them too
            char name[8];
            std::snprintf(name, sizeof(name), "0x%02X", marker);
            why = std::string("an unknown marker ") + name;
            return Scan::Invalid;
        }
        if (length - at < 2) return Scan::Truncated;
        const size_t segmentLength = bigEndian16(bytes + at);
        if (segmentLength < 2) {
            why = "a segment of length " + std::to_string(segmentLength);
            return Scan::Invalid;
        }
        if (marker == kStartOfScan) {
            if (!frame) {
                why = "a scan before the frame header";
                return Scan::Invalid;
            }
            scanStart = segmentStart;
            return Scan::Read;
        }
        if (length - at < segmentLength) return Scan::Truncated;
        const uint8_t* data = bytes + at + 2;
        const size_t dataLength = segmentLength - 2;
        if (isFrameHeader(marker)) {
            if (frame) {
                why = "a second frame header";
                return Scan::Invalid;
            }
            if (dataLength < 6) {
                why = "a frame header of " + std::to_string(dataLength) + " bytes";
                return Scan::Invalid;
            }
            jpeg.height = bigEndian16(data + 1);
            jpeg.width = bigEndian16(data + 3);
            if (jpeg.width == 0 || jpeg.height == 0) {
                why = "a frame header of " + std::to_string(jpeg.width) + "x" + std::to_string(jpeg.height) + " pixels";
                return Scan::Invalid;
            }
            frame = true;
        }
        visit(marker, segmentStart, at + segmentLength, data, dataLength);
        at += segmentLength;
    }
}

}  // namespace

PictureHeader::Scan PictureHeader::scanJpeg(const uint8_t* bytes, size_t length, Jpeg& jpeg, std::string& why) {
    jpeg = Jpeg{};
    if (bytes == nullptr) length = 0;
    bool exifSeen = false;
    size_t scanStart = 0;
    return walkJpeg(bytes, length, jpeg, scanStart, why,
                    [&](uint8_t marker, size_t, size_t, const uint8_t* data, size_t dataLength) {
                        if (marker != kExifMarker || exifSeen || dataLength < sizeof(kExifSignature) ||
                            std::memcmp(data, kExifSignature, sizeof(kExifSignature)) != 0)
                            return;
                        exifSeen = true;
                        jpeg.orientation =
                            exifOrientation(data + sizeof(kExifSignature), dataLength - sizeof(kExifSignature));
                    });
}

namespace {

// A GIF's blocks walked to its trailer: byteAt(at) gives the byte at `at` (below length); false
// from it stops the walk (the reading was given up), `why` left as it set it.
template <typename ByteAt>
bool walkGif(size_t length, ByteAt byteAt, std::string& why) {
    // A colour table of 2^(n+1) entries of three bytes follows a descriptor whose flags say so.
    const auto colourTable = [](uint8_t flags) { return (flags & 0x80) != 0 ? size_t(3) << ((flags & 7) + 1) : 0; };
    uint8_t byte = 0;
    // The signature and the screen descriptor.
    size_t at = 13;
    if (length < at) {
        why = "the file ends early";
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!byteAt(i, byte)) return false;
        if (byte != static_cast<uint8_t>("GIF"[i])) {
            why = "not a GIF";
            return false;
        }
    }
    if (!byteAt(10, byte)) return false;
    at += colourTable(byte);
    // Data sub-blocks: a length byte, that many bytes, up to one of length 0.
    const auto skipSubBlocks = [&] {
        while (at < length) {
            if (!byteAt(at, byte)) return false;
            if (byte == 0) break;
            at += size_t(byte) + 1;
        }
        ++at;
        return true;
    };
    while (at < length) {
        if (!byteAt(at, byte)) return false;
        const uint8_t introducer = byte;
        if (introducer == 0x3B) return true;
        if (introducer == 0x21) {
            at += 2;  // the label
            if (!skipSubBlocks()) return false;
        } else if (introducer == 0x2C) {
            if (length - at < 11) break;
            if (!byteAt(at + 9, byte)) return false;
            at += 10 + colourTable(byte);
            ++at;  // the LZW code size
            if (!skipSubBlocks()) return false;
        } else {
            why = "a block of no GIF kind at byte " + std::to_string(at);
            return false;
        }
    }
    why = "the file ends early";
    return false;
}

// Bytes of a file read at a time by the walk of a GIF's blocks.
constexpr size_t kGifWindow = size_t(64) << 10;

}  // namespace

bool PictureHeader::gifWhole(const uint8_t* bytes, size_t length, std::string& why) {
    if (bytes == nullptr) length = 0;
    return walkGif(
        length,
        [bytes](size_t at, uint8_t& byte) {
            byte = bytes[at];
            return true;
        },
        why);
}

bool PictureHeader::gifWhole(std::FILE* file, const std::function<bool()>& stop, std::string& why) {
    off_t end = -1;
    if (file == nullptr || fseeko(file, 0, SEEK_END) != 0 || (end = ftello(file)) < 0) {
        why = "the file cannot be read";
        return false;
    }
    // A window of the file, moved forward as the walk goes (a block's bytes it skips are not read
    // when the next length byte lies past the window).
    std::vector<uint8_t> window(kGifWindow);
    size_t start = 0, held = 0;
    const bool whole = walkGif(
        static_cast<size_t>(end),
        [&](size_t at, uint8_t& byte) {
            if (at < start || at >= start + held) {
                if (stop && stop()) {
                    why = "stopped";
                    return false;
                }
                start = at;
                held = fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0
                           ? std::fread(window.data(), 1, window.size(), file)
                           : 0;
                if (held == 0) {
                    why = "the file cannot be read";
                    return false;
                }
            }
            byte = window[at - start];
            return true;
        },
        why);
    std::rewind(file);
    return whole;
}

int PictureHeader::exifOrientation(const uint8_t* tiff, size_t length) {
    if (tiff == nullptr || length < 8) return 1;
    bool little = false;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
        return 1;
    }
    const auto u16 = [little](const uint8_t* p) {
        return static_cast<uint32_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    const auto u32 = [&](const uint8_t* p) { return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2); };
    if (u16(tiff + 2) != 42) return 1;
    const size_t directory = u32(tiff + 4);
    if (directory > length || length - directory < 2) return 1;
    constexpr size_t kEntryBytes = 12;
    const size_t entries = std::min<size_t>(u16(tiff + directory), (length - directory - 2) / kEntryBytes);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = tiff + directory + 2 + i * kEntryBytes;
        if (u16(entry) != 0x0112) continue;
        const uint32_t type = u16(entry + 2);
        if (u32(entry + 4) < 1) return 1;
        uint32_t value = 0;
        if (type == 3) {  // SHORT
            value = u16(entry + 8);
        } else if (type == 4) {  // LONG
            value = u32(entry + 8);
        } else {
            return 1;
        }
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

namespace {

// An EXIF block held by a chunk: the TIFF structure itself, or (as some writers store it) after the
// "Exif\0\0" a JPEG's APP1 segment begins with.
int chunkOrientation(const uint8_t* data, size_t length) {
    if (length >= sizeof(kExifSignature) && std::memcmp(data, kExifSignature, sizeof(kExifSignature)) == 0) {
        data += sizeof(kExifSignature);
        length -= sizeof(kExifSignature);
    }
    return PictureHeader::exifOrientation(data, length);
}

uint32_t bigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

}  // namespace

int PictureHeader::webpOrientation(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0)
        return 1;
    // Each chunk: a four-byte name, a little-endian size, the data and a pad byte when the size is odd.
    size_t at = 12;
    while (length - at >= 8) {
        const uint64_t size = littleEndian32(bytes + at + 4);
        if (size > length - at - 8) return 1;
        if (std::memcmp(bytes + at, "EXIF", 4) == 0) return chunkOrientation(bytes + at + 8, size);
        const uint64_t next = at + 8 + size + (size & 1);
        if (next >= length) return 1;
        at = static_cast<size_t>(next);
    }
    return 1;
}

int PictureHeader::pngOrientation(const uint8_t* bytes, size_t length) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes == nullptr || length < sizeof(kSignature) || std::memcmp(bytes, kSignature, sizeof(kSignature)) != 0)
        return 1;
    // Each chunk: a big-endian length, a four-byte name, the data and a four-byte check.
    size_t at = sizeof(kSignature);
    while (length - at >= 12) {
        const uint64_t size = bigEndian32(bytes + at);
        if (size > length - at - 12) return 1;
        const uint8_t* name = bytes + at + 4;
        if (std::memcmp(name, "eXIf", 4) == 0) return chunkOrientation(bytes + at + 8, size);
        if (std::memcmp(name, "IEND", 4) == 0) return 1;
        at += static_cast<size_t>(12 + size);
    }
    return 1;
}

}  // namespace Orrin::Core
