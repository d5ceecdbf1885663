#include "source/picture/Jpeg2000Picture.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"

namespace Orrin::Core {

namespace {

// The pixels decoded between two questions whether the decoding is to stop, for a picture of as
// many compressed bytes as pixels; one more densely coded takes longer a pixel (its code-blocks'
// passes), so it gets proportionally fewer: about half a second a band on the development machine.
constexpr uint64_t kPixelsPerStep = uint64_t(1) << 21;
std::atomic<uint64_t> gPixelsPerStep{kPixelsPerStep};
// openjpeg decodes a part of a tile on a slower path than a whole tile and redoes for every band
// what the band shares with its neighbours (two to four times the work in all), so a tile of up to
// this many pixels (a photo of 8 megapixels) is decoded whole, in one step; only a larger one, whose
// single step would keep a torn-down cache waiting for seconds, is decoded in bands.
constexpr uint64_t kLargestWholeTile = uint64_t(1) << 23;
std::atomic<uint64_t> gLargestWholeTile{kLargestWholeTile};
constexpr uint64_t kFewestPixelsPerStep = uint64_t(1) << 18;
// A band's rows are a multiple of this (and of every component's vertical subsampling), so that
// its edges fall on the code-blocks' rows of the finest level.
constexpr int64_t kBandRowMultiple = 64;

// openjpeg's warnings and errors go to the debug log (its running commentary nowhere); the last
// error is kept for the loader's refusal line.
void ignoreNote(const char*, void*) {}
void logNote(const char* message, void*) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    WYLogDebug("openjpeg: %s", text.c_str());
}
void keepError(const char* message, void* lastError) {
    logNote(message, nullptr);
    auto* kept = static_cast<std::string*>(lastError);
    if (message != nullptr && kept->empty()) {
        *kept = message;
        while (!kept->empty() && (kept->back() == '\n' || kept->back() == '\r')) kept->pop_back();
    }
}

// openjpeg's reading calls over bytes in memory.
struct Source {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    uint64_t at = 0;
};

OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T count, void* data) {
    auto* source = static_cast<Source*>(data);
    if (source->at >= source->length) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t got = std::min<uint64_t>(count, source->length - source->at);
    std::memcpy(buffer, source->bytes + source->at, static_cast<size_t>(got));
    source->at += got;
    return static_cast<OPJ_SIZE_T>(got);
}

OPJ_OFF_T skipSource(OPJ_OFF_T count, void* data) {
    auto* source = static_cast<Source*>(data);
    if (count < 0 ? uint64_t(-count) > source->at : uint64_t(count) > source->length - source->at) {
        source->at = source->length;
        return -1;
    }
    source->at = count < 0 ? source->at - uint64_t(-count) : source->at + uint64_t(count);
    return count;
}

OPJ_BOOL seekSource(OPJ_OFF_T to, void* data) {
    auto* source = static_cast<Source*>(data);
    if (to < 0 || uint64_t(to) > source->length) return OPJ_FALSE;
    source->at = uint64_t(to);
    return OPJ_TRUE;
}

// One reading of the file: its codec, stream and the picture its header describes (the decoded
// area's samples once decoded), freed at the end of its scope.
class Reading {
public:
    Reading(const uint8_t* bytes, size_t length) {
        mSource.bytes = bytes;
        mSource.length = length;
    }
    ~Reading() {
        opj_image_destroy(mImage);
        opj_stream_destroy(mStream);
        opj_destroy_codec(mCodec);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Reads the main header (a JP2 file's boxes before it); false, with why, when it does not read.
    bool open(std::string& why) {
        const uint8_t* bytes = mSource.bytes;
        const bool boxes = mSource.length >= 12 && std::memcmp(bytes, "\0\0\0\x0CjP  \r\n\x87\n", 12) == 0;
        const bool codestream = mSource.length >= 4 && std::memcmp(bytes, "\xFF\x4F\xFF\x51", 4) == 0;
        if (!boxes && !codestream) {
            why = "neither a JPEG 2000 codestream nor a JP2 file";
            return false;
        }
        mCodec = opj_create_decompress(boxes ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        mStream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (mCodec == nullptr || mStream == nullptr) {
            why = "out of memory";
            return false;
        }
        opj_set_info_handler(mCodec, ignoreNote, nullptr);
        opj_set_warning_handler(mCodec, logNote, nullptr);
        opj_set_error_handler(mCodec, keepError, &mLastError);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // A codestream cut short is refused rather than drawn as far as it reads: openjpeg
        // would draw it whole, blurred or blank where its data ends, without saying where.
        if (!opj_setup_decoder(mCodec, &parameters) || !opj_decoder_set_strict_mode(mCodec, OPJ_TRUE)) {
            why = "the decoder cannot be set up";
            return false;
        }
        opj_stream_set_user_data(mStream, &mSource, nullptr);
        opj_stream_set_user_data_length(mStream, mSource.length);
        opj_stream_set_read_function(mStream, readSource);
        opj_stream_set_skip_function(mStream, skipSource);
        opj_stream_set_seek_function(mStream, seekSource);
        if (!opj_read_header(mStream, mCodec, &mImage) || mImage == nullptr) {
            why = failure("its header cannot be read");
            return false;
        }
        return true;
    }

    // Decodes the area [x0, x1) x [y0, y1) of the reference grid into the picture's components.
    bool decodeArea(int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::string& why) {
        if (!opj_set_decode_area(mCodec, mImage, OPJ_INT32(x0), OPJ_INT32(y0), OPJ_INT32(x1), OPJ_INT32(y1)) ||
            !opj_decode(mCodec, mStream, mImage)) {
            why = failure("its data cannot be decoded");
            return false;
        }
        return true;
    }

    // The tiles across and down.
    bool tiles(uint32_t& across, uint32_t& down, uint32_t& width, uint32_t& height, int64_t& x0, int64_t& y0) const {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(mCodec);
        if (info == nullptr) return false;
        across = info->tw;
        down = info->th;
        width = info->tdx;
        height = info->tdy;
        x0 = info->tx0;
        y0 = info->ty0;
        opj_destroy_cstr_info(&info);
        return across > 0 && down > 0 && width > 0 && height > 0;
    }

    const opj_image_t& image() const { return *mImage; }

private:
    std::string failure(const char* what) const { return mLastError.empty() ? what : what + (": " + mLastError); }

    Source mSource;
    opj_codec_t* mCodec = nullptr;
    opj_stream_t* mStream = nullptr;
    opj_image_t* mImage = nullptr;
    std::string mLastError;
};

// Which components are the colours and which the alpha.
struct Layout {
    int colours[3] = {-1, -1, -1};
    int colourCount = 0;
    int alpha = -1;
    bool premultiplied = false;
    bool ycc = false;
};

bool layoutOf(const opj_image_t& image, Layout& layout, std::string& why) {
    const uint32_t count = image.numcomps;
    if (count == 0 || image.comps == nullptr) {
        why = "a picture without components";
        return false;
    }
    if (image.color_space == OPJ_CLRSPC_CMYK) {
        why = "CMYK pictures are not read";
        return false;
    }
    if (image.color_space == OPJ_CLRSPC_EYCC) {
        why = "e-YCC pictures are not read";
        return false;
    }
    if (count > 4) {
        why = "a picture of " + std::to_string(count) + " components is not read (at most 4)";
        return false;
    }
    std::vector<int> colours;
    for (uint32_t i = 0; i < count; ++i) {
        const opj_image_comp_t& comp = image.comps[i];
        if (comp.prec < 1 || comp.prec > 31 || comp.dx == 0 || comp.dy == 0) {
            why = "a component of " + std::to_string(comp.prec) + "-bit samples is not read";
            return false;
        }
        if (comp.alpha == 0) {
            colours.push_back(int(i));
        } else if (layout.alpha < 0) {
            layout.alpha = int(i);
            layout.premultiplied = comp.alpha == 2;
        } else {
            why = "a picture of two alpha components is not read";
            return false;
        }
    }
    // Without channel definitions (a bare codestream), the last of two or four components is the
    // alpha, as readers of the kind take it.
    if (layout.alpha < 0 && (colours.size() == 2 || colours.size() == 4)) {
        layout.alpha = colours.back();
        colours.pop_back();
    }
    layout.colourCount = int(colours.size());
    std::copy_n(colours.begin(), std::min<size_t>(colours.size(), 3), layout.colours);
    if (layout.colourCount != 1 && layout.colourCount != 3) {
        why = "a picture of " + std::to_string(layout.colourCount) + " colour components is not read";
        return false;
    }
    if (layout.colourCount == 3) {
        const opj_image_comp_t& luma = image.comps[layout.colours[0]];
        const opj_image_comp_t& blue = image.comps[layout.colours[1]];
        const bool chromaSubsampled = blue.dx != luma.dx || blue.dy != luma.dy;
        layout.ycc = image.color_space == OPJ_CLRSPC_SYCC ||
                     (image.color_space != OPJ_CLRSPC_SRGB && image.color_space != OPJ_CLRSPC_GRAY && chromaSubsampled);
    }
    return true;
}

// A component's samples as levels of 0 to 255 (not rounded): signed samples shifted up by half their
// range, every precision scaled to 8 bits.
class Levels {
public:
    explicit Levels(const opj_image_comp_t& comp)
        : mOffset(comp.sgnd != 0 ? int64_t(1) << (comp.prec - 1) : 0),
          mMax((int64_t(1) << comp.prec) - 1),
          mScale(255.0f / float(mMax)) {
        if (comp.prec <= 16) {
            mTable.resize(size_t(mMax) + 1);
            for (size_t v = 0; v < mTable.size(); ++v) mTable[v] = float(v) * mScale;
        }
    }
    float operator()(int32_t sample) const {
        const int64_t v = std::clamp<int64_t>(int64_t(sample) + mOffset, 0, mMax);
        return mTable.empty() ? float(double(v) * 255.0 / double(mMax)) : mTable[size_t(v)];
    }

private:
    int64_t mOffset;
    int64_t mMax;
    float mScale;
    std::vector<float> mTable;
};

uint8_t toByte(float level) { return static_cast<uint8_t>(std::clamp(level, 0.0f, 255.0f) + 0.5f); }

// Writes the decoded area [x0, x1) x [y0, y1) of the reference grid (the picture's origin at
// originX, originY) into out's B, G, R, A rows. A pixel takes each component's sample at or
// before it, as a subsampled component's samples stand for the pixels up to the next.
void writeArea(const opj_image_t& image, const Layout& layout, int64_t originX, int64_t originY, int64_t x0, int64_t y0,
               int64_t x1, int64_t y1, DecodedPicture& out) {
    std::vector<Levels> levels;
    levels.reserve(image.numcomps);
    for (uint32_t i = 0; i < image.numcomps; ++i) levels.emplace_back(image.comps[i]);
    const auto sampleAt = [&](int index, int64_t x, int64_t y) {
        const opj_image_comp_t& comp = image.comps[index];
        const int64_t sx = std::clamp<int64_t>(x / comp.dx - comp.x0, 0, int64_t(comp.w) - 1);
        const int64_t sy = std::clamp<int64_t>(y / comp.dy - comp.y0, 0, int64_t(comp.h) - 1);
        return levels[size_t(index)](comp.data[size_t(sy) * comp.w + size_t(sx)]);
    };
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = out.pixels + (size_t(y - originY) * size_t(out.width) + size_t(x0 - originX)) * 4;
        for (int64_t x = x0; x < x1; ++x, row += 4) {
            float alpha = layout.alpha >= 0 ? sampleAt(layout.alpha, x, y) : 255.0f;
            float red = sampleAt(layout.colours[0], x, y);
            float green = red;
            float blue = red;
            if (layout.colourCount == 3) {
                green = sampleAt(layout.colours[1], x, y);
                blue = sampleAt(layout.colours[2], x, y);
                if (layout.ycc) {
                    // Full-range BT.601 YCbCr, as sYCC is defined.
                    const float luma = red;
                    const float cb = green - 128.0f;
                    const float cr = blue - 128.0f;
                    red = luma + 1.402f * cr;
                    green = luma - 0.344136f * cb - 0.714136f * cr;
                    blue = luma + 1.772f * cb;
                }
            }
            if (layout.premultiplied) {
                const float unmultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
                red *= unmultiply;
                green *= unmultiply;
                blue *= unmultiply;
            }
            row[0] = toByte(blue);
            row[1] = toByte(green);
            row[2] = toByte(red);
            row[3] = toByte(alpha);
        }
    }
}

// The size of a header read; false, with why, when it is no picture the loader reads.
bool sizeOf(const opj_image_t& image, int& width, int& height, std::string& why) {
    const int64_t w = int64_t(image.x1) - int64_t(image.x0);
    const int64_t h = int64_t(image.y1) - int64_t(image.y0);
    if (w <= 0 || h <= 0 || w > INT32_MAX / 4 || h > INT32_MAX / 4) {
        why = "a picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels";
        return false;
    }
    width = int(w);
    height = int(h);
    Layout layout;
    return layoutOf(image, layout, why);
}

// An area of the reference grid decoded as one step.
struct Area {
    int64_t x0, y0, x1, y1;
};

// The steps of a picture: a picture of several tiles a run of whole tiles along a row of tiles at a
// time (decoded as whole tiles), a tile larger than the largest decoded whole in bands of rows.
std::vector<Area> stepsOf(const opj_image_t& image, uint32_t across, uint32_t down, uint32_t tileWidth,
                          uint32_t tileHeight, int64_t tileX0, int64_t tileY0, size_t length) {
    const int64_t x0 = image.x0, y0 = image.y0, x1 = image.x1, y1 = image.y1;
    const double bytesPerPixel = double(length) / (double(x1 - x0) * double(y1 - y0));
    const uint64_t stepPixels =
        std::max(kFewestPixelsPerStep, static_cast<uint64_t>(double(gPixelsPerStep.load()) / (1.0 + bytesPerPixel)));
    int64_t rowMultiple = kBandRowMultiple;
    for (uint32_t i = 0; i < image.numcomps; ++i) rowMultiple = std::lcm(rowMultiple, int64_t(image.comps[i].dy));
    std::vector<Area> steps;
    for (uint32_t ty = 0; ty < down; ++ty) {
        const int64_t top = std::max(y0, tileY0 + int64_t(ty) * tileHeight);
        const int64_t bottom = std::min(y1, tileY0 + int64_t(ty + 1) * tileHeight);
        for (uint32_t tx = 0; tx < across;) {
            const int64_t left = std::max(x0, tileX0 + int64_t(tx) * tileWidth);
            int64_t right = std::min(x1, tileX0 + int64_t(tx + 1) * tileWidth);
            ++tx;
            // Whole tiles joined while the run stays within a step.
            while (tx < across) {
                const int64_t further = std::min(x1, tileX0 + int64_t(tx + 1) * tileWidth);
                if (uint64_t(further - left) * uint64_t(bottom - top) > stepPixels) break;
                right = further;
                ++tx;
            }
            const uint64_t pixels = uint64_t(right - left) * uint64_t(bottom - top);
            // A run of several tiles is within a step; a tile alone is whole up to the largest whole tile.
            if (pixels <= std::max(stepPixels, gLargestWholeTile.load())) {
                steps.push_back({left, top, right, bottom});
                continue;
            }
            int64_t rows = int64_t(stepPixels / uint64_t(right - left));
            rows = std::max(rowMultiple, rows / rowMultiple * rowMultiple);
            // Band edges on multiples of the rows on the reference grid, whatever the tile's top.
            for (int64_t band = top; band < bottom;) {
                const int64_t end = std::min(bottom, (band / rows + 1) * rows);
                steps.push_back({left, band, right, end});
                band = end;
            }
        }
    }
    return steps;
}

bool stopped(std::string& why) {
    if (!DecodeStop::requested()) return false;
    why = "stopped";
    return true;
}

}  // namespace

bool Jpeg2000Picture::readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    if (bytes == nullptr) {
        why = "no bytes to decode";
        return false;
    }
    Reading reading(bytes, length);
    if (!reading.open(why) || !sizeOf(reading.image(), out.width, out.height, why)) return false;
    out.orientation = 1;
    return true;
}

void Jpeg2000Picture::setStepPixels(uint64_t pixels) {
    gPixelsPerStep = pixels == 0 ? kPixelsPerStep : pixels;
    gLargestWholeTile = pixels == 0 ? kLargestWholeTile : pixels;
}

bool Jpeg2000Picture::decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    if (bytes == nullptr) {
        why = "no bytes to decode";
        return false;
    }
    auto reading = std::make_unique<Reading>(bytes, length);
    int width = 0;
    int height = 0;
    uint32_t across = 0, down = 0, tileWidth = 0, tileHeight = 0;
    if (!reading->open(why) || !sizeOf(reading->image(), width, height, why)) return false;
    int64_t tileX0 = 0, tileY0 = 0;
    if (!reading->tiles(across, down, tileWidth, tileHeight, tileX0, tileY0)) {
        why = "its tiles cannot be read";
        return false;
    }
    const opj_image_t& header = reading->image();
    const int64_t originX = header.x0;
    const int64_t originY = header.y0;
    const std::vector<Area> steps = stepsOf(header, across, down, tileWidth, tileHeight, tileX0, tileY0, length);
    if (!out.allocate(width, height)) {
        why = "out of memory";
        return false;
    }
    out.orientation = 1;
    // openjpeg decodes several areas of a picture of one tile with the same reading, keeping what
    // it read of the tile; a picture of several tiles is read again for each area.
    // openjpeg applies a JP2 file's palette as it decodes, and keeps no promise that it does so again
    // for a later area of the same reading: should a later area's components come otherwise than
    // the first's, that area and every later one are decoded from a reading of their own.
    bool reuse = across == 1 && down == 1;
    bool first = true;
    uint32_t components = 0;
    for (const Area& area : steps) {
        if (stopped(why)) return false;
        for (bool again = !first && !reuse;; again = true) {
            if (again) {
                reading = std::make_unique<Reading>(bytes, length);
                if (!reading->open(why)) return false;
            }
            if (!reading->decodeArea(area.x0, area.y0, area.x1, area.y1, why)) return false;
            if (first) components = reading->image().numcomps;
            if (reading->image().numcomps == components || again) break;
            reuse = false;
        }
        first = false;
        Layout layout;
        if (!layoutOf(reading->image(), layout, why)) return false;
        const opj_image_t& image = reading->image();
        for (uint32_t i = 0; i < image.numcomps; ++i) {
            if (image.comps[i].data == nullptr || image.comps[i].w == 0 || image.comps[i].h == 0) {
                why = "a component without samples";
                return false;
            }
        }
        writeArea(image, layout, originX, originY, area.x0, area.y0, area.x1, area.y1, out);
    }
    return !stopped(why);
}

}  // namespace Orrin::Core
