/*
 * Converts between a plain file and an AES pack. The writer fills the header with random key
 * bytes, an offset and a direction flag, derives the key from them, and puts the header in front
 * of the encrypted body. The reader derives the same key from the stored header, so a change to
 * deriveKey affects both sides and makes existing packs unreadable. For validation only the last
 * block is decrypted; decodePack decrypts the whole body.
 */
#include "template/filecodec/FileAES.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "template/filecodec/PackFormat.h"
#include "template/filecodec/aes.h"

namespace Orrin::Core {

namespace {

// Derives the AES key from the header's stored bytes, offset and direction flag.
void deriveKey(const uint8_t* header, uint8_t* key) {
    const uint8_t mask = PackFormat::shiftFor(header[PackFormat::kAesOffset]);
    const bool add = (header[PackFormat::kAesDirection] & 1) != 0;
    for (size_t i = 0; i < AES_KEYLEN; ++i) {
        const uint8_t stored = header[PackFormat::kAesKey + i];
        // The result wraps modulo 256. With offset 2 the mask is 58: a stored 250 becomes 52 when
        // adding, and a stored 10 becomes 208 when subtracting.
        key[i] = static_cast<uint8_t>(add ? stored + mask : stored - mask);
    }
}

// The header and body of a file that may be an AES pack, or false when its shape rules it out.
bool splitPack(const std::string& file, const uint8_t*& header, const uint8_t*& body, size_t& bodySize) {
    if (file.size() < PackFormat::kAesHeaderSize) {
        return false;
    }
    // Both pointers refer into file and copy nothing, so the string must outlive them and stay
    // unmodified while they are in use.
    header = reinterpret_cast<const uint8_t*>(file.data());
    body = header + PackFormat::kAesHeaderSize;
    bodySize = file.size() - PackFormat::kAesHeaderSize;
    // An empty body is refused because padding gives even an empty source one full block.
    return PackFormat::hasMagic(header) && !PackFormat::isScrambledHeader(header) && bodySize > 0 &&
           bodySize % AES_BLOCKLEN == 0;
}

// Lets unique_ptr release the cipher routines' buffers with free on every return path; its default
// deleter would use delete.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

bool FileAES::validatePack(const std::string& path) {
    // Reads only the header and the last block, which carries the padding.
    std::ifstream in;
    std::streamoff size = 0;
    // The smallest file that passes has 44 bytes, a 28-byte header and one 16-byte block, so the
    // offset of the last block computed below never falls inside the header.
    if (!PackFormat::openRegular(path, in, size) ||
        size < static_cast<std::streamoff>(PackFormat::kAesHeaderSize + AES_BLOCKLEN) ||
        (size - static_cast<std::streamoff>(PackFormat::kAesHeaderSize)) % AES_BLOCKLEN != 0) {
        return false;
    }
    uint8_t header[PackFormat::kAesHeaderSize];
    uint8_t last[AES_BLOCKLEN];
    if (!PackFormat::readAt(in, 0, header, sizeof(header)) || !PackFormat::hasMagic(header) ||
        PackFormat::isScrambledHeader(header) || !PackFormat::readAt(in, size - AES_BLOCKLEN, last, sizeof(last))) {
        return false;
    }
    uint8_t key[AES_KEYLEN];
    deriveKey(header, key);
    // In ECB mode each block decrypts on its own, so the last one can be tested without the blocks
    // before it.
    std::unique_ptr<uint8_t, FreeDeleter> plain(AES_ECB_PKCS5Padding_Decrypt(last, AES_BLOCKLEN, key));
    return plain != nullptr;
}

bool FileAES::decodePack(const std::string& path, std::string& text, uint64_t& length) {
    std::string file;
    const uint8_t* header = nullptr;
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    if (!PackFormat::readFile(path, file) || !splitPack(file, header, body, bodySize)) {
        return false;
    }
    uint8_t key[AES_KEYLEN];
    deriveKey(header, key);
    size_t plainSize = 0;
    std::unique_ptr<uint8_t, FreeDeleter> plain(AES_ECB_PKCS5Padding_Decrypt_Ex(body, bodySize, key, &plainSize));
    if (!plain) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(plain.get()), plainSize);
    length = text.size();
    return true;
}

bool FileAES::decodePack(const std::string& path) { return decodePack(path, mText, mLength); }

bool FileAES::createPack(const std::string& folder, const std::string& name, const std::string& outPath) {
    std::string source;
    if (!PackFormat::readFile(folder + "/" + name, source)) {
        return false;
    }
    uint8_t header[PackFormat::kAesHeaderSize] = {};
    std::memcpy(header, PackFormat::kMagic, PackFormat::kMagicSize);
    PackFormat::writeLE32(header + PackFormat::kAesVersion, PackFormat::kAesPackVersion);

    header[PackFormat::kAesDirection] = (std::rand() & 1) ? 1 : 0;
    uint8_t offset = static_cast<uint8_t>(std::rand() % 256);
    // An offset of 0 would give a mask of 0 and leave the key equal to the stored bytes. Unlike
    // the scrambled pack's writer, this one keeps the full range of 1 to 255.
    if (offset == 0) {
        offset = 1;
    }
    header[PackFormat::kAesOffset] = offset;
    for (size_t i = 0; i < AES_KEYLEN; ++i) {
        header[PackFormat::kAesKey + i] = static_cast<uint8_t>(std::rand() % 256);
    }
    uint8_t key[AES_KEYLEN];
    // The key can be derived only now that direction, offset and stored bytes are all set; derived
    // earlier, it would differ from the one a reader computes from the finished header.
    deriveKey(header, key);

    size_t cipherSize = 0;
    // Padding adds 1 to 16 bytes, so a 20-byte source gives 32 encrypted bytes and a 60-byte pack,
    // while a 32-byte source gives 48 and 76.
    std::unique_ptr<uint8_t, FreeDeleter> cipher(
        AES_ECB_PKCS5Padding_Encrypt(reinterpret_cast<const uint8_t*>(source.data()), source.size(), key, &cipherSize));
    if (!cipher) {
        return false;
    }
    std::string pack(reinterpret_cast<const char*>(header), sizeof(header));
    pack.append(reinterpret_cast<const char*>(cipher.get()), cipherSize);
    return PackFormat::writeFile(outPath, pack.data(), pack.size());
}

}  // namespace Orrin::Core
