/*
 * Computes MD5 digests incrementally. Input passes through init, which counts its bits, collects
 * partial blocks in mBuffer and sends each full 64-byte block to transform, where mState is
 * updated. getDigest pads and finishes the message, then restores the running state, so feeding
 * and reading may alternate; toStr formats its result.
 */
#include "template/filecodec/md5.h"

#include <cstring>

namespace {

// n must lie in 1 to 31, as a shift by 32 would be undefined; kShift stays within 4 to 23.
constexpr uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Picks bits of y where x is 1 and bits of z where x is 0; G does the same with z as the selector.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift amounts and the sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

MD5::MD5() { reset(); }

MD5::MD5(const std::string& text) {
    reset();
    init(text.data(), text.size());
}

void MD5::reset() {
    mFinished = false;
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mCount[0] = mCount[1] = 0;
    std::memset(mBuffer, 0, sizeof(mBuffer));
    std::memset(mDigest, 0, sizeof(mDigest));
}

// Appends to the message rather than starting a new one. Clearing mFinished makes the next
// getDigest recompute.
void MD5::init(const void* bytes, size_t length) {
    mFinished = false;
    const auto* input = static_cast<const uint8_t*>(bytes);
    // mCount holds bits, so this is the number of bytes already waiting in mBuffer, 0 to 63.
    size_t index = (mCount[0] >> 3) & 0x3f;
    // The two words are joined so that a carry out of the low one is not lost.
    const uint64_t bits = (static_cast<uint64_t>(mCount[1]) << 32 | mCount[0]) + (static_cast<uint64_t>(length) << 3);
    mCount[0] = static_cast<uint32_t>(bits);
    mCount[1] = static_cast<uint32_t>(bits >> 32);

    const size_t partLength = 64 - index;
    size_t i = 0;
    // With 6 bytes waiting and 130 arriving, 58 complete the buffer, one block is hashed straight
    // from input, and the last 8 are kept.
    if (length >= partLength) {
        std::memcpy(mBuffer + index, input, partLength);
        transform(mBuffer);
        for (i = partLength; i + 63 < length; i += 64) {
            transform(input + i);
        }
        index = 0;
    }
    if (length > i) {
        std::memcpy(mBuffer + index, input + i, length - i);
    }
}

const uint8_t* MD5::getDigest() {
    if (!mFinished) {
        // Finish on copies so that bytes fed later continue the same message.
        const uint32_t savedState[4] = {mState[0], mState[1], mState[2], mState[3]};
        const uint32_t savedCount[2] = {mCount[0], mCount[1]};
        uint8_t savedBuffer[64];
        std::memcpy(savedBuffer, mBuffer, sizeof(savedBuffer));

        uint8_t bits[8];
        // The length must be captured before the padding is fed, since init adds the padding to
        // mCount.
        encode(mCount, bits, 8);
        static const uint8_t kPadding[64] = {0x80};
        const size_t index = (mCount[0] >> 3) & 0x3f;
        // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes: index 3 needs 53, index
        // 60 needs 60. The result is 1 to 64, so kPadding is long enough.
        const size_t padLength = index < 56 ? 56 - index : 120 - index;
        init(kPadding, padLength);
        init(bits, 8);
        encode(mState, mDigest, 16);

        std::memcpy(mState, savedState, sizeof(mState));
        std::memcpy(mCount, savedCount, sizeof(mCount));
        std::memcpy(mBuffer, savedBuffer, sizeof(mBuffer));
        // Has to come after the init calls, which clear the flag.
        mFinished = true;
    }
    // Points into this object; its bytes change when a digest is taken after more input.
    return mDigest;
}

std::string MD5::toStr() {
    static const char kHex[] = "0123456789abcdef";
    const uint8_t* digest = getDigest();
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return text;
}

void MD5::transform(const uint8_t block[64]) {
    uint32_t x[16];
    decode(block, x, 64);
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f = 0;
        int g = 0;
        if (i < 16) {
            f = F(b, c, d);
            g = i;
        } else if (i < 32) {
            f = G(b, c, d);
            // Each group of 16 steps visits all 16 words in its own order; here the indexes start
            // 1, 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = H(b, c, d);
            g = (3 * i + 5) % 16;
        } else {
            f = I(b, c, d);
            g = (7 * i) % 16;
        }
        const uint32_t rotated = b + rotateLeft(a + f + x[g] + kT[i], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // The old state is added to the result, which chains this block to those before it.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

// Writes the low byte first whatever the host's byte order: 0x67452301 becomes 01 23 45 67. length
// counts bytes and must be a multiple of 4.
void MD5::encode(const uint32_t* input, uint8_t* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<uint8_t>(input[i] & 0xff);
        output[j + 1] = static_cast<uint8_t>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<uint8_t>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<uint8_t>((input[i] >> 24) & 0xff);
    }
}

void MD5::decode(const uint8_t* input, uint32_t* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
    }
}
