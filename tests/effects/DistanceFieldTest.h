#pragma once
// Pieces shared by the distance-field and neon tests: an opaque disc on a transparent square, and
// the distances of a map read back as floats.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/neon/DistanceField.h"
#include "support/GLTestContext.h"

namespace kytest {

// An opaque disc of radius about (cx, cy), alpha 0 elsewhere; colour rgb inside.
inline std::vector<uint8_t> discRGBA(int width, int height, float cx, float cy, float radius,
                                     std::array<uint8_t, 3> rgb = {255, 255, 255}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) > radius) continue;
            uint8_t* p = &pixels[static_cast<size_t>((y * width + x) * 4)];
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    }
    return pixels;
}

inline bool hasGLExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (ext != nullptr && std::strcmp(ext, name) == 0) return true;
    }
    return false;
}

// The map's distances (1.7 x distance / limit), row by row from the bottom of the map.
inline std::vector<float> readDistances(const Orrin::Core::DistanceField& field) {
    const int w = field.mapSize().x, h = field.mapSize().y;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, field.readTexture(), 0);
    std::vector<float> out(static_cast<size_t>(w * h));
    if (field.packedDistances()) {
        std::vector<uint8_t> bytes(out.size() * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = (bytes[i * 4] * 256.0f + bytes[i * 4 + 1]) / 65535.0f * Orrin::Core::DistanceField::kPackedRange;
        }
    } else {
        std::vector<float> rgba(out.size() * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, rgba.data());
        for (size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4];
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return out;
}

}  // namespace kytest
