#include "gl/CommonGl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/StageClock.h"
#include "gl/Driver.h"

// Format of GL_EXT_texture_format_BGRA8888 (gl2ext.h does not combine with the GL ES 3 header).
#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

namespace Orrin::Core {

namespace {

// Pixel layout of a buffer about to be uploaded.
enum class Layout { RGBA, BGRA, RGB };

bool haveBGRATextures() {
    // Checked once: the engine's contexts all come from the same driver.
    static const bool have = GLExtensionListed("GL_EXT_texture_format_BGRA8888");
    return have;
}

void setSamplingParameters() {
    auto* gl = Driver::GL();
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Whether a picture of 4-byte pixels (alpha last) has both fully transparent pixels and others.
bool mixesTransparentAndVisible(const unsigned char* pixels, int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    bool transparent = false;
    bool visible = false;
    for (size_t i = 3; i < bytes && !(transparent && visible); i += 4) {
        (pixels[i] == 0 ? transparent : visible) = true;
    }
    return transparent && visible;
}

// Gives each fully transparent pixel next to visible ones (of its eight neighbours) their colour,
// averaged by their alpha. The textures hold straight colour and are filtered as such: a
// transparent pixel's own colour (black, mostly, or whatever the file kept) would otherwise be
// mixed into the visible edge wherever the picture is scaled or placed between pixels. With its
// neighbours' colour the edge comes out as filtering premultiplied colour gives it; nothing
// drawn at a pixel's centre changes, since the pixels changed stay fully transparent.
void bleedIntoTransparent(unsigned char* pixels, int width, int height) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Each row's first and last visible column (first > last: none), so that the walk passes over
    // the transparent expanse around a picture's subject.
    std::vector<std::pair<int, int>> visible(static_cast<size_t>(height), {width, -1});
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * rowBytes;
        auto& [first, last] = visible[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            if (row[static_cast<size_t>(x) * 4 + 3] == 0) continue;
            first = std::min(first, x);
            last = x;
        }
    }
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(y - 1, 0);
        const int y1 = std::min(y + 1, height - 1);
        int from = width;
        int to = -1;
        for (int ny = y0; ny <= y1; ++ny) {
            from = std::min(from, visible[static_cast<size_t>(ny)].first - 1);
            to = std::max(to, visible[static_cast<size_t>(ny)].second + 1);
        }
        for (int x = std::max(from, 0); x <= std::min(to, width - 1); ++x) {
            unsigned char* pixel = pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4;
            if (pixel[3] != 0) continue;
            // Only visible pixels are read, and only transparent ones written: the order of the
            // walk does not matter.
            uint32_t sum[3] = {0, 0, 0};
            uint32_t weight = 0;
            for (int ny = y0; ny <= y1; ++ny) {
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const unsigned char* n = pixels + static_cast<size_t>(ny) * rowBytes + static_cast<size_t>(nx) * 4;
                    if (n[3] == 0) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += uint32_t(n[c]) * n[3];
                    weight += n[3];
                }
            }
            if (weight == 0) continue;
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>((sum[c] + weight / 2) / weight);
        }
    }
}

// Uploads a tightly packed buffer into texture. GL ES takes B, G, R, A only with the
// EXT_texture_format_BGRA8888 format as both internal format and format; without that extension the
// bytes are swizzled to R, G, B, A first. The texture is (re)specified with glTexImage2D even when it
// exists, so that a frame of another size or layout never meets storage that does not fit it.
bool uploadPixels(GLTexture* texture, const unsigned char* pixels, int width, int height, Layout layout, bool bottomUp,
                  bool picture) {
    if (texture == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    const StageClock::Scope counted(ExportStage::Upload);
    auto* gl = Driver::GL();
    GLenum internalFormat = GL_RGBA;
    GLenum format = GL_RGBA;
    // The caller's pixels stay as they are (a cache may share them): changes go to a copy.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<unsigned char> copy;
    if (picture && layout != Layout::RGB && mixesTransparentAndVisible(pixels, width, height)) {
        copy.assign(pixels, pixels + bytes);
        bleedIntoTransparent(copy.data(), width, height);
        pixels = copy.data();
    }
    if (layout == Layout::RGB) {
        internalFormat = GL_RGB;
        format = GL_RGB;
    } else if (layout == Layout::BGRA) {
        if (haveBGRATextures()) {
            internalFormat = GL_BGRA_EXT;
            format = GL_BGRA_EXT;
        } else {
            if (copy.empty()) copy.assign(pixels, pixels + bytes);
            for (size_t i = 0; i < bytes; i += 4) {
                std::swap(copy[i], copy[i + 2]);
            }
            pixels = copy.data();
        }
    }
    // Frame buffers are tightly packed rows.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glActiveTexture(GL_TEXTURE0);
    if (texture->id != 0) {
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
    } else {
        GLuint name = 0;
        gl->glGenTextures(1, &name);
        gl->glBindTexture(GL_TEXTURE_2D, name);
        setSamplingParameters();
        texture->id = name;
    }
    gl->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
                     pixels);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    texture->flip = !bottomUp;
    return true;
}

}  // namespace

bool UploadDecodedPicture(unsigned char* pixels, int w, int h, ColorFormat format, bool bottomUp, GLTexture* texture,
                          int* width, int* height) {
    if (pixels == nullptr) {
        return false;
    }
    // The pixels are this call's own: coloured in place.
    const bool rgb = format == ColorFormatRGB;
    if (!rgb && w > 0 && h > 0 && mixesTransparentAndVisible(pixels, w, h)) bleedIntoTransparent(pixels, w, h);
    const bool uploaded = uploadPixels(texture, pixels, w, h, rgb ? Layout::RGB : Layout::BGRA, bottomUp, false);
    std::free(pixels);
    if (uploaded) {
        if (width != nullptr) {
            *width = w;
        }
        if (height != nullptr) {
            *height = h;
        }
    }
    return uploaded;
}

unsigned int CreateTexture(int width, int height, bool rgba, unsigned char* pixels) {
    auto* gl = Driver::GL();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    const GLenum format = rgba ? GL_RGBA : GL_RGB;
    gl->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    setSamplingParameters();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

unsigned int CreateTextureFloat(int width, int height, bool rgba, unsigned char* pixels) {
    auto* gl = Driver::GL();
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA16F : GL_RGB16F, width, height, 0, rgba ? GL_RGBA : GL_RGB,
                     GL_HALF_FLOAT, pixels);
    setSamplingParameters();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

bool UpdatePixelDataTexture(GLTexture* texture, const std::shared_ptr<KyPixelData>& frame, AVFileType fileType) {
    if (!frame || frame->data == nullptr) {
        return false;
    }
    Layout layout = Layout::RGBA;
    if (frame->colorFormat == ColorFormatRGB) {
        layout = Layout::RGB;
    } else if (fileType == AVFileTypeVideo || fileType == AVFileTypeImage || fileType == AVFileTypeImageSequence) {
        layout = Layout::BGRA;
    }
    return uploadPixels(texture, frame->data, frame->width, frame->height, layout, frame->bottomUp,
                        fileType != AVFileTypeVideo && fileType != AVFileTypeVideoSequence);
}

void KyGetGlError(const char* tag) {
    const GLenum error = Driver::GL()->glGetError();
    WYLogInfo("%s-->%s", tag != nullptr ? tag : "", glErrorString(error));
}

const char* glErrorString(unsigned code) {
    static const struct {
        unsigned code;
        const char* name;
    } kErrors[] = {
        {GL_NO_ERROR, "GL_NO_ERROR"},           {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"}, {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"}, {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
    };
    for (const auto& error : kErrors) {
        if (error.code == code) {
            return error.name;
        }
    }
    return "Unknown GL Error";
}

bool GLExtensionListed(const char* name) {
    const GLubyte* extensions = Driver::GL()->glGetString(GL_EXTENSIONS);
    if (extensions == nullptr) return false;
    const char* list = reinterpret_cast<const char*>(extensions);
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace Orrin::Core
