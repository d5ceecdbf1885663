#include "template/filecodec/FileCodec.h"

#include <filesystem>
#include <system_error>

#include "template/JsonUtil.h"

#include "template/filecodec/Decoder.h"
#include "template/filecodec/Encoder.h"
#include "template/filecodec/FileAES.h"
#include "template/filecodec/PackFormat.h"

using namespace Orrin::Core;

FileCodec::FileCodec(FileCodecVersion version) : mVersion(version) {}

FileCodec::~FileCodec() = default;

FileCodecVersion FileCodec::getFileCodecVersion(const std::string& path) {
    uint8_t header[PackFormat::kHeaderSize];
    if (!PackFormat::readStart(path, header, sizeof(header)) || !PackFormat::hasMagic(header)) {
        return FileCodecVersionPlain;
    }
    // Both packs share the magic. A header that is a scrambled pack's goes to the scrambled reader,
    // which reads bytes after the body and rejects a pack cut short; so does a pack whose size field
    // accounts for the whole body (an AES pack matches that only by a 1-in-2^32 chance). Then the AES
    // pack's own shape and padding; anything else goes to the scrambled reader, which rejects what it
    // cannot read.
    if (PackFormat::isScrambledHeader(header) || Decoder::isExactPack(path)) {
        return FileCodecVersionPack;
    }
    if (FileAES::validatePack(path)) {
        return FileCodecVersionAES;
    }
    return FileCodecVersionPack;
}

bool FileCodec::decodePack(const std::string& path) {
    mText.clear();
    mLength = 0;
    mProblem.clear();
    // No form decodes to more bytes than the file holds: a file past the bound is refused unread.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error) mProblem = JsonUtil::sizeProblem(size);
    if (!mProblem.empty()) return false;
    switch (mVersion) {
        case FileCodecVersionPlain:
            if (PackFormat::readFile(path, mText)) {
                mLength = mText.size();
            } else {
                mText.clear();
            }
            return true;
        case FileCodecVersionPack: {
            Decoder decoder;
            return decoder.decodePack(path, mText, mLength);
        }
        case FileCodecVersionAES: {
            FileAES aes;
            return aes.decodePack(path, mText, mLength);
        }
    }
    return false;
}

bool FileCodec::unpack(const std::string& outPath) {
    if (mLength == 0 || mLength > mText.size()) {
        return false;
    }
    return PackFormat::writeFile(outPath, mText.data(), static_cast<size_t>(mLength));
}

bool FileCodec::createPack(const std::string& folder, const std::string& name, const std::string& outPath) {
    switch (mVersion) {
        case FileCodecVersionPack: {
            Encoder encoder;
            return encoder.createPack(folder, name, outPath);
        }
        case FileCodecVersionAES: {
            FileAES aes;
            return aes.createPack(folder, name, outPath);
        }
        default:
            return false;
    }
}
