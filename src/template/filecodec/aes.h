#pragma once
// AES-128 (FIPS-197) with the ECB, CBC and CTR modes of NIST SP 800-38A, plus whole-buffer ECB with
// PKCS#7 padding. Plain C-callable functions; no global state, no logging. Safe on any thread as long as
// a context is not shared between threads.

#include <stddef.h>
#include <stdint.h>

#define AES_BLOCKLEN 16
#define AES_KEYLEN 16
#define AES_keyExpSize 176

#ifdef __cplusplus
extern "C" {
#endif

struct AES_ctx {
    uint8_t RoundKey[AES_keyExpSize];  // 11 round keys of 16 bytes
    uint8_t Iv[AES_BLOCKLEN];          // initialisation vector (CBC) or counter block (CTR)
};

void AES_init_ctx(struct AES_ctx* ctx, const uint8_t* key);
void AES_init_ctx_iv(struct AES_ctx* ctx, const uint8_t* key, const uint8_t* iv);
void AES_ctx_set_iv(struct AES_ctx* ctx, const uint8_t* iv);

// One 16-byte block, in place.
void AES_ECB_encrypt(const struct AES_ctx* ctx, uint8_t* buf);
void AES_ECB_decrypt(const struct AES_ctx* ctx, uint8_t* buf);

// In place, whole 16-byte blocks only (a trailing partial block is left untouched). Afterwards the
// context's iv is the last ciphertext block, so a following call continues the chain.
void AES_CBC_encrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);
void AES_CBC_decrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);

// In place, any length; the counter block is incremented as a 128-bit big-endian number per keystream
// block. Each call starts with a fresh keystream block.
void AES_CTR_xcrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);

// Returns a malloc'ed buffer of (length / 16 + 1) * 16 bytes: data plus PKCS#7 padding, ECB-encrypted.
// Release with free(). Null only when memory runs out.
uint8_t* AES_ECB_PKCS5Padding_Encrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t* outLength);

// Returns a malloc'ed copy of data decrypted block by block, the padding bytes overwritten with zeros,
// and stores the plaintext length (length - padding) in outLength unless it is null. Returns null
// (outLength untouched) when length is 0 or not a multiple of 16, or when the padding is not valid
// PKCS#7 (last byte 0 or above 16, or the padding bytes disagree).
uint8_t* AES_ECB_PKCS5Padding_Decrypt_Ex(const uint8_t* data, size_t length, const uint8_t* key, size_t* outLength);
uint8_t* AES_ECB_PKCS5Padding_Decrypt(const uint8_t* data, size_t length, const uint8_t* key);

#ifdef __cplusplus
}
#endif
