#include "gl/CommonGl.h"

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
    static const bool have = [] {
        const GLubyte* extensions = Driver::GL()->glGetString(GL_EXTENSIONS);
        return extensions != nullptr &&
               std::strstr(reinterpret_cast<const char*>(extensions), "GL_EXT_texture_format_BGRA8888") != nullptr;
    }();
    return have;
}

void setSamplingParameters() {
    auto* gl = Driver::GL();
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads a tightly packed buffer into texture. GL ES takes B, G, R, A only with the
// EXT_texture_format_BGRA8888 format as both internal format and format; without that extension the
// bytes are swizzled to R, G, B, A first. The texture is (re)specified with glTexImage2D even when it
// exists, so that a frame of another size or layout never meets storage that does not fit it.
bool uploadPixels(GLTexture* texture, const unsigned char* pixels, int width, int height, Layout layout,
                  bool bottomUp) {
    if (texture == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    const StageClock::Scope counted(ExportStage::Upload);
    auto* gl = Driver::GL();
    GLenum internalFormat = GL_RGBA;
    GLenum format = GL_RGBA;
    std::vector<unsigned char> swizzled;
    if (layout == Layout::RGB) {
        internalFormat = GL_RGB;
        format = GL_RGB;
    } else if (layout == Layout::BGRA) {
        if (haveBGRATextures()) {
            internalFormat = GL_BGRA_EXT;
            format = GL_BGRA_EXT;
        } else {
            const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            swizzled.assign(pixels, pixels + bytes);
            for (size_t i = 0; i < bytes; i += 4) {
                std::swap(swizzled[i], swizzled[i + 2]);
            }
            pixels = swizzled.data();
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
    const bool uploaded =
        uploadPixels(texture, pixels, w, h, format == ColorFormatRGB ? Layout::RGB : Layout::BGRA, bottomUp);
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
    return uploadPixels(texture, frame->data, frame->width, frame->height, layout, frame->bottomUp);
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

}  // namespace Orrin::Core
