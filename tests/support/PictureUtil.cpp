#include "support/PictureUtil.h"

#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include <cmath>

#include "support/TestUtil.h"

namespace kytest {

std::vector<uint8_t> rgbaPattern(int width, int height) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(30 * x + 7), static_cast<uint8_t>(40 * y + 3),
                                       static_cast<uint8_t>(11 * x + 13 * y), static_cast<uint8_t>(255 - 9 * (x + y))});
        }
    }
    return bytes;
}

std::vector<uint8_t> magickRGBA(const std::string& path, const std::string& options) {
    std::string out;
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
    return runCommand("convert -size " + size + " -depth 8 rgba:'" + raw + "' " + kind + ":'" + path + "'") == 0;
}

bool writeWhitePng(const std::string& path, int width, int height) {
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

std::vector<uint8_t> reverseRows(const std::vector<uint8_t>& rows, int width, int height) {
    std::vector<uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        const auto begin = rows.begin() + static_cast<long>(y) * width * 4;
        out.insert(out.end(), begin, begin + width * 4);
    }
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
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
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    return box;
}

}  // namespace kytest
