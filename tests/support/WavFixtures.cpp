/*
 * Builds WAV files in memory, byte by byte, whose last chunk claims far more bytes than follow it.
 * Small writers append ids, numbers, a format chunk and sound to one growing vector, so the order
 * of the calls is the layout of the file.
 */
#include "support/WavFixtures.h"

#include <string>

namespace kytest {

namespace {

// Lowest byte first, as RIFF stores numbers: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

// PCM, mono, 44,100 Hz, 16 bits.
void putFormat(std::vector<uint8_t>& out) {
    putId(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, 44100, 4);
    put(out, 88200, 4);
    put(out, 2, 2);
    put(out, 16, 2);
}

// The byte count must be even, since each step writes a whole 16-bit sample. The values climb from
// 0 to 15872 in steps of 512 and start over after 32 samples.
void putSound(std::vector<uint8_t>& out, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 2) put(out, static_cast<uint16_t>((i % 64) * 256), 2);
}

// A LIST INFO chunk claiming kHugeListClaim bytes whose title claims all but its own header.
void putHugeList(std::vector<uint8_t>& out) {
    putId(out, "LIST");
    put(out, kHugeListClaim, 4);
    putId(out, "INFO");
    putId(out, "INAM");
    put(out, kHugeListClaim - 10, 4);
    for (const char letter : std::string("a title")) out.push_back(static_cast<uint8_t>(letter));
    out.push_back(0);
}

}  // namespace

std::vector<uint8_t> rf64WavWithListBehindData() {
    constexpr uint64_t kSound = 100;
    std::vector<uint8_t> out;
    putId(out, "RF64");
    put(out, 0xFFFFFFFFu, 4);
    putId(out, "WAVE");
    putId(out, "ds64");
    put(out, 28, 4);
    put(out, 0, 8);  // the RIFF size: unused
    put(out, kSound, 8);
    put(out, kSound / 2, 8);  // samples
    put(out, 0, 4);           // no table
    putFormat(out);
    putId(out, "data");
    put(out, 0xFFFFFFFFu, 4);
    putSound(out, kSound);
    // The LIST chunk starts at byte 180, the offset damagedWavs quotes: 12 bytes of file header,
    // 36 of ds64, 24 of fmt, 8 of data header and 100 of sound.
    putHugeList(out);
    return out;
}

std::vector<uint8_t> wavWithListBehindJunk(int junkChunks) {
    std::vector<uint8_t> body;
    putId(body, "WAVE");
    putFormat(body);
    putId(body, "data");
    put(body, 100, 4);
    putSound(body, 100);
    // With the default 4100, fmt, data and these make 4102 chunks before the LIST, past the 4096
    // named in damagedWavs.
    for (int i = 0; i < junkChunks; ++i) {
        putId(body, "junk");
        put(body, 0, 4);
    }
    putHugeList(body);
    std::vector<uint8_t> out;
    putId(out, "RIFF");
    put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<DamagedWav> damagedWavs() {
    return {
        {"rf64.wav", rf64WavWithListBehindData(), "chunk 'LIST' at offset 180 claims 1340000000 bytes"},
        {"junk.wav", wavWithListBehindJunk(), "more than 4096 chunks"},
    };
}

}  // namespace kytest
