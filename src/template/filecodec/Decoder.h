#pragma once
// Reader of the scrambled pack: a 16-byte header, a 60-byte file entry and the body, every entry and
// body byte shifted by an amount the header carries. A decoder keeps all its state in itself: separate
// decoders may run on separate threads.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class Decoder {
public:
    // True when the file starts with the pack magic and a positive file count.
    static bool validatePack(const std::string& path);
    // True when, beyond validatePack, the entry's size field accounts for every byte after the entry:
    // the shape this writer always produces.
    static bool isExactPack(const std::string& path);

    // Unscrambles the pack at path into text (every byte after the entry) and length (the entry's size).
    // False, with text and length untouched, for an unreadable file, a wrong header, a file shorter than
    // header and entry, or a size field larger than the body the file holds.
    bool decodePack(const std::string& path, std::string& text, uint64_t& length);
    // The same into the decoder's own text and length.
    bool decodePack(const std::string& path);
    // Writes the first length bytes of the decoder's own text; false when there are none.
    bool unpack(const std::string& outPath);

private:
    uint8_t mHeader[16] = {};
    uint8_t mEntry[60] = {};
    uint8_t mShift = 0;
    std::string mText;
    uint64_t mLength = 0;
};

}  // namespace Orrin::Core
