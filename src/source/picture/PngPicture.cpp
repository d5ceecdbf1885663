#include "source/picture/PngPicture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"
#include "source/PictureHeader.h"

namespace Orrin::Core {

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(8) << 20;

// The bytes libpng reads from, and the message of its error.
struct Reading {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t at = 0;
    char message[256] = {};
};

void readBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
    // libpng reads the compressed rows as it decodes them: a decoding asked to stop ends here.
    if (DecodeStop::requested()) png_error(png, "stopped");
    if (count > reading->length - reading->at) png_error(png, "the file ends early");
    std::memcpy(data, reading->bytes + reading->at, count);
    reading->at += count;
}

[[noreturn]] void jumpOut(png_structp png, png_const_charp message) {
    auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
    std::snprintf(reading->message, sizeof(reading->message), "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void noteWarning(png_structp, png_const_charp message) { WYLogDebug("libpng: %s", message != nullptr ? message : ""); }

// Reads the header and, with pixels, the picture into out. Kept free of objects with destructors
// between the jump's setting and libpng's calls: errors leave by a long jump.
bool readPng(Reading& reading, bool pixels, DecodedPicture& out, png_bytep* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, jumpOut, noteWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reading, readBytes);
    // No ancillary chunk but the transparency changes the pixels read here (the orientation is
    // read from the eXIf chunk separately), so libpng skips every other one unread, reading its
    // bytes through in small pieces: libpng allocates what some chunks' lengths claim before their
    // bytes are read, even past the limit below (an 85-byte file whose eXIf chunk claims 1 GiB).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // The chunks still read (a palette, the transparency) are small; the limit holds them so
    // whatever the build. The pixels are read in pieces whatever their size.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Damaged ancillary chunks are skipped; a damaged picture chunk fails.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    if (!pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    const png_byte colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(out.width) * 4 || !out.allocate(out.width, out.height)) {
        std::snprintf(reading.message, sizeof(reading.message), "the rows cannot be made 32-bit");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (int y = 0; y < out.height; ++y) rows[y] = out.pixels + size_t(y) * size_t(out.width) * 4;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool readPicture(const uint8_t* bytes, size_t length, bool pixels, DecodedPicture& out, std::string& why) {
    Reading reading;
    reading.bytes = bytes;
    reading.length = bytes != nullptr ? length : 0;
    std::vector<png_bytep> rows;
    if (pixels) {
        DecodedPicture header;
        if (!readPng(reading, false, header, nullptr)) {
            why = reading.message;
            return false;
        }
        rows.resize(static_cast<size_t>(header.height));
        reading.at = 0;
    }
    if (!readPng(reading, pixels, out, rows.data())) {
        why = reading.message;
        return false;
    }
    out.orientation = PictureHeader::pngOrientation(bytes, length);
    return true;
}

}  // namespace

bool PngPicture::readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    return readPicture(bytes, length, false, out, why);
}

bool PngPicture::decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    return readPicture(bytes, length, true, out, why);
}

}  // namespace Orrin::Core
