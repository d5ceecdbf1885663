#pragma once
// What kind of picture a file holds: from its first bytes, else (for a file) from its name's
// extension. A TGA has no signature: its header is checked for values a TGA can hold.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orrin::Core {

class PictureKind {
public:
    enum Kind { Unknown, Jpeg, Png, Gif, Bmp, Webp, Tiff, Tga, Jpeg2000 };

    // The kind from the first bytes (the first 32 tell every kind); Unknown when they do not tell.
    static Kind fromContent(const uint8_t* bytes, size_t length);
    // The kind a file's extension names (case ignored); Unknown for any other.
    static Kind fromExtension(const std::string& path);
    // The kind's name for log lines.
    static const char* name(Kind kind);
};

}  // namespace Orrin::Core
