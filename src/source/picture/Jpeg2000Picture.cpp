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

// The bytes openjpeg has read, all pictures and threads together.
std::atomic<uint64_t> gBytesRead{0};

OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T count, void* data) {
    auto* source = static_cast<Source*>(data);
    if (source->at >= source->length) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t got = std::min<uint64_t>(count, source->length - source->at);
    std::memcpy(buffer, source->bytes + source->at, static_cast<size_t>(got));
    source->at += got;
    gBytesRead.fetch_add(got, std::memory_order_relaxed);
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

    // The next tile whose tile-parts have all been read, in the order the codestream holds them:
    // its index, the bytes its decoded samples take and its area of the reference grid; false
    // with more false once the codestream ends, false with why when it cannot be read.
    bool nextTile(uint32_t& index, uint32_t& size, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, bool& more,
                  std::string& why) {
        OPJ_INT32 left = 0, top = 0, right = 0, bottom = 0;
        OPJ_UINT32 components = 0;
        OPJ_BOOL goOn = OPJ_FALSE;
        if (!opj_read_tile_header(mCodec, mStream, &index, &size, &left, &top, &right, &bottom, &components, &goOn)) {
            why = failure("its data cannot be decoded");
            more = false;
            return false;
        }
        more = goOn != OPJ_FALSE;
        x0 = left;
        y0 = top;
        x1 = right;
        y1 = bottom;
        return more;
    }

    // Decodes the tile nextTile gave into samples: each component's, one after the other, of
    // 1, 2 or 4 bytes as its precision needs.
    bool decodeTile(uint32_t index, std::vector<uint8_t>& samples, std::string& why) {
        if (!opj_decode_tile_data(mCodec, index, samples.data(), OPJ_UINT32(samples.size()), mStream)) {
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
std::vector<Levels> levelsOf(const opj_image_t& image) {
    std::vector<Levels> levels;
    levels.reserve(image.numcomps);
    for (uint32_t i = 0; i < image.numcomps; ++i) levels.emplace_back(image.comps[i]);
    return levels;
}

void writeArea(const opj_image_t& image, const Layout& layout, const std::vector<Levels>& levels, int64_t originX,
               int64_t originY, int64_t x0, int64_t y0, int64_t x1, int64_t y1, DecodedPicture& out) {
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
// The pixels of a step of the picture's decoding.
uint64_t stepPixelsOf(const opj_image_t& image, size_t length) {
    const double bytesPerPixel =
        double(length) / (double(int64_t(image.x1) - image.x0) * double(int64_t(image.y1) - image.y0));
    return std::max(kFewestPixelsPerStep, static_cast<uint64_t>(double(gPixelsPerStep.load()) / (1.0 + bytesPerPixel)));
}

std::vector<Area> stepsOf(const opj_image_t& image, uint32_t across, uint32_t down, uint32_t tileWidth,
                          uint32_t tileHeight, int64_t tileX0, int64_t tileY0, size_t length) {
    const int64_t x0 = image.x0, y0 = image.y0, x1 = image.x1, y1 = image.y1;
    const uint64_t stepPixels = stepPixelsOf(image, length);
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

uint32_t bigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Calls each(type, body, size) for the boxes of bytes [begin, end), until it returns false; false
// when a box's length does not fit.
template <typename Each>
bool walkBoxes(const uint8_t* bytes, uint64_t begin, uint64_t end, Each&& each) {
    for (uint64_t at = begin; at < end;) {
        if (end - at < 8) return false;
        uint64_t length = bigEndian(bytes + at, 4);
        const uint32_t type = bigEndian(bytes + at + 4, 4);
        uint64_t header = 8;
        if (length == 1) {
            if (end - at < 16) return false;
            length = uint64_t(bigEndian(bytes + at + 8, 4)) << 32 | bigEndian(bytes + at + 12, 4);
            header = 16;
        } else if (length == 0) {
            length = end - at;
        }
        if (length < header || length > end - at) return false;
        if (!each(type, bytes + at + header, length - header)) return true;
        at += length;
    }
    return true;
}

constexpr uint32_t boxType(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// A JP2 file's palette: each channel's colour of each entry, and the codestream component whose
// samples index it.
struct Palette {
    uint32_t channels = 0;
    uint32_t entries = 0;
    // Entry after entry, a colour of each channel.
    std::vector<uint32_t> colours;
    std::vector<OPJ_UINT32> bits;
    std::vector<OPJ_UINT32> sign;
    std::vector<uint32_t> component;
};

// What a JP2 file's header boxes make of the codestream's components, as openjpeg applies them
// when it decodes a picture whole: the colour space its first colour box names, a palette (with
// its component mapping), whose channels take the place of the components, and its channel
// definitions, which mark the alpha and may put the components (or channels) in another order.
struct ComponentMap {
    OPJ_COLOR_SPACE colourSpace = OPJ_CLRSPC_UNKNOWN;
    bool paletted = false;
    Palette palette;
    // The codestream's component (or palette channel) at each place, and each place's alpha (0: a
    // colour).
    std::vector<uint32_t> order;
    std::vector<OPJ_UINT16> alpha;
};

// Reads a palette box into palette; false when it does not read as openjpeg reads it.
bool readPalette(const uint8_t* data, uint64_t size, Palette& palette) {
    if (size < 3) return false;
    palette.entries = bigEndian(data, 2);
    palette.channels = data[2];
    if (palette.entries == 0 || palette.entries > 1024 || palette.channels == 0 || size < 3 + palette.channels)
        return false;
    for (uint32_t i = 0; i < palette.channels; ++i) {
        palette.bits.push_back((data[3 + i] & 0x7F) + 1);
        palette.sign.push_back((data[3 + i] & 0x80) != 0 ? 1 : 0);
    }
    uint64_t at = 3 + palette.channels;
    for (uint32_t j = 0; j < palette.entries; ++j) {
        for (uint32_t i = 0; i < palette.channels; ++i) {
            const int bytes = int(std::min<uint32_t>(4, (palette.bits[i] + 7) / 8));
            if (size < at + uint64_t(bytes)) return false;
            palette.colours.push_back(bigEndian(data + at, bytes));
            at += uint64_t(bytes);
        }
    }
    return true;
}

// The map of a bare codestream (as its header says) or of a JP2 file; false when the file's boxes
// do not read as openjpeg reads them, or map the components otherwise than a palette whose every
// channel is its own column, which the decoding of areas then deals with as openjpeg does.
bool componentMapOf(const uint8_t* bytes, size_t length, const opj_image_t& header, ComponentMap& map) {
    map.colourSpace = header.color_space;
    map.order.resize(header.numcomps);
    std::iota(map.order.begin(), map.order.end(), 0u);
    map.alpha.assign(header.numcomps, 0);
    if (length >= 4 && std::memcmp(bytes, "\xFF\x4F\xFF\x51", 4) == 0) return true;
    struct Definition {
        uint32_t channel, type, association;
    };
    std::vector<Definition> definitions;
    bool found = false, colour = false, palette = false, mapping = false, sound = true;
    uint32_t enumerated = 0;
    const bool walked = walkBoxes(bytes, 0, length, [&](uint32_t type, const uint8_t* body, uint64_t size) {
        if (type != boxType("jp2h")) return true;
        found = true;
        sound = walkBoxes(body, 0, size, [&](uint32_t inner, const uint8_t* data, uint64_t bytesInBox) {
            if (inner == boxType("pclr")) {
                if (palette || !readPalette(data, bytesInBox, map.palette)) return sound = false;
                palette = true;
            }
            if (inner == boxType("cmap")) {
                // Each channel's component, mapped through the palette into its own column.
                if (!palette || mapping || bytesInBox < uint64_t(map.palette.channels) * 4) return sound = false;
                for (uint32_t i = 0; i < map.palette.channels; ++i) {
                    const uint8_t* m = data + size_t(i) * 4;
                    if (m[2] != 1 || m[3] != i || bigEndian(m, 2) >= header.numcomps) return sound = false;
                    map.palette.component.push_back(bigEndian(m, 2));
                }
                mapping = true;
            }
            if (inner == boxType("colr") && !colour && bytesInBox >= 3) {
                // Only an enumerated space or a profile counts; a later box is ignored after one.
                if (data[0] == 1 && bytesInBox >= 7) {
                    enumerated = bigEndian(data + 3, 4);
                    colour = true;
                } else if (data[0] == 2) {
                    colour = true;
                }
            }
            if (inner == boxType("cdef")) {
                if (bytesInBox < 2 || !definitions.empty()) return sound = false;
                const uint32_t n = bigEndian(data, 2);
                if (n == 0 || bytesInBox < 2 + uint64_t(n) * 6) return sound = false;
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t* d = data + 2 + size_t(i) * 6;
                    definitions.push_back({bigEndian(d, 2), bigEndian(d + 2, 2), bigEndian(d + 4, 2)});
                }
            }
            return true;
        });
        return false;
    });
    if (!walked || !found || !sound) return false;
    // A palette without its mapping is not applied.
    map.paletted = palette && mapping;
    const uint32_t count = map.paletted ? map.palette.channels : header.numcomps;
    map.order.resize(count);
    std::iota(map.order.begin(), map.order.end(), 0u);
    map.alpha.assign(count, 0);
    switch (enumerated) {
        case 16:
            map.colourSpace = OPJ_CLRSPC_SRGB;
            break;
        case 17:
            map.colourSpace = OPJ_CLRSPC_GRAY;
            break;
        case 18:
            map.colourSpace = OPJ_CLRSPC_SYCC;
            break;
        case 24:
            map.colourSpace = OPJ_CLRSPC_EYCC;
            break;
        case 12:
            map.colourSpace = OPJ_CLRSPC_CMYK;
            break;
        default:
            map.colourSpace = OPJ_CLRSPC_UNKNOWN;
            break;
    }
    if (definitions.empty()) return true;
    // Definitions naming a component (or channel) there is not, or leaving one out, are refused by
    // openjpeg's decoding.
    for (const Definition& d : definitions) {
        if (d.channel >= count || (d.association != 65535 && d.association > count)) return false;
    }
    for (uint32_t c = 0; c < count; ++c) {
        if (std::none_of(definitions.begin(), definitions.end(), [&](const Definition& d) { return d.channel == c; }))
            return false;
    }
    // A colour channel associated with another place changes places with it, the definitions after
    // it following; every channel takes its definition's kind as its alpha.
    for (size_t i = 0; i < definitions.size(); ++i) {
        const uint32_t channel = definitions[i].channel;
        const uint32_t association = definitions[i].association;
        if (association == 0 || association == 65535) {
            map.alpha[channel] = OPJ_UINT16(definitions[i].type);
            continue;
        }
        const uint32_t place = association - 1;
        if (channel != place && definitions[i].type == 0) {
            std::swap(map.order[channel], map.order[place]);
            std::swap(map.alpha[channel], map.alpha[place]);
            for (size_t j = i + 1; j < definitions.size(); ++j) {
                if (definitions[j].channel == channel) {
                    definitions[j].channel = place;
                } else if (definitions[j].channel == place) {
                    definitions[j].channel = channel;
                }
            }
        }
        map.alpha[channel] = OPJ_UINT16(definitions[i].type);
    }
    return true;
}

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The bytes openjpeg gives a sample of a component's tile: 1, 2 or 4.
size_t sampleBytes(const opj_image_comp_t& comp) {
    const size_t bytes = (comp.prec + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// Decodes a picture of several tiles tile by tile, in one pass over the codestream: openjpeg
// reads each tile's parts as it comes to them and decodes the tile, and the next tile follows on
// from there. Asks whether to stop before each row of tiles and each run of about step pixels.
bool decodeTiles(Reading& reading, const ComponentMap& map, uint32_t across, uint32_t down, uint64_t stepPixels,
                 DecodedPicture& out, std::string& why) {
    const opj_image_t& header = reading.image();
    const uint32_t count = header.numcomps;
    // The components as they come before the channel definitions: the codestream's, or the
    // palette's channels, each over its component's samples.
    const uint32_t sources = map.paletted ? map.palette.channels : count;
    std::vector<opj_image_comp_t> sourceComps(sources);
    for (uint32_t i = 0; i < sources; ++i) {
        sourceComps[i] = header.comps[map.paletted ? map.palette.component[i] : i];
        if (map.paletted) {
            sourceComps[i].prec = map.palette.bits[i];
            sourceComps[i].sgnd = map.palette.sign[i];
        }
    }
    // The picture as the decoding of the whole would give it, its components in their places.
    std::vector<opj_image_comp_t> comps(sources);
    for (uint32_t i = 0; i < sources; ++i) {
        comps[i] = sourceComps[map.order[i]];
        comps[i].alpha = map.alpha[i];
        comps[i].data = nullptr;
    }
    opj_image_t image = header;
    image.numcomps = sources;
    image.comps = comps.data();
    image.color_space = map.colourSpace;
    Layout layout;
    if (!layoutOf(image, layout, why)) return false;
    const std::vector<Levels> levels = levelsOf(image);
    std::vector<uint8_t> stored;
    std::vector<std::vector<int32_t>> samples(count);
    std::vector<std::vector<int32_t>> channels(map.paletted ? sources : 0);
    std::vector<bool> seen(size_t(across) * down, false);
    size_t decoded = 0;
    uint64_t sinceAsked = 0;
    bool more = true;
    while (more) {
        uint32_t index = 0, size = 0;
        int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!reading.nextTile(index, size, x0, y0, x1, y1, more, why)) {
            if (!more && why.empty()) break;
            return false;
        }
        if (index >= seen.size() || seen[index] || x0 < header.x0 || y0 < header.y0 || x1 > header.x1 ||
            y1 > header.y1 || x0 >= x1 || y0 >= y1) {
            why = "its tiles cannot be read";
            return false;
        }
        if (index % across == 0 || sinceAsked >= stepPixels) {
            if (stopped(why)) return false;
            sinceAsked = 0;
        }
        // The samples of each codestream component over the tile, as openjpeg lays them out.
        size_t expected = 0;
        for (uint32_t c = 0; c < count; ++c) {
            const opj_image_comp_t& comp = header.comps[c];
            expected += size_t(ceilDiv(x1, comp.dx) - ceilDiv(x0, comp.dx)) *
                        size_t(ceilDiv(y1, comp.dy) - ceilDiv(y0, comp.dy)) * sampleBytes(comp);
        }
        if (expected != size) {
            why = "its tiles cannot be read";
            return false;
        }
        stored.resize(size);
        if (!reading.decodeTile(index, stored, why)) return false;
        const uint8_t* at = stored.data();
        for (uint32_t c = 0; c < count; ++c) {
            const opj_image_comp_t& comp = header.comps[c];
            const size_t n = size_t(ceilDiv(x1, comp.dx) - ceilDiv(x0, comp.dx)) *
                             size_t(ceilDiv(y1, comp.dy) - ceilDiv(y0, comp.dy));
            std::vector<int32_t>& into = samples[c];
            into.resize(n);
            const size_t bytes = sampleBytes(comp);
            for (size_t k = 0; k < n; ++k, at += bytes) {
                if (bytes == 1) {
                    into[k] = comp.sgnd != 0 ? int32_t(int8_t(at[0])) : int32_t(at[0]);
                } else if (bytes == 2) {
                    uint16_t v;
                    std::memcpy(&v, at, 2);
                    into[k] = comp.sgnd != 0 ? int32_t(int16_t(v)) : int32_t(v);
                } else {
                    std::memcpy(&into[k], at, 4);
                }
            }
        }
        // Each index through the palette, held to its entries.
        for (uint32_t i = 0; i < uint32_t(channels.size()); ++i) {
            const std::vector<int32_t>& indices = samples[map.palette.component[i]];
            channels[i].resize(indices.size());
            const int64_t last = int64_t(map.palette.entries) - 1;
            for (size_t k = 0; k < indices.size(); ++k) {
                const int64_t entry = std::clamp<int64_t>(indices[k], 0, last);
                channels[i][k] = int32_t(map.palette.colours[size_t(entry) * sources + i]);
            }
        }
        for (uint32_t i = 0; i < sources; ++i) {
            opj_image_comp_t& comp = comps[i];
            comp.x0 = OPJ_UINT32(ceilDiv(x0, comp.dx));
            comp.y0 = OPJ_UINT32(ceilDiv(y0, comp.dy));
            comp.w = OPJ_UINT32(ceilDiv(x1, comp.dx)) - comp.x0;
            comp.h = OPJ_UINT32(ceilDiv(y1, comp.dy)) - comp.y0;
            comp.data = (map.paletted ? channels : samples)[map.order[i]].data();
            if (comp.w == 0 || comp.h == 0) {
                why = "a component without samples";
                return false;
            }
        }
        writeArea(image, layout, levels, header.x0, header.y0, x0, y0, x1, y1, out);
        seen[index] = true;
        ++decoded;
        sinceAsked += uint64_t(x1 - x0) * uint64_t(y1 - y0);
    }
    if (decoded != seen.size()) {
        why = "its data cannot be decoded: " + std::to_string(seen.size() - decoded) + " of its " +
              std::to_string(seen.size()) + " tiles missing";
        return false;
    }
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

uint64_t Jpeg2000Picture::bytesRead() { return gBytesRead.load(); }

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
    if (!out.allocate(width, height)) {
        why = "out of memory";
        return false;
    }
    out.orientation = 1;
    // A picture of several tiles, none larger than a step, is decoded tile by tile in one pass
    // over its codestream; reading it again for each run of tiles would cost the tiles before the
    // run for every run. Tiles whose edges split a subsampled component's samples, and JP2 boxes
    // mapping the components otherwise than the reading of tiles applies, are left to the decoding
    // of areas.
    const uint64_t stepPixels = stepPixelsOf(header, length);
    bool tileWise =
        (across > 1 || down > 1) && uint64_t(tileWidth) * tileHeight <= std::max(stepPixels, gLargestWholeTile.load());
    for (uint32_t i = 0; i < header.numcomps && tileWise; ++i) {
        const int64_t dx = header.comps[i].dx, dy = header.comps[i].dy;
        tileWise = tileWidth % dx == 0 && tileHeight % dy == 0 && tileX0 % dx == 0 && tileY0 % dy == 0;
    }
    ComponentMap map;
    if (tileWise && componentMapOf(bytes, length, header, map)) {
        return decodeTiles(*reading, map, across, down, stepPixels, out, why) && !stopped(why);
    }
    const std::vector<Area> steps = stepsOf(header, across, down, tileWidth, tileHeight, tileX0, tileY0, length);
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
        writeArea(image, layout, levelsOf(image), originX, originY, area.x0, area.y0, area.x1, area.y1, out);
    }
    return !stopped(why);
}

}  // namespace Orrin::Core
