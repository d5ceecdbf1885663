#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks). Plain C-callable functions;
// no global state, no logging.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the encoding of length bytes and a terminating zero byte into out, which needs
// (length + 2) / 3 * 4 + 1 bytes. Returns the number of characters, not counting the zero byte.
size_t base64_encode(const unsigned char* bytes, size_t length, char* out);

// Decodes up to the first "="; out needs length / 4 * 3 + 1 bytes. Returns 0 when length is not a
// multiple of 4 or a character lies outside the alphabet; otherwise writes a zero byte after the
// decoded bytes and returns their number.
size_t base64_decode(const char* text, size_t length, unsigned char* out);

#ifdef __cplusplus
}
#endif
