#pragma once
// MD5 message digest (RFC 1321). One object digests one text; not for sharing between threads.

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    MD5();
    explicit MD5(const std::string& text);

    // Feeds more bytes; a digest taken afterwards covers everything fed so far.
    void init(const void* bytes, size_t length);
    // The 16-byte digest of the bytes fed so far.
    const uint8_t* getDigest();
    // The digest as 32 lower-case hexadecimal digits.
    std::string toStr();

private:
    void reset();
    void transform(const uint8_t block[64]);
    static void encode(const uint32_t* input, uint8_t* output, size_t length);
    static void decode(const uint8_t* input, uint32_t* output, size_t length);

    bool mFinished = false;
    uint32_t mState[4];
    uint32_t mCount[2];  // bit count, low word first
    uint8_t mBuffer[64];
    uint8_t mDigest[16];
};
