/*
 * Converts between bytes and Base64 text by regrouping 24 bits as three bytes or four 6-bit
 * values. Both directions write into a buffer supplied by the caller, who must size it beforehand
 * because no bounds are checked here.
 */
#include "template/filecodec/base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character, or -1 outside the alphabet.
int decodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

extern "C" {

size_t base64_encode(const unsigned char* bytes, size_t length, char* out) {
    size_t written = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // The first byte takes the highest bits, so the bytes of "Man" give 19, 22, 5 and 46,
        // written as "TWFu".
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[written++] = kAlphabet[(group >> 18) & 0x3f];
        out[written++] = kAlphabet[(group >> 12) & 0x3f];
        out[written++] = kAlphabet[(group >> 6) & 0x3f];
        out[written++] = kAlphabet[group & 0x3f];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // Missing bytes count as zero bits. The single byte 0x4d gives 19 and 16, then two padding
        // signs: "TQ==".
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (rest == 2) {
            group |= uint32_t(bytes[i + 1]) << 8;
        }
        out[written++] = kAlphabet[(group >> 18) & 0x3f];
        out[written++] = kAlphabet[(group >> 12) & 0x3f];
        out[written++] = rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
        out[written++] = '=';
    }
    out[written] = '\0';
    return written;
}

size_t base64_decode(const char* text, size_t length, unsigned char* out) {
    if (length % 4 != 0) {
        return 0;
    }
    size_t j = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            break;
        }
        const int value = decodeChar(c);
        if (value < 0) {
            // Bytes decoded so far stay in out without a closing zero byte. Empty input returns 0
            // as well, so callers must tell the two apart by length.
            return 0;
        }
        // The partial next byte is written as it goes; it is overwritten by the zero byte at the end.
        switch (i % 4) {
            case 0:
                out[j] = static_cast<unsigned char>(value << 2);
                break;
            case 1:
                // Completes the byte begun by the previous character: for "TW", 0x4c | 0x01 gives
                // 0x4d, and the low four bits of W start the next byte.
                out[j++] |= static_cast<unsigned char>(value >> 4);
                out[j] = static_cast<unsigned char>((value & 0x0f) << 4);
                break;
            case 2:
                out[j++] |= static_cast<unsigned char>(value >> 2);
                out[j] = static_cast<unsigned char>((value & 0x03) << 6);
                break;
            default:
                out[j++] |= static_cast<unsigned char>(value);
                break;
        }
    }
    // j counts completed bytes only, so "TQ==" returns 1 and its partial second byte becomes the
    // terminator.
    out[j] = '\0';
    return j;
}

}  // extern "C"
