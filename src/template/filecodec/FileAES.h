#pragma once
// Reader and writer of the AES pack: a 28-byte header carrying a per-file key in masked form, then the
// file's bytes AES-128-ECB encrypted with PKCS#7 padding. The key travels with the file, so this hides
// the text from casual reading and protects nothing. The writer draws from the process-wide C random
// generator: call it from one thread at a time. The reader keeps no shared state.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class FileAES {
public:
    // True when the file has the pack magic, a header that is not a scrambled pack's
    // (PackFormat::isScrambledHeader), a body of whole blocks, and its last block decrypts under the
    // header's key to valid padding: the probe's test for this form.
    static bool validatePack(const std::string& path);

    // Decrypts the pack at path into text and length. False, with text and length untouched, for an
    // unreadable file, a wrong magic, a scrambled pack's header, a file shorter than its header, a body
    // that is empty or not whole blocks, or invalid padding.
    bool decodePack(const std::string& path, std::string& text, uint64_t& length);
    // The same into the object's own text and length.
    bool decodePack(const std::string& path);
    // Packs folder + "/" + name into outPath; false when the source cannot be read or outPath written.
    bool createPack(const std::string& folder, const std::string& name, const std::string& outPath);

private:
    std::string mText;
    uint64_t mLength = 0;
};

}  // namespace Orrin::Core
