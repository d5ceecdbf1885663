#include "source/picture/JpegPicture.h"

// libjpeg's header wants size_t and FILE declared first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"
#include "source/ImageLoader.h"
#include "source/PictureHeader.h"

namespace Orrin::Core {

namespace {

constexpr int kMaxScans = 500;
// Rows decoded between two questions whether the decoding is to stop.
constexpr JDIMENSION kRowsBetweenStopChecks = 16;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decoding's start with the message kept.
struct ErrorJump {
    jpeg_error_mgr manager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool endedEarly = false;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings (extraneous bytes between segments, a picture cut short) go to the debug log: the
// picture still decodes, as other decoders give it.
void noteWarning(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    WYLogDebug("libjpeg: %s", message);
    if (info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorJump*>(info->err)->endedEarly = true;
}

void countScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        auto* error = reinterpret_cast<ErrorJump*>(info->err);
        std::snprintf(error->message, sizeof(error->message), "more than %d scans", kMaxScans);
        std::longjmp(error->jump, 1);
    }
}

// CMYK pixels (Adobe's, stored inverted: 255 is no ink) as B, G, R, A in place.
void cmykToBgra(unsigned char* row, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned char* p = row + size_t(x) * 4;
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<unsigned char>((y * k + 127) / 255);
        p[1] = static_cast<unsigned char>((m * k + 127) / 255);
        p[2] = static_cast<unsigned char>((c * k + 127) / 255);
        p[3] = 255;
    }
}

// The decoding proper; false with the message in error. Kept free of objects with destructors:
// libjpeg's errors leave it by a long jump.
bool decodeJpeg(const uint8_t* bytes, size_t length, int shrink, DecodedPicture& out, ErrorJump& error) {
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = noteWarning;
    error.progress.progress_monitor = countScans;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &error.progress;
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(shrink);
    jpeg_start_decompress(&info);
    if (!out.allocate(static_cast<int>(info.output_width), static_cast<int>(info.output_height))) {
        std::snprintf(error.message, sizeof(error.message), "out of memory");
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t rowBytes = size_t(info.output_width) * 4;
    while (info.output_scanline < info.output_height) {
        // A band of rows at a time between asking whether the decoding is to stop.
        if (info.output_scanline % kRowsBetweenStopChecks == 0 && DecodeStop::requested()) {
            std::snprintf(error.message, sizeof(error.message), "stopped");
            jpeg_destroy_decompress(&info);
            return false;
        }
        JSAMPROW row = out.pixels + size_t(info.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (cmyk) cmykToBgra(row, info.output_width, info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool JpegPicture::readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    PictureHeader::Jpeg jpeg;
    const PictureHeader::Scan scan = PictureHeader::scanJpeg(bytes, length, jpeg, why);
    if (scan == PictureHeader::Scan::Truncated) why = "the file ends before the picture's first scan";
    if (scan != PictureHeader::Scan::Read) {
        // A frame header that claims too large a picture is the reason given.
        if (const std::string refusal = ImageLoader::sizeRefusal(uint64_t(jpeg.width), uint64_t(jpeg.height));
            jpeg.width > 0 && !refusal.empty()) {
            why = refusal;
            return false;
        }
        why = "not a JPEG that can be read: " + why;
        return false;
    }
    out.width = jpeg.width;
    out.height = jpeg.height;
    out.orientation = jpeg.orientation;
    return true;
}

bool JpegPicture::decode(const uint8_t* bytes, size_t length, int shrink, DecodedPicture& out, std::string& why) {
    ErrorJump error;
    const int orientation = out.orientation;
    if (!decodeJpeg(bytes, length, shrink, out, error)) {
        why = error.message;
        return false;
    }
    out.orientation = orientation;
    // Cut after its first scan: drawn as far as it reads, as other readers draw it.
    if (error.endedEarly) out.warning = "the file ends before the picture does: drawn as far as it reads";
    return true;
}

}  // namespace Orrin::Core
