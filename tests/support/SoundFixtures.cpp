/*
 * Builds sound files whose headers, lengths or packets disagree with the sound in them, and
 * measures decoded samples against a reference. A misleading or damaged file starts as a tone that
 * ffmpeg encodes; its bytes are read back, patched in memory and written under another name, which
 * goes into the caller's list where one is passed. Later steps read the files of earlier ones, so
 * a failed step ends the work with false. For the comparison, ffmpegFloats decodes a file to raw
 * floats, and placeAgainst takes the start from lagAgainst and the end from levelDb.
 */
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

// Offset of the first place where the tag's characters stand (its closing NUL is not searched
// for), or npos. The patch functions below count their field offsets from it.
size_t find(const std::vector<uint8_t>& bytes, const char* tag) {
    const size_t n = std::strlen(tag);
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + n);
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// An Ogg page's checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, over the page with its
// checksum field zeroed.
uint32_t oggChecksum(const uint8_t* page, size_t size) {
    // The register starts at 0 and is not inverted at the end, unlike the CRC-32 of zip files; an
    // Ogg reader would reject a sum made that way.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(page[i]) << 24;
        // Highest bit first: a single byte 0x01 enters as 0x01000000, seven shifts bring it to
        // 0x80000000, and the eighth drops the top bit and leaves 0x04C11DB7.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The clean MP3 with the frame count of its Info/Xing header multiplied by `numerator` over
// `denominator`.
bool withInfoFrames(const std::vector<uint8_t>& mp3, uint32_t numerator, uint32_t denominator,
                    const std::string& path) {
    // The header is marked "Info" in constant-rate files and "Xing" in variable-rate ones, with
    // the same layout: four bytes of flags follow, and the lowest bit of the last one tells that a
    // big-endian frame count comes next, at tag + 8.
    size_t tag = find(mp3, "Info");
    if (tag == std::string::npos) tag = find(mp3, "Xing");
    if (tag == std::string::npos || tag + 12 > mp3.size() || !(mp3[tag + 7] & 1)) return false;  // no frame count
    std::vector<uint8_t> bytes = mp3;
    uint32_t frames = 0;
    for (int i = 0; i < 4; ++i) frames = frames << 8 | bytes[tag + 8 + static_cast<size_t>(i)];
    // Multiplied before divided, so that little is lost to rounding: 40 frames become 400 with 10
    // over 1 and 4 with 1 over 10. The product has 32 bits, enough for the short files made here.
    frames = frames * numerator / denominator;
    for (int i = 0; i < 4; ++i) bytes[tag + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The clean Ogg Opus file with another pre-skip in its identification header (the first page).
bool withPreSkip(const std::vector<uint8_t>& opus, uint16_t preSkip, const std::string& path) {
    const size_t head = find(opus, "OpusHead");
    if (head == std::string::npos || opus.size() < 27 || head + 12 > opus.size()) return false;
    std::vector<uint8_t> bytes = opus;
    // The pre-skip stands after the 8-byte name, the version and the channel count, low byte
    // first: 24000 is 0x5DC0, so C0 is written and then 5D.
    bytes[head + 10] = static_cast<uint8_t>(preSkip & 0xFF);
    bytes[head + 11] = static_cast<uint8_t>(preSkip >> 8);
    // Byte 26 counts the entries of the segment table that starts at byte 27, and the entries add
    // up to the length of the page's body. One segment of 19 bytes gives a page of 27 + 1 + 19 =
    // 47 bytes. The length must be exact, since the checksum covers this page and nothing after
    // it.
    const size_t segments = bytes[26];
    size_t page = 27 + segments;
    if (page > bytes.size()) return false;
    for (size_t i = 0; i < segments; ++i) page += bytes[27 + i];
    // The identification header has to begin inside the first page, the only one that gets a new
    // checksum.
    if (page > bytes.size() || head >= page) return false;
    // The sum is taken with its own four bytes at 0 and then stored low byte first. With the old
    // sum left in place, a reader that checks it would drop the page and never meet the changed
    // pre-skip.
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    const uint32_t crc = oggChecksum(bytes.data(), page);
    for (int i = 0; i < 4; ++i) bytes[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The Ogg file with its last page's granule position multiplied by `factor`.
bool withLastGranule(const std::vector<uint8_t>& ogg, int64_t factor, const std::string& path) {
    size_t page = std::string::npos;
    // Goes from mark to mark, page keeping the latest. Each search starts four bytes on, past the
    // mark just found; from the mark itself it would find the same one for ever.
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
    // The granule position is eight bytes, low byte first, at page + 6, so it is put together from
    // the last byte down. For Vorbis it counts samples: 44100 with a factor of 10 states ten
    // seconds instead of one at 44.1 kHz.
    for (int i = 7; i >= 0; --i) granule = granule << 8 | bytes[page + 6 + static_cast<size_t>(i)];
    granule *= static_cast<uint64_t>(factor);
    for (int i = 0; i < 8; ++i) bytes[page + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page) + 22,
              bytes.begin() + static_cast<std::ptrdiff_t>(page) + 26, 0);
    // The last page reaches to the end of the file, so its length needs no segment table here.
    const uint32_t crc = oggChecksum(bytes.data() + page, bytes.size() - page);
    for (int i = 0; i < 4; ++i) bytes[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The FLAC file with its STREAMINFO total of samples (36 bits from byte 21) multiplied by
// `numerator` over `denominator`.
bool withFlacTotal(const std::vector<uint8_t>& flac, uint64_t numerator, uint64_t denominator,
                   const std::string& path) {
    // The 4-byte mark, a 4-byte block header and the 34 bytes of STREAMINFO make 42. The low seven
    // bits of byte 4 are the block's type, 0 for STREAMINFO; the top bit only tells whether it is
    // the last metadata block and is masked off.
    if (flac.size() < 42 || std::memcmp(flac.data(), "fLaC", 4) != 0 || (flac[4] & 0x7F) != 0) return false;
    std::vector<uint8_t> bytes = flac;
    uint64_t total = bytes[21] & 0x0Fu;
    for (size_t i = 22; i < 26; ++i) total = total << 8 | bytes[i];
    total = total * numerator / denominator;
    // The upper half of byte 21 belongs to the sample size and is kept. A total of 44100 times 10
    // is 441000, or 0x6BAA8: the lower half of byte 21 and byte 22 become 0, and bytes 23 to 25
    // become 06, BA and A8. A numerator of 0 writes 0, which in FLAC means an unknown total.
    bytes[21] = static_cast<uint8_t>((bytes[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (size_t i = 22; i < 26; ++i) bytes[i] = static_cast<uint8_t>(total >> (8 * (25 - i)));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The MP4 file with its first media header's duration (a version 0 'mdhd') multiplied by
// `numerator` over `denominator`.
bool withMediaDuration(const std::vector<uint8_t>& mp4, uint32_t numerator, uint32_t denominator,
                       const std::string& path) {
    const size_t box = find(mp4, "mdhd");
    // box is the offset of the type's name, so the version follows at + 4. In version 0 the two
    // dates and the timescale take four bytes each from + 8, which puts the duration at + 20;
    // version 1 has 8-byte dates and other offsets, and is refused.
    if (box == std::string::npos || box + 24 > mp4.size() || mp4[box + 4] != 0) return false;
    std::vector<uint8_t> bytes = mp4;
    uint32_t duration = 0;
    for (size_t i = 0; i < 4; ++i) duration = duration << 8 | bytes[box + 20 + i];
    // The product is taken in 64 bits so that it cannot wrap before the division. 44032 times 1
    // over 10 gives 4403, the fraction dropped.
    duration = static_cast<uint32_t>(uint64_t{duration} * numerator / denominator);
    for (size_t i = 0; i < 4; ++i) bytes[box + 20 + i] = static_cast<uint8_t>(duration >> (24 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The MP3 file with an APEv2 tag after its frames (header, one item, footer) whose item is a
// 60 kB cover, as tag editors write "Cover Art (Front)": bytes of no pattern with frame syncs
// among them, as a JPEG's entropy-coded data holds them.
bool withApeCover(const std::vector<uint8_t>& mp3, const std::string& path) {
    // std::end of a literal lies past its closing NUL, which here parts the cover's file name from
    // the picture's bytes. The value therefore opens with 10 bytes and grows to 60,010.
    std::vector<uint8_t> value(std::begin("cover.jpg"), std::end("cover.jpg"));
    // A fixed start makes the same file on every run. Bits 16 to 23 are taken because the lowest
    // bits of such a generator repeat after a few steps.
    uint32_t state = 12345;
    for (int i = 0; i < 60000; ++i) {
        state = state * 1103515245u + 12345u;
        value.push_back(static_cast<uint8_t>(state >> 16));
    }
    // Plants frame headers at 1000, 5000 and so on up to 57000, 15 in all, for a reader to stumble
    // on if it looks for frames beyond the sound. They overwrite bytes, so the value's length
    // stays the same.
    for (size_t at = 1000; at + 4 < value.size(); at += 4000) {
        const uint8_t sync[] = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
        std::copy(std::begin(sync), std::end(sync), value.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<uint8_t> item;
    const auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // An item is the value's length, flags, the key with its NUL and the value: 4 + 4 + 18 +
    // 60,010 = 60,036 bytes. The length stated is the value's alone.
    le32(item, static_cast<uint32_t>(value.size()));
    le32(item, 2);  // binary
    const char key[] = "Cover Art (Front)";
    item.insert(item.end(), key, key + sizeof key);
    item.insert(item.end(), value.begin(), value.end());
    // Header and footer share one 32-byte form: the mark, four numbers and eight zero bytes. The
    // size in both counts the items and the footer but not the header, here 60,036 + 32 = 60,068.
    // The lambda reads item by reference, so item must be complete before the first call.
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
    // Bit 31 of the flags says that the tag has a header, and bit 29 that this block is the
    // header, so the two ends differ in bit 29 only.
    for (const std::vector<uint8_t>& part : {frame(0xA0000000u), item, frame(0x80000000u)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return writeBytes(path, bytes.data(), bytes.size());
}

// The WAV file with its data chunk claiming `more` bytes than it holds, cut `cut` bytes short (a
// recording that stopped inside a sample frame).
bool withDataBeyondFile(const std::vector<uint8_t>& wav, uint32_t more, size_t cut, const std::string& path) {
    const size_t chunk = find(wav, "data");
    // The cut may reach back to the start of the data but not into the chunk's name and size,
    // which are patched below.
    if (chunk == std::string::npos || chunk + 8 + cut > wav.size()) return false;
    std::vector<uint8_t> bytes(wav.begin(), wav.end() - static_cast<std::ptrdiff_t>(cut));
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i) size |= static_cast<uint32_t>(bytes[chunk + 4 + i]) << (8 * i);
    // With 40000 more and a cut of 3, the 44,122 stereo frames of 16 bits (176,488 bytes) are
    // stated as 216,488 while 176,485 are left, the last frame with one byte of its four.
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
    // The count stands at chunk + 8, after the chunk's name and its own size, low byte first like
    // the other numbers of a WAV file.
    for (size_t i = 0; i < 4; ++i) count |= static_cast<uint32_t>(bytes[chunk + 8 + i]) << (8 * i);
    count *= factor;
    for (size_t i = 0; i < 4; ++i) bytes[chunk + 8 + i] = static_cast<uint8_t>(count >> (8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// The Matroska Opus file with its CodecPrivate damaged: the identification header's name spoiled and
// its pre-skip 0 (FFmpeg's decoder takes the header whatever its name, and skips nothing).
bool withDamagedOpusHead(const std::vector<uint8_t>& mka, const std::string& path) {
    const size_t head = find(mka, "OpusHead");
    // 19 bytes is the shortest identification header, so every byte patched below lies inside the
    // file.
    if (head == std::string::npos || head + 19 > mka.size()) return false;
    std::vector<uint8_t> bytes = mka;
    // The name becomes "OpusHeaX". Bytes are replaced in place, so the sizes of the Matroska
    // elements around them still hold.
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
    // ffmpeg chooses the container from the file name's extension, which is how MP3 ends up inside
    // a WAV file here. These files are listed just as ffmpeg writes them.
    const char* const kinds[][2] = {{"flac.mka", "-c:a flac"},           {"mp3.mka", "-c:a libmp3lame"},
                                    {"alac.mka", "-c:a alac"},           {"aac.mka", "-c:a aac"},
                                    {"last-frame-part.m4a", "-c:a aac"}, {"mp3-in.wav", "-c:a libmp3lame"},
                                    {"opus.mka", "-c:a libopus"}};
    const std::string adpcm = dir.file("adpcm.wav");
    std::string outputs;
    for (const auto& kind : kinds) outputs += std::string(" ") + kind[1] + " '" + dir.file(kind[0]) + "'";
    const std::string wav = dir.file("odd.wav");
    // One run encodes the tone into all the outputs, the options before each name applying to that
    // output only. 1.0005 s at 44100 Hz is 44122.05, hence the 44,122 samples. The patches stand
    // after the run because they read its files, and || stops at the first failure.
    if (runCommand("ffmpeg -v error -y -f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*700*t):"
                   "c=stereo:s=44100:d=1.0005'" +
                   outputs + " -c:a pcm_s16le '" + wav + "' -c:a adpcm_ms '" + adpcm + "'") != 0 ||
        !withDataBeyondFile(readBytes(wav), 40000, 3, dir.file("data-beyond-file.wav")) ||
        !withFactSamples(readBytes(adpcm), 10, dir.file("adpcm-fact-x10.wav")) ||
        !withDamagedOpusHead(readBytes(dir.file("opus.mka")), dir.file("opus-head-damaged.mka"))) {
        return false;
    }
    // Entries are added once all the files above exist. The plain WAV and ADPCM files only serve
    // as sources and stay out of the list.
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
    // The atrim filter applies to the M4A output alone: 44032 samples are 43 AAC frames of 1024.
    // The ADTS output after it gets the full second again, behind an ID3v2 tag.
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
    // The same MP3 twice: the sound lasts twice as long as the Info header at the front counts,
    // and a second such header stands in the middle.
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

// Clears the list, makes the first MP3 and Opus cases itself and leaves the others to the helper,
// which appends to the same list. After false the list may hold the cases finished before the
// failure, so use it only after true.
bool makeMisleadingSounds(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    sounds.clear();
    const std::string clean = dir.file("clean.mp3"), cleanOpus = dir.file("clean.opus");
    const std::string tone =
        "-f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*700*t):c=stereo:s=44100:d=1'";
    // The second command writes one silent second and two of a tone that swells and fades, at a
    // variable rate and with no header to count the frames. Silence takes small frames, so a
    // length guessed from the first ones' bit rate comes out wrong. The backslashes keep the
    // expression's commas from ending the filter.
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
    // Opus counts the pre-skip in samples at 48 kHz: 24000 drops half of the one-second tone, and
    // 65535, about 1.37 s, is more than all of it.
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
    // The element's ID 0x4489, then its size byte, where 0x88 means eight bytes. A Duration stored
    // as a 4-byte float has another size byte, is not found and gives false.
    static const uint8_t kDuration[] = {0x44, 0x89, 0x88};
    const auto at = std::search(mka.begin(), mka.end(), std::begin(kDuration), std::end(kDuration));
    if (at == mka.end() || mka.end() - at < 11) return false;
    std::vector<uint8_t> bytes = mka;
    const size_t value = static_cast<size_t>(at - mka.begin()) + 3;
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | bytes[value + i];
    double duration = 0;
    // The big-endian bytes shifted together are the double's bit pattern, and memcpy carries the
    // pattern over where a cast would convert the number. 1500.0 with 10 over 1 becomes 15000.0.
    std::memcpy(&duration, &bits, sizeof duration);
    duration = duration * numerator / denominator;
    std::memcpy(&bits, &duration, sizeof bits);
    for (size_t i = 0; i < 8; ++i) bytes[value + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return writeBytes(path, bytes.data(), bytes.size());
}

// Puts the files' bytes end to end, with no container rewritten, so the second part keeps its own
// headers. A part that reads as empty is a failure, as the join would then hold no change.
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

// Makes seven files: three kinds of change in three formats, less the two skipped below. Each is a
// 440 Hz tone and a 330 Hz tone of 1.2 s, encoded apart and joined as bytes, so that the rate or
// the channel count changes midway.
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
            // The rate recorded is the first part's, 44100 for all three kinds, even where the
            // second part has 22050.
            sounds.push_back({name, dir.file(name), kind.first.rate});
        }
    }
    return true;
}

// Makes six files, two for each codec: 1.5 s of sound whose header states 15 s and 0.15 s. The
// clean files stay in the folder but not in the list.
bool makeMatroskaOfWrongDuration(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    sounds.clear();
    for (const char* codec : {"pcm", "ac3", "eac3"}) {
        const std::string clean = dir.file(std::string(codec) + ".mka");
        // "pcm" serves for the file names only; ffmpeg's encoder has the longer name, while the
        // other two are called the same in both places.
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

namespace {
// `clean` with the bytes of its audio packets from `from` to `to` seconds (at most `most` packets, each
// from its `skip`th byte on, after a Matroska block's 4-byte header) overwritten with the same
// pseudo-random bytes each time, written to `path`; the packets overwritten, or -1.
int damagePackets(const std::string& clean, const std::string& path, double from, double to, int most, size_t skip,
                  uint32_t seed) {
    // ffprobe prints one line a packet with its time, size and offset in the file, for example
    // "1.021678,341,17250"; the loop below takes them in file order.
    std::string packets;
    if (runCommand(
            "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,size,pos -of csv=p=0 '" + clean + "'",
            &packets) != 0) {
        return -1;
    }
    std::vector<uint8_t> bytes = readBytes(clean);
    // Only Matroska puts a block header there; in another container a packet that happens to start
    // with 0x81 must not be shifted by four bytes.
    const bool matroska = clean.size() > 4 && clean.compare(clean.size() - 4, 4, ".mka") == 0;
    // One sequence runs on through all the packets, so the bytes a packet gets depend on the
    // lengths of those before it. Another from or skip changes the damage even with the same seed.
    uint32_t state = seed;
    int damaged = 0;
    size_t at = 0;
    while (at < packets.size() && damaged < most) {
        size_t end = packets.find('\n', at);
        if (end == std::string::npos) end = packets.size();
        const std::string line = packets.substr(at, end - at);
        at = end + 1;
        double time = 0;
        long long size = 0, position = 0;
        // Lines without three numbers, such as one with N/A for its time, are passed over and do
        // not count towards most.
        if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &time, &size, &position) != 3) continue;
        if (time < from || time > to || position < 0 || static_cast<size_t>(position + size) > bytes.size()) continue;
        // A Matroska SimpleBlock of track 1: the track number, the time and the flags come first.
        const size_t first =
            static_cast<size_t>(position) + (matroska && bytes[static_cast<size_t>(position)] == 0x81 ? 4 : 0);
        // skip leaves the start of the packet as it was, enough for a frame header to survive. No
        // byte is added or removed, so the positions ffprobe gave stay right for the later
        // packets.
        for (size_t i = first + skip; i < first + static_cast<size_t>(size); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<uint8_t>(state >> 16);
        }
        ++damaged;
    }
    // The copy is written even when no packet lay in the window, so callers compare the count with
    // the number they need.
    return writeBytes(path, bytes.data(), bytes.size()) ? damaged : -1;
}
}  // namespace

// An AAC frame lasts 1024 / 44100 s, about 23 ms, so the window from 0.93 to 1.16 s holds about
// ten packets, and at least eight must be hit. The limit of 1 << 20 is far above that and leaves
// the choice to the window. The clean file stays beside path.
bool makeDamagedAac(const std::string& path) {
    const std::string clean = path + ".clean.m4a";
    if (runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a aac '" + clean +
                   "'") != 0) {
        return false;
    }
    // A seed whose bytes make the decoder take one damaged packet as a frame of another channel
    // layout, as damaged files in the wild do.
    return damagePackets(clean, path, 0.93, 1.16, 1 << 20, 0, 90) >= 8;
}

bool makeSoundsDecodedInPart(const TempDir& dir, std::vector<MisleadingSound>& sounds) {
    const auto tone = [&](const std::string& name, double seconds, const std::string& codec) {
        return runCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=44100:d=" + std::to_string(seconds) +
                          "' -ac 2 " + codec + " '" + dir.file(name) + "'") == 0;
    };
    // The order matters: each damaged or joined file follows the tones it is made from, and &&
    // stops at the first failure. Skipping 4 bytes in MP3 and 7 in ADTS keeps the frame headers,
    // so the frames are still found and fail only when decoded. The concat list and cat join
    // streams without re-encoding, so the sample size changes inside one file and the codec in the
    // other.
    const bool made =
        tone("vorbis.mka", 3.7, "-c:a libvorbis") &&
        damagePackets(dir.file("vorbis.mka"), dir.file("vorbis-damaged.mka"), 1.5, 1e9, 6, 0, 1) == 6 &&
        tone("flac.flac", 2.4, "-c:a flac") && tone("mp3.mp3", 2.4, "-c:a libmp3lame") &&
        damagePackets(dir.file("mp3.mp3"), dir.file("mp3-damaged.mp3"), 1.0, 1e9, 6, 4, 1) == 6 &&
        tone("adts.aac", 2.4, "-c:a aac -f adts") &&
        damagePackets(dir.file("adts.aac"), dir.file("adts-damaged.aac"), 1.0, 1e9, 6, 7, 1) == 6 &&
        tone("16.flac", 1.8, "-c:a flac -sample_fmt s16") && tone("24.flac", 1.8, "-c:a flac -sample_fmt s32") &&
        writeText(dir.file("16-24.txt"), "file '" + dir.file("16.flac") + "'\nfile '" + dir.file("24.flac") + "'\n") &&
        runCommand("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + dir.file("16-24.txt") + "' -c copy '" +
                   dir.file("flac-16-24.mka") + "'") == 0 &&
        tone("1.ogg", 1.2, "-c:a libvorbis") && tone("2.ogg", 1.2, "-c:a libvorbis") &&
        tone("3.ogg", 1.2, "-c:a libopus") &&
        runCommand("cat '" + dir.file("1.ogg") + "' '" + dir.file("2.ogg") + "' '" + dir.file("3.ogg") + "' > '" +
                   dir.file("vorbis-vorbis-opus.ogg") + "'") == 0;
    if (!made) return false;
    // The FLAC file cut a twelfth short, inside a frame.
    std::vector<uint8_t> flac = readBytes(dir.file("flac.flac"));
    // Drops the last twelfth: a file of 120,000 bytes keeps 110,000. The division rounds down, so
    // at most a twelfth is lost.
    flac.resize(flac.size() - flac.size() / 12);
    if (!writeBytes(dir.file("flac-cut.flac"), flac.data(), flac.size())) return false;
    for (const char* name : {"vorbis-damaged.mka", "flac-cut.flac", "mp3-damaged.mp3", "adts-damaged.aac",
                             "flac-16-24.mka", "vorbis-vorbis-opus.ogg"}) {
        sounds.push_back({name, dir.file(name)});
    }
    return true;
}

// 274 repeats after the first pass make 275 times 2.4 s, some 660 s or eleven minutes. The damaged
// copy has six packets from 300 s on overwritten behind their 4-byte headers, and exactly six are
// required. Callers find both files in dir by name.
bool makeLongMp3s(const TempDir& dir) {
    // Its packets repeated by the muxer, which counts the CRC of what it writes.
    return runCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=22050:d=2.4' -ac 1 -c:a libmp3lame "
               "-b:a 32k '" +
               dir.file("short.mp3") + "'") == 0 &&
           runCommand("ffmpeg -nostdin -v error -y -stream_loop 274 -i '" + dir.file("short.mp3") + "' -c copy '" +
                      dir.file("mp3-long.mp3") + "'") == 0 &&
           damagePackets(dir.file("mp3-long.mp3"), dir.file("mp3-long-damaged.mp3"), 300.0, 1e9, 6, 4, 1) == 6;
}

// Encodes one sound under each name asked for; a name outside the table gives false before ffmpeg
// runs. The phase 2*PI*(200+300*t)*t has the frequency 200 + 600*t, so the tone climbs from 200 Hz
// to 1100 Hz in 1.5 s, and no stretch of it repeats an earlier one.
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

// Makes 19 files, one with and one without an Info header for each of nine rates plus a
// variable-rate one, and fills in ffmpeg's decoding of each at its own rate and at 44100 Hz. The
// first run encodes them all, the second decodes them all.
bool makeMp3AtEveryRate(const TempDir& dir, std::vector<Mp3AtRate>& files) {
    struct Version {
        const char* name;
        int rates[3];
    };
    static constexpr Version kVersions[] = {
        {"mpeg1", {32000, 44100, 48000}}, {"mpeg2", {16000, 22050, 24000}}, {"mpeg25", {8000, 11025, 12000}}};
    files.clear();
    std::string outputs;
    const auto add = [&](const std::string& name, int rate, int channels, const std::string& options) {
        // The two empty lists are filled at the end. The output options are added here as well, so
        // the command and the list name the same files in the same order.
        files.push_back({name, dir.file(name), rate, channels, {}, {}});
        outputs += " -ar " + std::to_string(rate) + " -ac " + std::to_string(channels) + " -c:a libmp3lame " + options +
                   " '" + files.back().path + "'";
    };
    int turn = 0;
    for (const Version& version : kVersions) {
        for (const int rate : version.rates) {
            // Mono and stereo take turns over the nine rates: 32000 is mono, 44100 stereo, 48000
            // mono, 16000 stereo and so on. Both files of a rate share the choice.
            const int channels = 1 + turn++ % 2;
            const std::string stem =
                std::string(version.name) + "-" + std::to_string(rate) + (channels == 1 ? "-mono" : "-stereo");
            add(stem + "-lame.mp3", rate, channels, "");
            add(stem + "-bare.mp3", rate, channels, "-write_xing 0");
        }
    }
    add("mpeg2-22050-stereo-vbr.mp3", 22050, 2, "-q:a 4");
    if (runCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                   "'aevalsrc=exprs=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=1'" +
                   outputs) != 0) {
        return false;
    }
    // Every file decoded by one ffmpeg, which takes longer to start than to decode them.
    std::string inputs, decodings;
    // Input i is files[i], and each has two outputs, mapped apart because ffmpeg would otherwise
    // pick one input for them. Two channels are asked for even from mono files, so the reading
    // below has one stride.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string map = " -map " + std::to_string(i) + ":a -ac 2";
        inputs += " -i '" + files[i].path + "'";
        decodings += map + " -f f32le '" + files[i].path + ".f32'" + map + " -ar 44100 -f f32le '" + files[i].path +
                     ".44100.f32'";
    }
    if (runCommand("ffmpeg -nostdin -v error -y" + inputs + decodings) != 0) return false;
    for (Mp3AtRate& file : files) {
        for (auto [raw, left] : {std::make_pair(file.path + ".f32", &file.decoded),
                                 std::make_pair(file.path + ".44100.f32", &file.at44100)}) {
            const std::vector<uint8_t> bytes = readBytes(raw);
            // Only the left channel is kept. A stereo frame is 8 bytes, so sample i comes from
            // byte 8 * i, and 800 bytes give 100 samples.
            left->resize(bytes.size() / sizeof(float) / 2);
            for (size_t i = 0; i < left->size(); ++i)
                std::memcpy(&(*left)[i], &bytes[i * 2 * sizeof(float)], sizeof(float));
            if (left->empty()) return false;
        }
    }
    return true;
}

// Finds how far the start of got is shifted from the reference over 4096 samples, and how loud
// both are in the last 10 ms of the reference's length. got may be longer; what follows the
// reference's end is not looked at.
SoundPlacement placeAgainst(const float* got, size_t count, const std::vector<float>& reference, int rate, int maxLag) {
    constexpr size_t kSpan = 4096;
    // A hundredth of a second, 441 samples at 44100 Hz. The rate must be at least 100, or the tail
    // would be empty and have no level.
    const size_t tail = static_cast<size_t>(rate / 100);
    // Too short to compare. INT32_MAX lies outside any lag searched for, and -300 is what levelDb
    // gives for silence, so such a result cannot pass for a good one.
    if (reference.size() < kSpan || count < reference.size()) return {INT32_MAX, -300, 0};
    SoundPlacement placement;
    placement.startLag = lagAgainst(got, reference.data(), kSpan, maxLag);
    placement.endLevelDb = levelDb(got + reference.size() - tail, tail);
    placement.referenceEndDb = levelDb(reference.data() + reference.size() - tail, tail);
    return placement;
}

// Decodes through a raw file that stays beside the source. args come after the input and so shape
// the output, for example its rate or channels; several channels come interleaved. An empty result
// means that ffmpeg failed or decoded nothing.
std::vector<float> ffmpegFloats(const std::string& path, const std::string& args) {
    const std::string raw = path + ".f32";
    if (runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' " + args + " -f f32le '" + raw + "'") != 0) return {};
    const std::vector<uint8_t> bytes = readBytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The filter fills gaps in the timestamps with silence and starts at time 0, so the sound after a
// lost packet keeps its place instead of moving up. An -af in args would replace it.
std::vector<float> ffmpegDamagedAac(const std::string& path, const std::string& args) {
    return ffmpegFloats(path, "-af aresample=async=1:first_pts=0 " + args);
}

// The lag, from -maxLag to maxLag, at which got best matches the reference; it is positive when
// got comes late, as got[i] is set against reference[i - lag]. Both must hold count samples. Keep
// maxLag well below count: an overlap of one sample scores 1 or -1 whatever the sound.
int lagAgainst(const float* got, const float* reference, size_t count, int maxLag) {
    const auto n = static_cast<int64_t>(count);
    // Energies of every span from prefix sums; only the products are summed at each lag, in four
    // running sums, which the processor adds side by side.
    std::vector<double> gotEnergy(count + 1, 0.0), referenceEnergy(count + 1, 0.0);
    // Entry i holds the energy of the first i samples, so a span's energy is one subtraction, to
    // minus from, at any lag.
    for (size_t i = 0; i < count; ++i) {
        gotEnergy[i + 1] = gotEnergy[i] + static_cast<double>(got[i]) * got[i];
        referenceEnergy[i + 1] = referenceEnergy[i] + static_cast<double>(reference[i]) * reference[i];
    }
    int best = 0;
    double bestScore = -2;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        // The part where both exist: with 100 samples, a lag of 10 pairs got 10 to 99 with
        // reference 0 to 89, and a lag of -10 pairs got 0 to 89 with reference 10 to 99.
        const int64_t from = std::max<int64_t>(0, lag), to = std::min<int64_t>(n, n + lag);
        double sums[4] = {0, 0, 0, 0};
        int64_t i = from;
        for (; i + 4 <= to; i += 4) {
            for (int k = 0; k < 4; ++k) sums[k] += static_cast<double>(got[i + k]) * reference[i + k - lag];
        }
        for (; i < to; ++i) sums[0] += static_cast<double>(got[i]) * reference[i - lag];
        const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        // When the lag is as large as count or larger, nothing overlaps and to may even be
        // negative; the test keeps such values from being used as indices.
        const double a = from < to ? gotEnergy[static_cast<size_t>(to)] - gotEnergy[static_cast<size_t>(from)] : 0;
        const double b = from < to ? referenceEnergy[static_cast<size_t>(to - lag)] -
                                         referenceEnergy[static_cast<size_t>(from - lag)]
                                   : 0;
        // Divided by both energies, the score lies between -1 and 1 and depends neither on
        // loudness nor on the overlap's length; the plain sum would favour small lags. Silence or
        // no overlap scores -1 and avoids a division by 0.
        const double score = a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1;
        // Equal scores keep the earlier, smaller lag. As the best starts at -2, two silent spans
        // give -maxLag and not 0.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Mean power in dB, 0 for a steady 1.0: samples of 0.5 have a power of 0.25, about -6 dB. count
// must not be 0.
double levelDb(const float* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // The tiny addend keeps the logarithm finite: pure silence gives -300 instead of minus
    // infinity.
    return 10.0 * std::log10(sum / static_cast<double>(count) + 1e-30);
}

}  // namespace kytest
