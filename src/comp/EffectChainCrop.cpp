#include "comp/EffectChainCrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

constexpr double kAlign = 16.0;
// Composition pixels around the composition that the composite may still draw from the canvas.
constexpr double kFringe = 4.0;
// The depth (W) below which a point counts as behind the camera.
constexpr double kNearestDepth = 1e-6;

}  // namespace

bool EffectChainCrop::visiblePart(const Placement& placement, const Vec2i& compSize, const Vec2i& size, int reach,
                                  Part& part, int step) {
    if (size.x <= 0 || size.y <= 0 || compSize.x <= 0 || compSize.y <= 0 || reach < 0 || step < 1) return false;
    for (const auto& row : placement.map) {
        for (double v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    const double* X = placement.map[0];
    const double* Y = placement.map[1];
    const double* W = placement.map[2];
    // Beyond the composition, the fringe the composite draws along a turned picture's edge and
    // what it reads around a pixel: four composition pixels on every side.
    const double farX = compSize.x + kFringe, farY = compSize.y + kFringe;
    // The canvas points drawn inside that rectangle: the canvas clipped by the half-planes
    // a * x + b * y + c >= 0 where W > 0, X / W and Y / W are inside, which are straight in the
    // canvas's own plane even when the layer is seen in perspective.
    const std::array<std::array<double, 3>, 5> sides = {{
        {W[0], W[1], W[2] - kNearestDepth},
        {X[0] + kFringe * W[0], X[1] + kFringe * W[1], X[2] + kFringe * W[2]},
        {farX * W[0] - X[0], farX * W[1] - X[1], farX * W[2] - X[2]},
        {Y[0] + kFringe * W[0], Y[1] + kFringe * W[1], Y[2] + kFringe * W[2]},
        {farY * W[0] - Y[0], farY * W[1] - Y[1], farY * W[2] - Y[2]},
    }};
    std::vector<std::array<double, 2>> shape = {
        {0.0, 0.0}, {double(size.x), 0.0}, {double(size.x), double(size.y)}, {0.0, double(size.y)}};
    std::vector<std::array<double, 2>> clipped;
    for (const auto& side : sides) {
        clipped.clear();
        const auto value = [&](const std::array<double, 2>& p) { return side[0] * p[0] + side[1] * p[1] + side[2]; };
        for (size_t i = 0; i < shape.size(); ++i) {
            const auto& from = shape[i];
            const auto& to = shape[(i + 1) % shape.size()];
            const double a = value(from), b = value(to);
            if (a >= 0.0) clipped.push_back(from);
            if ((a >= 0.0) != (b >= 0.0)) {
                const double t = a / (a - b);
                clipped.push_back({from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1])});
            }
        }
        shape.swap(clipped);
        if (shape.empty()) break;
    }
    if (shape.empty()) {
        // Nothing of the canvas reaches the composition: one drawn pixel keeps the chain going.
        part = Part{0, 0, std::min(step, size.x), std::min(step, size.y)};
        return true;
    }
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const auto& p : shape) {
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    // What the effects after the cut read around a pixel, and the texels a filtered read of the
    // canvas takes around its point.
    const double margin = static_cast<double>(reach) + 2.0;
    // Edges on a grid of kAlign pixels, so that reduced levels of the cut picture (a glow's
    // pyramid) average the very pixels the whole canvas's do.
    const auto inside = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    const double align = kAlign * step;
    const auto down = [align](double v) { return std::floor(v / align) * align; };
    const auto up = [align](double v) { return std::ceil(v / align) * align; };
    const int left = inside(down(minX - margin), size.x);
    const int top = inside(down(minY - margin), size.y);
    const int right = inside(up(maxX + margin), size.x);
    const int bottom = inside(up(maxY + margin), size.y);
    // A part past the canvas's last whole step keeps one step of it.
    const auto last = [step](int side) { return std::max(0, (side - 1) / step * step); };
    part.x = std::min(left, last(size.x));
    part.y = std::min(top, last(size.y));
    part.width = std::max(1, right - part.x);
    part.height = std::max(1, bottom - part.y);
    const int64_t whole = int64_t(size.x) * size.y;
    return int64_t(part.width) * part.height * 4 <= whole * 3;
}

bool EffectChainCrop::copy(GLTexture picture, const Vec2i& size, const Part& part, uint32_t texture) {
    if (picture.id == 0 || picture.flip || texture == 0) return false;
    OpenGLSuite* gl = Driver::GL();
    GLint boundFramebuffer = 0, boundTexture = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    GLuint read = 0;
    gl->glGenFramebuffers(1, &read);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, read);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture.id, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        // Rows are stored bottom first: the part's top row is stored size.y - part.y - 1.
        gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, part.x, size.y - part.y - part.height, part.width, part.height);
    }
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
    gl->glDeleteFramebuffers(1, &read);
    return complete;
}

}  // namespace Orrin::Core
