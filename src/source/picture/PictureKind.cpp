/*
 * Tells a picture's format in two independent ways: from its leading bytes or from the extension
 * of its path. The byte check tries fixed signatures first and leaves TGA to the end, since that
 * test accepts ranges of header values and could match another format's bytes. Input that neither
 * way recognises gives Unknown, not an error.
 */
#include "source/picture/PictureKind.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Orrin::Core {

namespace {

// The length is tested first, so a short buffer is not read past its end. The count is passed
// because some signatures contain zero bytes, where strlen would stop.
bool startsWith(const uint8_t* bytes, size_t length, const char* signature, size_t count) {
    return length >= count && std::memcmp(bytes, signature, count) == 0;
}

// A TGA header (18 bytes) whose fields hold values a TGA can: a picture kind of 1-3 or 9-11, a colour
// map only with a colour-mapped kind, a pixel depth a reader knows, and a size.
bool tgaHeader(const uint8_t* bytes, size_t length) {
    if (length < 18) return false;
    const uint8_t mapType = bytes[1];
    const uint8_t kind = bytes[2];
    const uint8_t depth = bytes[16];
    const bool kindKnown = (kind >= 1 && kind <= 3) || (kind >= 9 && kind <= 11);
    const bool mapped = kind == 1 || kind == 9;
    if (!kindKnown || mapType > 1 || (mapped && mapType != 1)) return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (mapType == 1) {
        const uint8_t entryBits = bytes[7];
        if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return false;
    }
    // Sizes are stored low byte first: bytes 0x80 0x02 give 128 + 2 * 256 = 640.
    const int width = bytes[12] | bytes[13] << 8;
    const int height = bytes[14] | bytes[15] << 8;
    return width > 0 && height > 0;
}

}  // namespace

PictureKind::Kind PictureKind::fromContent(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr) return Unknown;
    if (startsWith(bytes, length, "\xFF\xD8\xFF", 3)) return Jpeg;
    if (startsWith(bytes, length, "\x89PNG\r\n\x1A\n", 8)) return Png;
    if (startsWith(bytes, length, "GIF87a", 6) || startsWith(bytes, length, "GIF89a", 6)) return Gif;
    if (startsWith(bytes, length, "BM", 2) && length >= 18) return Bmp;
    // Bytes 4 to 7 hold the RIFF size, which varies from file to file, so the comparison skips
    // them.
    if (length >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) return Webp;
    if (startsWith(bytes, length, "II*\0", 4) || startsWith(bytes, length, "MM\0*", 4)) return Tiff;
    if (startsWith(bytes, length, "\0\0\0\x0CjP  \r\n\x87\n", 12) || startsWith(bytes, length, "\xFF\x4F\xFF\x51", 4))
        return Jpeg2000;
    if (tgaHeader(bytes, length)) return Tga;
    return Unknown;
}

PictureKind::Kind PictureKind::fromExtension(const std::string& path) {
    // Searching for a slash as well keeps a dot in a folder's name from counting: "a.png/file"
    // stops at the slash and is Unknown, while "a.b/file.GIF" yields "GIF".
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return Unknown;
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may become.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Name {
        const char* extension;
        Kind kind;
    };
    static constexpr Name kNames[] = {
        {"jpg", Jpeg},  {"jpeg", Jpeg},    {"jpe", Jpeg},     {"jfif", Jpeg},    {"png", Png},      {"gif", Gif},
        {"bmp", Bmp},   {"dib", Bmp},      {"webp", Webp},    {"tif", Tiff},     {"tiff", Tiff},    {"tga", Tga},
        {"targa", Tga}, {"jp2", Jpeg2000}, {"j2k", Jpeg2000}, {"j2c", Jpeg2000}, {"jpc", Jpeg2000},
    };
    for (const Name& name : kNames) {
        if (extension == name.extension) return name.kind;
    }
    return Unknown;
}

const char* PictureKind::name(Kind kind) {
    switch (kind) {
        case Jpeg:
            return "JPEG";
        case Png:
            return "PNG";
        case Gif:
            return "GIF";
        case Bmp:
            return "BMP";
        case Webp:
            return "WebP";
        case Tiff:
            return "TIFF";
        case Tga:
            return "TGA";
        case Jpeg2000:
            return "JPEG 2000";
        case Unknown:
            break;
    }
    return "unknown";
}

}  // namespace Orrin::Core
