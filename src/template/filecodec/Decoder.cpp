/*
 * Reads a scrambled pack by checking its header, unscrambling the entry to learn the body length,
 * and then unscrambling that many body bytes in place. The static checks read only the start of
 * the file, while decodePack loads it whole and hands over its results after the last check has
 * passed. Writing a file out with unpack relies on an earlier successful call of the one-argument
 * decodePack.
 */
#include "template/filecodec/Decoder.h"

#include <fstream>

#include "template/filecodec/PackFormat.h"

namespace Orrin::Core {

namespace {

bool headerAccepted(const uint8_t* header) {
    // The count is read as signed, so a stored value of 0x80000000 or more becomes negative and is
    // refused along with 0.
    return PackFormat::hasMagic(header) &&
           static_cast<int32_t>(PackFormat::readLE32(header + PackFormat::kHeaderCount)) > 0;
}

}  // namespace

bool Decoder::validatePack(const std::string& path) {
    uint8_t header[PackFormat::kHeaderSize];
    return PackFormat::readStart(path, header, sizeof(header)) && headerAccepted(header);
}

bool Decoder::isExactPack(const std::string& path) {
    std::ifstream in;
    std::streamoff size = 0;
    uint8_t start[PackFormat::kBodyOffset];
    if (!PackFormat::openRegular(path, in, size) || size < static_cast<std::streamoff>(sizeof(start)) ||
        !PackFormat::readAt(in, 0, start, sizeof(start)) || !headerAccepted(start)) {
        return false;
    }
    uint8_t* entry = start + PackFormat::kHeaderSize;
    PackFormat::scramble(entry, PackFormat::kEntrySize, start, PackFormat::ScrambleRule::Entry, false);
    // A file of 176 bytes passes only when the field reads 100, that is 176 - 76. The size test
    // above keeps this unsigned subtraction from wrapping.
    return PackFormat::readLE32(entry + PackFormat::kEntrySizeField) ==
           static_cast<uint64_t>(size) - PackFormat::kBodyOffset;
}

bool Decoder::decodePack(const std::string& path, std::string& text, uint64_t& length) {
    std::string file;
    if (!PackFormat::readFile(path, file) || file.size() < PackFormat::kHeaderSize) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    std::memcpy(mHeader, bytes, PackFormat::kHeaderSize);
    if (!headerAccepted(mHeader) || file.size() < PackFormat::kBodyOffset) {
        return false;
    }
    mShift = PackFormat::shiftFor(mHeader[PackFormat::kHeaderOffset]);

    std::memcpy(mEntry, bytes + PackFormat::kHeaderSize, PackFormat::kEntrySize);
    PackFormat::scramble(mEntry, PackFormat::kEntrySize, mHeader, PackFormat::ScrambleRule::Entry, false);
    const uint64_t size = PackFormat::readLE32(mEntry + PackFormat::kEntrySizeField);
    const uint64_t bodyBytes = file.size() - PackFormat::kBodyOffset;
    if (size > bodyBytes) {
        return false;  // truncated or hostile: the size field claims more than the file holds
    }

    // Bytes after the declared body stay in the text as they are; only the body is unscrambled.
    file.erase(0, PackFormat::kBodyOffset);
    // The header must come from the copy in mHeader, because the erase has moved the body over the
    // front of file. Positions in the body count from 0 again, independently of the entry.
    PackFormat::scramble(reinterpret_cast<uint8_t*>(file.data()), static_cast<size_t>(size), mHeader,
                         PackFormat::ScrambleRule::Body, false);
    text.swap(file);
    length = size;
    return true;
}

bool Decoder::decodePack(const std::string& path) { return decodePack(path, mText, mLength); }

bool Decoder::unpack(const std::string& outPath) {
    if (mLength == 0 || mLength > mText.size()) {
        return false;
    }
    return PackFormat::writeFile(outPath, mText.data(), static_cast<size_t>(mLength));
}

}  // namespace Orrin::Core
