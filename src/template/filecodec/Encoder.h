#pragma once
// Writer of the scrambled pack. It reseeds and draws from the process-wide C random generator: call it
// from one thread at a time.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class Encoder {
public:
    // The file entry before scrambling; serialised little-endian into 60 bytes.
    struct PackFileEntry {
        uint8_t name[50] = {};  // zero-terminated when shorter than 50 bytes, else cut to 50
        uint8_t reserved[2] = {};
        uint32_t size = 0;
        uint32_t reserved2 = 0;
    };

    // Packs folder + "/" + name into outPath. False, with nothing written, when the folder holds no
    // regular file of that name, the source cannot be read or is 2 GiB or larger; false also when
    // outPath cannot be written.
    bool createPack(const std::string& folder, const std::string& name, const std::string& outPath);
    // Fills entry with the name and the length of folder + "/" + name; false when it cannot be opened.
    static bool createEntry(const std::string& folder, const std::string& name, PackFileEntry& entry);

private:
    uint8_t mHeader[16] = {};
    uint8_t mShift = 0;
};

}  // namespace Orrin::Core
