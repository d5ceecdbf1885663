#include "support/SoundFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/TestUtil.h"

namespace kytest {

namespace {

size_t find(const std::vector<uint8_t>& bytes, const char* tag) {
    const size_t n = std::strlen(tag);
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + n);
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// An Ogg page's checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, over the page with its
// checksum field zeroed.
uint32_t oggChecksum(const uint8_t* page, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The clean MP3 with the frame count of its Info/Xing header multiplied by `numerator` over
// `denominator`.
bool withInfoFrames(const std::vector<uint8_t>& mp3, uint32_t numerator, uint32_t denominator,
                    const std::string& path) {
    size_t tag = find(mp3, "Info");
    if (tag == std::string::npos) tag = find(mp3, "Xing");
    if (tag == std::string::npos || tag + 12 > mp3.size() || !(mp3[tag + 7] & 1)) return false;  // no frame count
    std::vector<uint8_t> bytes = mp3;
    uint32_t frames = 0;
    for (int i = 0; i < 4; ++i) frames = frames << 8 | bytes[tag + 8 + static_cast<size_t>(i)];
    frames = frames * numerator / denominator;
    for (int i = 0; i < 4; ++i) bytes[tag + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The clean Ogg Opus file with another pre-skip in its identification header (the first page).
bool withPreSkip(const std::vector<uint8_t>& opus, uint16_t preSkip, const std::string& path) {
    const size_t head = find(opus, "OpusHead");
    if (head == std::string::npos || opus.size() < 27 || head + 12 > opus.size()) return false;
    std::vector<uint8_t> bytes = opus;
    bytes[head + 10] = static_cast<uint8_t>(preSkip & 0xFF);
    bytes[head + 11] = static_cast<uint8_t>(preSkip >> 8);
    const size_t segments = bytes[26];
    size_t page = 27 + segments;
    if (page > bytes.size()) return false;
    for (size_t i = 0; i < segments; ++i) page += bytes[27 + i];
    if (page > bytes.size() || head >= page) return false;
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    const uint32_t crc = oggChecksum(bytes.data(), page);
    for (int i = 0; i < 4; ++i) bytes[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

}  // namespace

bool makeMisleadingSounds(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    sounds.clear();
    const std::string clean = dir.file("clean.mp3"), cleanOpus = dir.file("clean.opus");
    const std::string tone =
        "-f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*700*t):c=stereo:s=44100:d=1'";
    if (runCommand("ffmpeg -v error -y " + tone + " -c:a libmp3lame -q:a 2 '" + clean + "' -ar 48000 -c:a libopus '" +
                   cleanOpus + "'") != 0 ||
        runCommand(
            "ffmpeg -v error -y -f lavfi -i 'aevalsrc=exprs=if(gte(t\\,1)\\,0.6*sin(2*PI*440*t)*(1+0.5*sin(2*PI*3*"
            "t))\\,0):c=stereo:s=44100:d=3' -c:a libmp3lame -q:a 0 -write_xing 0 '" +
            dir.file("vbr-no-xing.mp3") + "'") != 0) {
        return false;
    }
    sounds.push_back({"vbr-no-xing.mp3", dir.file("vbr-no-xing.mp3")});
    const std::vector<uint8_t> mp3 = readBytes(clean), opus = readBytes(cleanOpus);
    const struct {
        const char* name;
        uint32_t numerator, denominator;
    } counts[] = {{"info-frames-x10.mp3", 10, 1}, {"info-frames-div10.mp3", 1, 10}};
    for (const auto& c : counts) {
        if (!withInfoFrames(mp3, c.numerator, c.denominator, dir.file(c.name))) return false;
        sounds.push_back({c.name, dir.file(c.name)});
    }
    for (const uint16_t preSkip : {uint16_t{24000}, uint16_t{65535}}) {
        const std::string name = "preskip-" + std::to_string(preSkip) + ".opus";
        if (!withPreSkip(opus, preSkip, dir.file(name))) return false;
        sounds.push_back({name, dir.file(name)});
    }
    return true;
}

}  // namespace kytest
