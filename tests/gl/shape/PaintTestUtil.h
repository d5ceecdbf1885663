#pragma once
// Shared pieces of the shape-painting and mask tests: a colour target with an 8-bit stencil, the
// read-back of a stencil's coverage through a stencil-tested full-canvas quad, and ImageMagick
// reference pictures.

#include <cstdint>
#include <string>
#include <vector>

#include "support/GLTestContext.h"
#include "support/TestUtil.h"

namespace kytest {

// A colour texture and an 8-bit stencil renderbuffer of one size in one framebuffer.
class PaintTarget {
public:
    PaintTarget(int width, int height) : mWidth(width), mHeight(height) {
        mTexture = makeTextureRGBA(width, height);
        glGenRenderbuffers(1, &mStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, mStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &mFramebuffer);
        bind();
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mStencil);
        clear();
    }
    ~PaintTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteRenderbuffers(1, &mStencil);
        glDeleteTextures(1, &mTexture);
    }
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;

    void bind() {
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        glViewport(0, 0, mWidth, mHeight);
    }
    // Transparent black, stencil 0.
    void clear() {
        bind();
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // Rows bottom-up.
    std::vector<uint8_t> pixels() const { return readFramebufferRGBA(mFramebuffer, 0, 0, mWidth, mHeight); }
    GLuint texture() const { return mTexture; }
    GLuint stencil() const { return mStencil; }
    GLuint framebuffer() const { return mFramebuffer; }

private:
    int mWidth;
    int mHeight;
    GLuint mTexture = 0;
    GLuint mStencil = 0;
    GLuint mFramebuffer = 0;
};

// Draws an opaque white full-canvas quad with the stencil test "not equal 0" into a fresh colour
// target that shares the given stencil renderbuffer; returns one byte a pixel (255 where the
// stencil is set, 0 elsewhere), rows bottom-up. GL state is restored to the usual defaults.
inline std::vector<uint8_t> stencilCoverage(GLuint stencilRenderbuffer, int width, int height) {
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    const GLuint texture = makeTextureRGBA(width, height);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRenderbuffer);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    const char* vs = "attribute vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char* fs = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const auto compile = [](GLenum type, const char* text) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    const GLuint v = compile(GL_VERTEX_SHADER, vs);
    const GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_STENCIL_TEST);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);

    const std::vector<uint8_t> rgba = readFramebufferRGBA(framebuffer, 0, 0, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = rgba[i * 4 + 3];
    return coverage;
}

// An ImageMagick drawing of width x height on a transparent canvas as RGBA bytes, rows top-down;
// empty when convert is missing or fails.
inline std::vector<uint8_t> magickRGBA(int width, int height, const std::string& draw, const TempDir& dir) {
    const std::string out = dir.file("reference.rgba");
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " xc:none -fill white -draw \"" + draw + "\" -depth 8 rgba:" + out;
    if (runCommand(command) != 0) return {};
    std::vector<uint8_t> bytes = readBytes(out);
    if (bytes.size() != static_cast<size_t>(width) * height * 4) return {};
    return bytes;
}

}  // namespace kytest
