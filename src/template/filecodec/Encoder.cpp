/*
 * Builds a scrambled pack from one file: it draws the header values, looks the file up in the
 * folder's listing, fills and scrambles the entry, scrambles the body and writes all three as one
 * buffer. The shift, parity and modulus must be in the header before the first scramble call,
 * which reads them from there. The header itself is written unscrambled, so a reader can undo the
 * rest.
 */
#include "template/filecodec/Encoder.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "template/filecodec/PackFormat.h"

namespace Orrin::Core {

bool Encoder::createEntry(const std::string& folder, const std::string& name, PackFileEntry& entry) {
    std::memset(entry.name, 0, sizeof(entry.name));
    std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof(entry.name)));
    std::ifstream in(folder + "/" + name, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    entry.size = static_cast<uint32_t>(size);
    entry.reserved2 = 0;
    return true;
}

bool Encoder::createPack(const std::string& folder, const std::string& name, const std::string& outPath) {
    using namespace PackFormat;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const std::string source = folder + "/" + name;

    std::memset(mHeader, 0, sizeof(mHeader));
    mHeader[kHeaderParity] = (std::rand() & 1) ? 1 : 0;
    int8_t offset = static_cast<int8_t>(std::rand() % 256);
    // As a signed byte, a draw of 128 to 255 is negative; it becomes 1, as 0 does, so the stored
    // offset lies in 1 to 127.
    if (offset <= 0) {
        offset = 1;
    }
    std::memcpy(mHeader, kMagic, kMagicSize);
    mHeader[kHeaderOffset] = static_cast<uint8_t>(offset);
    mShift = shiftFor(static_cast<uint8_t>(offset));
    // The shift is taken as signed here, so the remainder can be negative. Offset 2 gives shift 58
    // and modulus 6; offset 1 gives shift 157, which is -99 as a signed byte, remainder -8 and so
    // modulus 1.
    int modulus = static_cast<int8_t>(mShift) % kModulusDivisor;
    if (modulus <= 0) {
        modulus = 1;
    }
    mHeader[kHeaderModulus] = static_cast<uint8_t>(modulus);

    // Count the regular files of that name as the listing reports them (no separate status query).
    int32_t count = 0;
    PackFileEntry entry;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return false;
    }
    for (const auto& item : it) {
        std::error_code typeError;
        // The status is that of the item itself, not of a link's target, so a symbolic link with
        // the right name is not counted.
        if (item.symlink_status(typeError).type() != std::filesystem::file_type::regular ||
            item.path().filename().string() != name) {
            continue;
        }
        ++count;
        if (!createEntry(folder, name, entry)) {
            return false;
        }
    }
    if (count == 0) {
        return false;  // an entry never filled must not be written
    }
    writeLE32(mHeader + kHeaderCount, static_cast<uint32_t>(count));

    // The fields are copied one by one so that the stored layout does not depend on the struct's
    // padding or byte order: 50 + 2 + 4 + 4 = 60 bytes.
    uint8_t scrambledEntry[kEntrySize] = {};
    std::memcpy(scrambledEntry, entry.name, kEntryNameSize);
    std::memcpy(scrambledEntry + kEntryNameSize, entry.reserved, sizeof(entry.reserved));
    writeLE32(scrambledEntry + kEntrySizeField, entry.size);
    writeLE32(scrambledEntry + kEntrySizeField + 4, entry.reserved2);
    scramble(scrambledEntry, kEntrySize, mHeader, ScrambleRule::Entry, true);

    std::string body;
    // The file is read again after its size was recorded. If it has shrunk since, packing fails;
    // if it has grown, the resize below cuts it so that body and size field agree.
    if (!readFile(source, body) || body.size() < entry.size) {
        return false;
    }
    body.resize(entry.size);
    scramble(reinterpret_cast<uint8_t*>(body.data()), body.size(), mHeader, ScrambleRule::Body, true);

    std::string pack;
    pack.reserve(kBodyOffset + body.size());
    pack.append(reinterpret_cast<const char*>(mHeader), kHeaderSize);
    pack.append(reinterpret_cast<const char*>(scrambledEntry), kEntrySize);
    pack.append(body);
    return writeFile(outPath, pack.data(), pack.size());
}

}  // namespace Orrin::Core
