/*
 * Runs AES-128 on 16-byte blocks and strings the blocks together as ECB, CBC or CTR. KeyExpansion
 * fills the 176 bytes of round keys in a context, and Cipher and InvCipher then work on a local
 * copy of one block with those keys and the substitution tables, which are computed at compile
 * time. A context needs its key first and, for CBC and CTR, an iv too, because those modes both
 * read and advance ctx->Iv. The padding functions build a context of their own on the stack and
 * hand back malloc'ed memory.
 */
#include "template/filecodec/aes.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNb = 4;   // columns of the state
constexpr int kNk = 4;   // 32-bit words of the key
constexpr int kNr = 10;  // rounds

// The state is held column by column: byte 4c + r of a block is row r of column c.
using State = uint8_t[4][4];  // [column][row]

// Doubles x in GF(2^8): a top bit that is shifted out is folded back in as 0x1b. So 0xae gives
// 0x15c ^ 0x1b, cut to 0x47.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ (((x >> 7) & 1) * 0x1b)); }

// Shift-and-add multiplication in which addition is XOR. For 0x57 times 0x13 the set bits 1, 2 and
// 16 select 0x57, 0xae and 0x07, whose XOR is 0xfe.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int shift) { return static_cast<uint8_t>((x << shift) | (x >> (8 - shift))); }

// The S-box is the multiplicative inverse in GF(2^8) followed by the affine map of FIPS-197; building it
// from the definition avoids a hand-copied table.
constexpr std::array<uint8_t, 256> makeSbox() {
    std::array<uint8_t, 256> box{};
    for (int x = 0; x < 256; ++x) {
        // Zero has no inverse and keeps 0, so box[0] comes out as the constant 0x63 alone.
        uint8_t inverse = 0;
        if (x != 0) {
            // x^254 = x^-1 in GF(2^8).
            uint8_t power = static_cast<uint8_t>(x);
            uint8_t result = 1;
            // Square and multiply: 254 is 11111110 in binary, so result collects x^2, x^4 and so
            // on up to x^128, and those exponents add up to 254.
            for (int e = 254; e > 0; e >>= 1) {
                if (e & 1) {
                    result = gmul(result, power);
                }
                power = gmul(power, power);
            }
            inverse = result;
        }
        box[x] = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                                      rotl8(inverse, 4) ^ 0x63);
    }
    return box;
}

// Relies on box being a permutation, otherwise some entries would stay 0. As box[0x53] is 0xed,
// inverse[0xed] becomes 0x53.
constexpr std::array<uint8_t, 256> makeInvSbox(const std::array<uint8_t, 256>& box) {
    std::array<uint8_t, 256> inverse{};
    for (int x = 0; x < 256; ++x) {
        inverse[box[x]] = static_cast<uint8_t>(x);
    }
    return inverse;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();
constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox(kSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);

// KeyExpansion reads indexes 1 to 10 here, one per round key after the first. Each entry is xtime
// of its predecessor, which is why 0x1b follows 0x80.
constexpr uint8_t kRcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// The first 16 bytes are the key itself. Each later word is the word four places back XORed with
// the previous word, which is scrambled first at every fourth word.
void KeyExpansion(uint8_t* roundKey, const uint8_t* key) {
    for (int i = 0; i < kNk * 4; ++i) {
        roundKey[i] = key[i];
    }
    uint8_t temp[4];
    for (int i = kNk; i < kNb * (kNr + 1); ++i) {
        for (int j = 0; j < 4; ++j) {
            temp[j] = roundKey[(i - 1) * 4 + j];
        }
        if (i % kNk == 0) {
            // RotWord, SubWord, Rcon.
            const uint8_t first = temp[0];
            // temp[0] is overwritten here although temp[3] still needs its old value, hence the
            // copy in first.
            temp[0] = static_cast<uint8_t>(kSbox[temp[1]] ^ kRcon[i / kNk]);
            temp[1] = kSbox[temp[2]];
            temp[2] = kSbox[temp[3]];
            temp[3] = kSbox[first];
        }
        for (int j = 0; j < 4; ++j) {
            roundKey[i * 4 + j] = static_cast<uint8_t>(roundKey[(i - kNk) * 4 + j] ^ temp[j]);
        }
    }
}

// XOR undoes itself, so encryption and decryption share this step. Round 10 starts at byte 160 of
// roundKey.
void AddRoundKey(int round, State& state, const uint8_t* roundKey) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            state[c][r] ^= roundKey[round * kNb * 4 + c * kNb + r];
        }
    }
}

void SubBytes(State& state) {
    for (auto& column : state) {
        for (auto& byte : column) {
            byte = kSbox[byte];
        }
    }
}

void InvSubBytes(State& state) {
    for (auto& column : state) {
        for (auto& byte : column) {
            byte = kInvSbox[byte];
        }
    }
}

// Row r is rotated left by r columns.
void ShiftRows(State& state) {
    for (int r = 1; r < 4; ++r) {
        // The row is gathered in a copy because writing in place would destroy bytes that later
        // columns still need. For r = 1, column 0 takes the byte of column 1 and column 3 that of
        // column 0.
        uint8_t row[4];
        for (int c = 0; c < 4; ++c) {
            row[c] = state[(c + r) % 4][r];
        }
        for (int c = 0; c < 4; ++c) {
            state[c][r] = row[c];
        }
    }
}

void InvShiftRows(State& state) {
    for (int r = 1; r < 4; ++r) {
        uint8_t row[4];
        for (int c = 0; c < 4; ++c) {
            // Scatters where ShiftRows gathers: the byte of column c goes back to column c + r.
            row[(c + r) % 4] = state[c][r];
        }
        for (int c = 0; c < 4; ++c) {
            state[c][r] = row[c];
        }
    }
}

void MixColumns(State& state) {
    for (auto& col : state) {
        // All four inputs are copied first, since each output depends on the whole old column. The
        // term xtime(a) ^ a is 3 times a in the field.
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
        col[1] = static_cast<uint8_t>(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
        col[2] = static_cast<uint8_t>(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
        col[3] = static_cast<uint8_t>((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
    }
}

// Multiplies each column by the inverse of the matrix in MixColumns, so applying both restores the
// column.
void InvMixColumns(State& state) {
    for (auto& col : state) {
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(gmul(a0, 0x0e) ^ gmul(a1, 0x0b) ^ gmul(a2, 0x0d) ^ gmul(a3, 0x09));
        col[1] = static_cast<uint8_t>(gmul(a0, 0x09) ^ gmul(a1, 0x0e) ^ gmul(a2, 0x0b) ^ gmul(a3, 0x0d));
        col[2] = static_cast<uint8_t>(gmul(a0, 0x0d) ^ gmul(a1, 0x09) ^ gmul(a2, 0x0e) ^ gmul(a3, 0x0b));
        col[3] = static_cast<uint8_t>(gmul(a0, 0x0b) ^ gmul(a1, 0x0d) ^ gmul(a2, 0x09) ^ gmul(a3, 0x0e));
    }
}

void Cipher(uint8_t* block, const uint8_t* roundKey) {
    State state;
    std::memcpy(state, block, AES_BLOCKLEN);
    AddRoundKey(0, state, roundKey);
    for (int round = 1; round < kNr; ++round) {
        SubBytes(state);
        ShiftRows(state);
        MixColumns(state);
        AddRoundKey(round, state, roundKey);
    }
    // The last round has no MixColumns, and InvCipher therefore starts without InvMixColumns.
    SubBytes(state);
    ShiftRows(state);
    AddRoundKey(kNr, state, roundKey);
    std::memcpy(block, state, AES_BLOCKLEN);
}

// Undoes Cipher step by step from the last round key to the first. The round key must be removed
// before InvMixColumns, because the stored keys are those of the encryption direction.
void InvCipher(uint8_t* block, const uint8_t* roundKey) {
    State state;
    std::memcpy(state, block, AES_BLOCKLEN);
    AddRoundKey(kNr, state, roundKey);
    for (int round = kNr - 1; round > 0; --round) {
        InvShiftRows(state);
        InvSubBytes(state);
        AddRoundKey(round, state, roundKey);
        InvMixColumns(state);
    }
    InvShiftRows(state);
    InvSubBytes(state);
    AddRoundKey(0, state, roundKey);
    std::memcpy(block, state, AES_BLOCKLEN);
}

void XorWithIv(uint8_t* buf, const uint8_t* iv) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        buf[i] ^= iv[i];
    }
}

}  // namespace

extern "C" {

// Leaves Iv unset; call AES_ctx_set_iv before using CBC or CTR with this context.
void AES_init_ctx(struct AES_ctx* ctx, const uint8_t* key) { KeyExpansion(ctx->RoundKey, key); }

void AES_init_ctx_iv(struct AES_ctx* ctx, const uint8_t* key, const uint8_t* iv) {
    KeyExpansion(ctx->RoundKey, key);
    std::memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ctx_set_iv(struct AES_ctx* ctx, const uint8_t* iv) { std::memcpy(ctx->Iv, iv, AES_BLOCKLEN); }

void AES_ECB_encrypt(const struct AES_ctx* ctx, uint8_t* buf) { Cipher(buf, ctx->RoundKey); }

void AES_ECB_decrypt(const struct AES_ctx* ctx, uint8_t* buf) { InvCipher(buf, ctx->RoundKey); }

void AES_CBC_encrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    // iv points at the context for the first block and afterwards at the ciphertext just written
    // in buf, so no copy is needed between blocks.
    const uint8_t* iv = ctx->Iv;
    size_t i = 0;
    for (; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        XorWithIv(buf + i, iv);
        Cipher(buf + i, ctx->RoundKey);
        iv = buf + i;
    }
    // With fewer than 16 bytes no block was processed and the stored iv stays as it is.
    if (iv != ctx->Iv) {
        std::memmove(ctx->Iv, iv, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    uint8_t nextIv[AES_BLOCKLEN];
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        // Decryption overwrites the ciphertext in place, yet the next block needs it as its iv, so
        // it is saved first.
        std::memcpy(nextIv, buf + i, AES_BLOCKLEN);
        InvCipher(buf + i, ctx->RoundKey);
        XorWithIv(buf + i, ctx->Iv);
        std::memcpy(ctx->Iv, nextIv, AES_BLOCKLEN);
    }
}

// The same call encrypts and decrypts, provided the counter block starts from the same value both
// times.
void AES_CTR_xcrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    uint8_t keystream[AES_BLOCKLEN];
    // Starting at a full count makes the first byte generate a keystream block.
    size_t used = AES_BLOCKLEN;
    for (size_t i = 0; i < length; ++i, ++used) {
        if (used == AES_BLOCKLEN) {
            std::memcpy(keystream, ctx->Iv, AES_BLOCKLEN);
            Cipher(keystream, ctx->RoundKey);
            // Carries from the last byte toward the first and stops at a byte that did not wrap:
            // an ending of 00 ff becomes 01 00.
            for (int b = AES_BLOCKLEN - 1; b >= 0; --b) {
                if (++ctx->Iv[b] != 0) {
                    break;
                }
            }
            used = 0;
        }
        buf[i] ^= keystream[used];
    }
}

uint8_t* AES_ECB_PKCS5Padding_Encrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t* outLength) {
    // Always 1 to 16, so there is a padding byte to read back: length 5 gets 11 and length 16 gets
    // a whole extra block, 32 in total.
    const size_t padding = AES_BLOCKLEN - length % AES_BLOCKLEN;
    const size_t total = length + padding;
    auto* out = static_cast<uint8_t*>(std::malloc(total));
    if (!out) {
        return nullptr;
    }
    // Lets data be null when length is 0.
    if (length > 0) {
        std::memcpy(out, data, length);
    }
    std::memset(out + length, static_cast<int>(padding), padding);
    AES_ctx ctx;
    AES_init_ctx(&ctx, key);
    for (size_t i = 0; i < total; i += AES_BLOCKLEN) {
        Cipher(out + i, ctx.RoundKey);
    }
    if (outLength) {
        *outLength = total;
    }
    return out;
}

uint8_t* AES_ECB_PKCS5Padding_Decrypt_Ex(const uint8_t* data, size_t length, const uint8_t* key, size_t* outLength) {
    if (length == 0 || length % AES_BLOCKLEN != 0) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(std::malloc(length));
    if (!out) {
        return nullptr;
    }
    std::memcpy(out, data, length);
    AES_ctx ctx;
    AES_init_ctx(&ctx, key);
    for (size_t i = 0; i < length; i += AES_BLOCKLEN) {
        InvCipher(out + i, ctx.RoundKey);
    }
    // A padding byte outside 1..16, or padding bytes that disagree, mean a wrong key or a damaged body.
    const uint8_t padding = out[length - 1];
    // The upper bound also keeps the loop inside the buffer, as length is at least 16 here.
    bool valid = padding >= 1 && padding <= AES_BLOCKLEN;
    for (size_t i = 0; valid && i < padding; ++i) {
        valid = out[length - 1 - i] == padding;
    }
    if (!valid) {
        std::free(out);
        return nullptr;
    }
    // At least one zero byte now follows the plaintext, so text can be read as a C string.
    std::memset(out + length - padding, 0, padding);
    if (outLength) {
        *outLength = length - padding;
    }
    return out;
}

// Drops the plaintext length, so the caller can only find the end by the zeroed padding; use the
// _Ex form for data that may contain or end in zero bytes.
uint8_t* AES_ECB_PKCS5Padding_Decrypt(const uint8_t* data, size_t length, const uint8_t* key) {
    return AES_ECB_PKCS5Padding_Decrypt_Ex(data, length, key, nullptr);
}

}  // extern "C"
