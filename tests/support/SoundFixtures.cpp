#include "support/SoundFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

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

// The Ogg file with its last page's granule position multiplied by `factor`.
bool withLastGranule(const std::vector<uint8_t>& ogg, int64_t factor, const std::string& path) {
    size_t page = std::string::npos;
    for (size_t at = find(ogg, "OggS"); at != std::string::npos;) {
        page = at;
        static const char kCapture[] = "OggS";
        const auto next =
            std::search(ogg.begin() + static_cast<std::ptrdiff_t>(at) + 4, ogg.end(), kCapture, kCapture + 4);
        at = next == ogg.end() ? std::string::npos : static_cast<size_t>(next - ogg.begin());
    }
    if (page == std::string::npos || page + 27 > ogg.size()) return false;
    std::vector<uint8_t> bytes = ogg;
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | bytes[page + 6 + static_cast<size_t>(i)];
    granule *= static_cast<uint64_t>(factor);
    for (int i = 0; i < 8; ++i) bytes[page + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page) + 22,
              bytes.begin() + static_cast<std::ptrdiff_t>(page) + 26, 0);
    const uint32_t crc = oggChecksum(bytes.data() + page, bytes.size() - page);
    for (int i = 0; i < 4; ++i) bytes[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The FLAC file with its STREAMINFO total of samples (36 bits from byte 21) multiplied by
// `numerator` over `denominator`.
bool withFlacTotal(const std::vector<uint8_t>& flac, uint64_t numerator, uint64_t denominator,
                   const std::string& path) {
    if (flac.size() < 42 || std::memcmp(flac.data(), "fLaC", 4) != 0 || (flac[4] & 0x7F) != 0) return false;
    std::vector<uint8_t> bytes = flac;
    uint64_t total = bytes[21] & 0x0Fu;
    for (size_t i = 22; i < 26; ++i) total = total << 8 | bytes[i];
    total = total * numerator / denominator;
    bytes[21] = static_cast<uint8_t>((bytes[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (size_t i = 22; i < 26; ++i) bytes[i] = static_cast<uint8_t>(total >> (8 * (25 - i)));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The MP4 file with its first media header's duration (a version 0 'mdhd') multiplied by
// `numerator` over `denominator`.
bool withMediaDuration(const std::vector<uint8_t>& mp4, uint32_t numerator, uint32_t denominator,
                       const std::string& path) {
    const size_t box = find(mp4, "mdhd");
    if (box == std::string::npos || box + 24 > mp4.size() || mp4[box + 4] != 0) return false;
    std::vector<uint8_t> bytes = mp4;
    uint32_t duration = 0;
    for (size_t i = 0; i < 4; ++i) duration = duration << 8 | bytes[box + 20 + i];
    duration = static_cast<uint32_t>(uint64_t{duration} * numerator / denominator);
    for (size_t i = 0; i < 4; ++i) bytes[box + 20 + i] = static_cast<uint8_t>(duration >> (24 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The MP3 file with an APEv2 tag after its frames (header, one item, footer) whose item is a
// 60 kB cover, as tag editors write "Cover Art (Front)": bytes of no pattern with frame syncs
// among them, as a JPEG's entropy-coded data holds them.
bool withApeCover(const std::vector<uint8_t>& mp3, const std::string& path) {
    std::vector<uint8_t> value(std::begin("cover.jpg"), std::end("cover.jpg"));
    uint32_t state = 12345;
    for (int i = 0; i < 60000; ++i) {
        state = state * 1103515245u + 12345u;
        value.push_back(static_cast<uint8_t>(state >> 16));
    }
    for (size_t at = 1000; at + 4 < value.size(); at += 4000) {
        const uint8_t sync[] = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
        std::copy(std::begin(sync), std::end(sync), value.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<uint8_t> item;
    const auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le32(item, static_cast<uint32_t>(value.size()));
    le32(item, 2);  // binary
    const char key[] = "Cover Art (Front)";
    item.insert(item.end(), key, key + sizeof key);
    item.insert(item.end(), value.begin(), value.end());
    const auto frame = [&](uint32_t flags) {
        std::vector<uint8_t> out{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        le32(out, 2000);
        le32(out, static_cast<uint32_t>(item.size() + 32));
        le32(out, 1);
        le32(out, flags);
        out.resize(out.size() + 8, 0);
        return out;
    };
    std::vector<uint8_t> bytes = mp3;
    for (const std::vector<uint8_t>& part : {frame(0xA0000000u), item, frame(0x80000000u)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return writeBytes(path, bytes.data(), bytes.size());
}

// The WAV file with its data chunk claiming `more` bytes than it holds, cut `cut` bytes short (a
// recording that stopped inside a sample frame).
bool withDataBeyondFile(const std::vector<uint8_t>& wav, uint32_t more, size_t cut, const std::string& path) {
    const size_t chunk = find(wav, "data");
    if (chunk == std::string::npos || chunk + 8 + cut > wav.size()) return false;
    std::vector<uint8_t> bytes(wav.begin(), wav.end() - static_cast<std::ptrdiff_t>(cut));
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i) size |= static_cast<uint32_t>(bytes[chunk + 4 + i]) << (8 * i);
    size += more;
    for (size_t i = 0; i < 4; ++i) bytes[chunk + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The compressed WAV file with the sample count of its fact chunk multiplied by `factor`.
bool withFactSamples(const std::vector<uint8_t>& wav, uint32_t factor, const std::string& path) {
    const size_t chunk = find(wav, "fact");
    if (chunk == std::string::npos || chunk + 12 > wav.size()) return false;
    std::vector<uint8_t> bytes = wav;
    uint32_t count = 0;
    for (size_t i = 0; i < 4; ++i) count |= static_cast<uint32_t>(bytes[chunk + 8 + i]) << (8 * i);
    count *= factor;
    for (size_t i = 0; i < 4; ++i) bytes[chunk + 8 + i] = static_cast<uint8_t>(count >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The Matroska Opus file with its CodecPrivate damaged: the identification header's name spoiled and
// its pre-skip 0 (FFmpeg's decoder takes the header whatever its name, and skips nothing).
bool withDamagedOpusHead(const std::vector<uint8_t>& mka, const std::string& path) {
    const size_t head = find(mka, "OpusHead");
    if (head == std::string::npos || head + 19 > mka.size()) return false;
    std::vector<uint8_t> bytes = mka;
    bytes[head + 7] = 'X';
    bytes[head + 10] = bytes[head + 11] = 0;
    return writeBytes(path, bytes.data(), bytes.size());
}

// Files whose length is no whole number of the container's milliseconds nor of the codec's frames
// (44,122 samples): FLAC, MP3, ALAC and AAC in Matroska (whose blocks state milliseconds), an M4A
// track ending inside its last AAC frame (which ffmpeg decodes whole), and a WAV file whose data
// chunk claims more than the file holds; ADPCM in WAV whose fact chunk states ten times its samples,
// and MP3 in WAV (whose fact chunk leaves out the frames' padding, which FFmpeg decodes); Opus in
// Matroska, whole and with its CodecPrivate damaged.
bool makeSoundsOfOddLengths(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    const char* const kinds[][2] = {{"flac.mka", "-c:a flac"},           {"mp3.mka", "-c:a libmp3lame"},
                                    {"alac.mka", "-c:a alac"},           {"aac.mka", "-c:a aac"},
                                    {"last-frame-part.m4a", "-c:a aac"}, {"mp3-in.wav", "-c:a libmp3lame"},
                                    {"opus.mka", "-c:a libopus"}};
    const std::string adpcm = dir.file("adpcm.wav");
    std::string outputs;
    for (const auto& kind : kinds) outputs += std::string(" ") + kind[1] + " '" + dir.file(kind[0]) + "'";
    const std::string wav = dir.file("odd.wav");
    if (runCommand("ffmpeg -v error -y -f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*700*t):"
                   "c=stereo:s=44100:d=1.0005'" +
                   outputs + " -c:a pcm_s16le '" + wav + "' -c:a adpcm_ms '" + adpcm + "'") != 0 ||
        !withDataBeyondFile(readBytes(wav), 40000, 3, dir.file("data-beyond-file.wav")) ||
        !withFactSamples(readBytes(adpcm), 10, dir.file("adpcm-fact-x10.wav")) ||
        !withDamagedOpusHead(readBytes(dir.file("opus.mka")), dir.file("opus-head-damaged.mka"))) {
        return false;
    }
    for (const auto& kind : kinds) sounds.push_back({kind[0], dir.file(kind[0])});
    for (const char* name : {"data-beyond-file.wav", "adpcm-fact-x10.wav", "opus-head-damaged.mka"}) {
        sounds.push_back({name, dir.file(name)});
    }
    return true;
}

// The files of the kinds besides MP3 and Opus, and the MP3 with what lies around or after it.
bool makeMisleadingSoundsOfOtherKinds(const TempDir& dir, const std::string& tone, const std::vector<uint8_t>& mp3,
                                      std::vector<MisleadingSound>& sounds) {
    // An AAC track of whole frames, so that ffmpeg's decoding (which keeps the last frame whole)
    // ends where the track does.
    const std::string flac = dir.file("clean.flac"), vorbis = dir.file("clean.ogg"), m4a = dir.file("clean.m4a"),
                      second = dir.file("second.ogg");
    if (runCommand("ffmpeg -v error -y " + tone + " -c:a flac '" + flac + "' -c:a libvorbis '" + vorbis +
                   "' -af atrim=end_sample=44032 -c:a aac '" + m4a +
                   "' -c:a aac -f adts -write_id3v2 1 -metadata "
                   "title=episode '" +
                   dir.file("id3v2-before.aac") + "'") != 0 ||
        runCommand("ffmpeg -v error -y -f lavfi -i 'sine=f=660:d=0.6:sample_rate=44100' -ac 2 -c:a libvorbis '" +
                   second + "'") != 0) {
        return false;
    }
    sounds.push_back({"id3v2-before.aac", dir.file("id3v2-before.aac")});
    const std::vector<uint8_t> flacBytes = readBytes(flac), vorbisBytes = readBytes(vorbis);
    const struct {
        const char* name;
        uint64_t numerator, denominator;
    } totals[] = {{"flac-total-x10.flac", 10, 1}, {"flac-total-div10.flac", 1, 10}, {"flac-total-0.flac", 0, 1}};
    for (const auto& t : totals) {
        if (!withFlacTotal(flacBytes, t.numerator, t.denominator, dir.file(t.name))) return false;
        sounds.push_back({t.name, dir.file(t.name)});
    }
    // Two Vorbis streams one after the other, as joined with cat; the last page's granule ten
    // times too large.
    std::vector<uint8_t> chained = vorbisBytes;
    const std::vector<uint8_t> secondBytes = readBytes(second);
    chained.insert(chained.end(), secondBytes.begin(), secondBytes.end());
    std::vector<uint8_t> joined = mp3;
    joined.insert(joined.end(), mp3.begin(), mp3.end());
    if (!writeBytes(dir.file("chained.ogg"), chained.data(), chained.size()) ||
        !withLastGranule(vorbisBytes, 10, dir.file("granule-x10.ogg")) ||
        !withMediaDuration(readBytes(m4a), 1, 10, dir.file("mdhd-div10.m4a")) ||
        !withApeCover(mp3, dir.file("ape-cover.mp3")) ||
        !writeBytes(dir.file("joined.mp3"), joined.data(), joined.size())) {
        return false;
    }
    for (const char* name : {"chained.ogg", "granule-x10.ogg", "mdhd-div10.m4a", "ape-cover.mp3", "joined.mp3"}) {
        sounds.push_back({name, dir.file(name)});
    }
    return makeSoundsOfOddLengths(dir, sounds);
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
    return makeMisleadingSoundsOfOtherKinds(dir, tone, mp3, sounds);
}

namespace {
// The Matroska Duration element (a double, in milliseconds) times numerator / denominator.
bool withMatroskaDuration(const std::vector<uint8_t>& mka, double numerator, double denominator,
                          const std::string& path) {
    static const uint8_t kDuration[] = {0x44, 0x89, 0x88};
    const auto at = std::search(mka.begin(), mka.end(), std::begin(kDuration), std::end(kDuration));
    if (at == mka.end() || mka.end() - at < 11) return false;
    std::vector<uint8_t> bytes = mka;
    const size_t value = static_cast<size_t>(at - mka.begin()) + 3;
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | bytes[value + i];
    double duration = 0;
    std::memcpy(&duration, &bits, sizeof duration);
    duration = duration * numerator / denominator;
    std::memcpy(&bits, &duration, sizeof bits);
    for (size_t i = 0; i < 8; ++i) bytes[value + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

bool joinFiles(const std::vector<std::string>& parts, const std::string& path) {
    std::vector<uint8_t> joined;
    for (const std::string& part : parts) {
        const std::vector<uint8_t> bytes = readBytes(part);
        if (bytes.empty()) return false;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    return writeBytes(path, joined.data(), joined.size());
}
}  // namespace

bool makeChangingSounds(const TempDir& dir, std::vector<ChangingSound>& sounds) {
    sounds.clear();
    const auto part = [](int frequency, int rate, int channels) {
        return "-f lavfi -i 'sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
               ":duration=1.2' -ac " + std::to_string(channels) + " ";
    };
    struct Part {
        int rate, channels;
    };
    const struct {
        const char* name;
        Part first, second;
    } kinds[] = {{"rate", {44100, 1}, {22050, 1}},
                 {"mono-stereo", {44100, 1}, {44100, 2}},
                 {"stereo-mono", {44100, 2}, {44100, 1}}};
    const struct {
        const char* extension;
        const char* args;
    } codecs[] = {{"aac", "-c:a aac -f adts"}, {"mp3", "-c:a libmp3lame"}, {"ogg", "-c:a libvorbis"}};
    for (const auto& kind : kinds) {
        for (const auto& codec : codecs) {
            const std::string name = std::string(kind.name) + "." + codec.extension;
            // Stereo then mono is made in ADTS only: the other joins are the same change again.
            if (std::string(kind.name) == "stereo-mono" && std::string(codec.extension) != "aac") continue;
            const std::string first = dir.file(std::string(kind.name) + "-1." + codec.extension);
            const std::string second = dir.file(std::string(kind.name) + "-2." + codec.extension);
            if (runCommand("ffmpeg -v error -y " + part(440, kind.first.rate, kind.first.channels) + codec.args + " '" +
                           first + "'") != 0 ||
                runCommand("ffmpeg -v error -y " + part(330, kind.second.rate, kind.second.channels) + codec.args +
                           " '" + second + "'") != 0 ||
                !joinFiles({first, second}, dir.file(name))) {
                return false;
            }
            sounds.push_back({name, dir.file(name), kind.first.rate});
        }
    }
    return true;
}

bool makeMatroskaOfWrongDuration(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    sounds.clear();
    for (const char* codec : {"pcm", "ac3", "eac3"}) {
        const std::string clean = dir.file(std::string(codec) + ".mka");
        const std::string args = std::string(codec) == "pcm" ? "pcm_s16le" : codec;
        if (runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -c:a " + args +
                       " '" + clean + "'") != 0) {
            return false;
        }
        const std::vector<uint8_t> bytes = readBytes(clean);
        for (const auto& [suffix, numerator, denominator] :
             {std::make_tuple("-x10.mka", 10.0, 1.0), std::make_tuple("-div10.mka", 1.0, 10.0)}) {
            const std::string name = std::string(codec) + suffix;
            if (!withMatroskaDuration(bytes, numerator, denominator, dir.file(name))) return false;
            sounds.push_back({name, dir.file(name)});
        }
    }
    return true;
}

bool makeDamagedAac(const std::string& path) {
    const std::string clean = path + ".clean.m4a";
    std::string packets;
    if (runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a aac '" + clean +
                   "'") != 0 ||
        runCommand(
            "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,pos,size -of csv=p=0 '" + clean + "'",
            &packets) != 0) {
        return false;
    }
    std::vector<uint8_t> bytes = readBytes(clean);
    // A seed whose bytes make the decoder take one damaged packet as a frame of another channel
    // layout, as damaged files in the wild do.
    uint32_t state = 90;
    int damaged = 0;
    size_t from = 0;
    while (from < packets.size()) {
        size_t end = packets.find('\n', from);
        if (end == std::string::npos) end = packets.size();
        const std::string line = packets.substr(from, end - from);
        from = end + 1;
        double time = 0;
        long long size = 0, position = 0;
        if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &time, &size, &position) != 3) continue;
        if (time < 0.93 || time > 1.16 || position < 0 || static_cast<size_t>(position + size) > bytes.size()) continue;
        for (long long i = position; i < position + size; ++i) {
            state = state * 1103515245u + 12345u;
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(state >> 16);
        }
        ++damaged;
    }
    return damaged >= 8 && writeBytes(path, bytes.data(), bytes.size());
}

bool makeRisingTones(const TempDir& dir, const std::vector<std::string>& names) {
    const std::pair<const char*, const char*> kinds[] = {{"tone.opus", "-c:a libopus"},
                                                         {"tone.webm", "-c:a libvorbis"},
                                                         {"tone.mp3", "-c:a libmp3lame"},
                                                         {"tone.m4a", "-c:a aac"},
                                                         {"tone.aac", "-c:a aac -f adts"}};
    std::string outputs;
    for (const std::string& name : names) {
        const auto kind =
            std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return name == k.first; });
        if (kind == std::end(kinds)) return false;
        outputs += std::string(" ") + kind->second + " '" + dir.file(name) + "'";
    }
    return runCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i "
               "'aevalsrc=exprs=0.5*sin(2*PI*(200+300*t)*t):s=44100:d=1.5'" +
               outputs) == 0;
}

std::vector<float> ffmpegFloats(const std::string& path, const std::string& args) {
    const std::string raw = path + ".f32";
    if (runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' " + args + " -f f32le '" + raw + "'") != 0) return {};
    const std::vector<uint8_t> bytes = readBytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> ffmpegDamagedAac(const std::string& path, const std::string& args) {
    return ffmpegFloats(path, "-af aresample=async=1:first_pts=0 " + args);
}

double levelDb(const float* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / static_cast<double>(count) + 1e-30);
}

}  // namespace kytest
