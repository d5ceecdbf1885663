/*
 * Makes picture and project fixtures and compares pixels. Files come from ImageMagick or a Python
 * script run through the shell, or are put together byte by byte, as when an EXIF block is wrapped
 * into an encoded JPEG or WebP. Pixel buffers hold four bytes a pixel without row padding, except
 * that psnr takes the channel count. Nothing in a buffer tells its row order, so callers must flip
 * rows themselves before comparing a bottom-up picture with a top-down one.
 */
#include "support/PictureUtil.h"

#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/TestUtil.h"

namespace kytest {

std::vector<uint8_t> rgbaPattern(int width, int height) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red depends on x alone and green on y alone, so swapped axes or channels show.
            // Values wrap at 256: x = 9 gives red 277, stored as 21.
            bytes.insert(bytes.end(), {static_cast<uint8_t>(30 * x + 7), static_cast<uint8_t>(40 * y + 3),
                                       static_cast<uint8_t>(11 * x + 13 * y), static_cast<uint8_t>(255 - 9 * (x + y))});
        }
    }
    return bytes;
}

std::vector<uint8_t> magickRGBA(const std::string& path, const std::string& options) {
    std::string out;
    // A failed convert marks the test as failed but does not stop it; whatever bytes arrived are
    // still returned.
    EXPECT_EQ(runCommand("convert '" + path + "' " + options + " -depth 8 rgba:-", &out), 0);
    return {out.begin(), out.end()};
}

bool writeMagickPicture(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
                        const std::string& kind) {
    const std::string raw = path + ".rgba";
    if (!writeBytes(raw, rgba.data(), rgba.size())) {
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Raw bytes have no header, so size and depth must come before the input. The kind prefix sets
    // the format whatever the path's extension is.
    return runCommand("convert -size " + size + " -depth 8 rgba:'" + raw + "' " + kind + ":'" + path + "'") == 0;
}

bool writeWhitePng(const std::string& path, int width, int height) {
    // The script stands between double quotes on the command line, so it may hold only single
    // quotes and no dollar sign or backtick. The picture is 1-bit grey: a row is a zero filter
    // byte and its bits rounded up to bytes (width 10 takes 2). Rows are compressed one at a time,
    // so a huge picture never exists unpacked.
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=int(sys.argv[2]),int(sys.argv[3])\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "row=b'\\x00'+b'\\xff'*((w+7)//8)\n"
        "c=zlib.compressobj(9)\n"
        "data=b''.join(c.compress(row) for _ in range(h))+c.flush()\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,1,0,0,0,0))"
        "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n";
    return runCommand("python3 -c \"" + script + "\" '" + path + "' " + std::to_string(width) + " " +
                      std::to_string(height)) == 0;
}

// A SHORT sits at the front of its four-byte value field, so in big-endian order the orientation
// is the second of those bytes.
std::vector<uint8_t> exifWithOrientation(uint8_t orientation) {
    return {// TIFF header, big-endian, first directory at 8
            'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
            // one entry: Orientation (0x0112), SHORT, count 1, value
            0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00,
            // no next directory
            0x00, 0x00, 0x00, 0x00};
}

// A little-endian TIFF header and an entry count with no entries after it: the block ends at 10
// bytes whatever number it claims.
std::vector<uint8_t> exifClaimingEntries(uint16_t entries) {
    return {'I',
            'I',
            0x2A,
            0x00,
            0x08,
            0x00,
            0x00,
            0x00,
            static_cast<uint8_t>(entries & 0xFF),
            static_cast<uint8_t>(entries >> 8)};
}

std::vector<uint8_t> jpegWithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& exif) {
    // The length counts its own 2 bytes and the 6 of the Exif identifier, but not the marker: a
    // 26-byte block gives 34, written 00 22. It has 16 bits, so exif may hold at most 65527 bytes.
    const size_t segment = 2 + 6 + exif.size();
    // The segment goes right after the two-byte start-of-image marker.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + std::min<size_t>(2, jpeg.size()));
    out.insert(out.end(), {0xFF, 0xE1, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment & 0xFF), 'E',
                           'x', 'i', 'f', 0, 0});
    out.insert(out.end(), exif.begin(), exif.end());
    if (jpeg.size() > 2) out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<uint8_t> webpWithExif(const std::vector<uint8_t>& webp, int width, int height,
                                  const std::vector<uint8_t>& exif) {
    // Three letters are compared so that lossy "VP8 " and lossless "VP8L" chunks both match.
    if (webp.size() < 20 || !std::equal(webp.begin() + 12, webp.begin() + 15, "VP8")) return {};
    const auto le = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    // Ten bytes follow: four of flags, three each for width and height.
    le(body, 10, 4);
    body.insert(body.end(), {0x08, 0, 0, 0});  // the EXIF flag
    // The canvas size is stored less one (64 becomes 63), so both sides must be at least 1.
    le(body, static_cast<uint32_t>(width - 1), 3);
    le(body, static_cast<uint32_t>(height - 1), 3);
    body.insert(body.end(), webp.begin() + 12, webp.end());  // the picture's chunk as it is
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), exif.begin(), exif.end());
    body.insert(body.end(), {'E', 'X', 'I', 'F'});
    le(body, static_cast<uint32_t>(payload.size()), 4);
    body.insert(body.end(), payload.begin(), payload.end());
    // Chunks start at even offsets. The pad byte is left out of the chunk's own size but counts in
    // the RIFF size below.
    if (payload.size() % 2 != 0) body.push_back(0);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    le(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool writeHostileExifJpeg(const std::string& path) {
    const std::string plain = path + ".plain.jpg";
    if (runCommand("convert -size 64x64 xc:red '" + plain + "'") != 0) return false;
    const std::vector<uint8_t> bytes = jpegWithExif(readBytes(plain), exifClaimingEntries(65535));
    std::remove(plain.c_str());
    return writeBytes(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> loaderToTopDownRGBA(const unsigned char* pixels, int width, int height) {
    std::vector<uint8_t> rgba;
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            // Swaps blue and red: the source holds BGRA, with its bottom row first.
            rgba.insert(rgba.end(), {row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]});
        }
    }
    return rgba;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Buffers of different sizes get the largest possible difference, so a tolerance below 255
    // rejects them.
    if (a.size() != b.size()) return 255;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

std::vector<uint8_t> reverseRows(const std::vector<uint8_t>& rows, int width, int height) {
    std::vector<uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        const auto begin = rows.begin() + static_cast<long>(y) * width * 4;
        out.insert(out.end(), begin, begin + width * 4);
    }
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
    // Input that cannot be compared scores 0, the bad end of the scale; identical pictures score
    // 99 instead of infinity. Colour bytes all off by 1 give a mean square of 1, about 48.1 dB.
    if (a.size() != b.size() || a.empty() || channels < 3) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (static_cast<int>(i % static_cast<size_t>(channels)) >= 3) continue;  // alpha
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    const double mse = sum / double(n);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<int> alphaBox(const std::vector<uint8_t>& rgba, int width, int height, uint8_t threshold) {
    std::vector<int> box = {INT_MAX, INT_MAX, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] <= threshold) continue;
            // Right and bottom are exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}. With no
            // pixel above the threshold the starting values stay, so right is less than left.
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    return box;
}

// The track finds its picture by the name "p", which must match in pack and link_id. The path is
// pasted in unescaped, so it must hold no quote or backslash.
std::string onePictureProject(const std::string& picture) {
    return R"({"options":{"width":64,"height":64,"fps":30},"bg":"#FF000000","composite":[],)"
           R"("base":{"name":"ky_edit_manager_2021","width":64,"height":64,"dur_f":30,"fps":30.0,"tracks":[)"
           R"({"type":0,"base":{"id":"track_p","enable":true,"loop":false,"t_sta":0.0,"t_off":0.0,"t_dur":1.0,)"
           R"("h_flip":false,"v_flip":false,)"
           R"("mat":[32.0,32.0,1.0,1.0,0.0,1.0]},"media":{"speed":1.0,"pack":"p"}}],)"
           R"("groups":[{"id":"g","tracks":["track_p"]}]},)"
           R"("resources":[{"type":4,"link_id":"p","w":64,"h":64,"path":")" +
           picture + R"("}]})";
}

std::string templateWithCutPhoto(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    if (error) return {};
    const std::string photo = to + "/assets/photo.jpg";
    // The PNG prefix writes PNG data under the .jpg name, and the fixed seed keeps the noise
    // repeatable.
    if (runCommand("convert -size 540x960 -seed 7 plasma:red-blue -quality 90 PNG:'" + photo + "'") != 0) return {};
    const std::vector<uint8_t> bytes = readBytes(photo);
    // The size check leaves at least 1500 bytes after halving, so the cut file still has a header
    // and some picture data.
    if (bytes.size() <= 3000 || !writeBytes(photo, bytes.data(), bytes.size() / 2)) return {};
    return photo;
}

}  // namespace kytest
