#include "comp/EffectChainCrop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

constexpr double kAlign = 16.0;

}  // namespace

bool EffectChainCrop::visiblePart(const Placement& placement, const Vec2i& compSize, const Vec2i& size, int reach,
                                  Part& part) {
    if (size.x <= 0 || size.y <= 0 || compSize.x <= 0 || compSize.y <= 0 || reach < 0) return false;
    const double a = placement.xAxis.x, b = placement.xAxis.y, c = placement.yAxis.x, d = placement.yAxis.y;
    const double tx = placement.origin.x, ty = placement.origin.y;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || !std::isfinite(tx) || !std::isfinite(ty) || std::fabs(det) < 1e-9) return false;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    const double w = compSize.x, h = compSize.y;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const auto& corner : corners) {
        const double u = corner[0] - tx, v = corner[1] - ty;
        const double x = (d * u - c * v) / det;
        const double y = (a * v - b * u) / det;
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // Beyond the reach, what the composite reads around a pixel and the fringe it draws along the
    // picture's edge: four composition pixels, as canvas pixels (more where the layer is drawn
    // smaller).
    const double shrink = std::sqrt(std::fabs(det));
    const double margin = static_cast<double>(reach) + 4.0 * std::max(1.0, 1.0 / std::max(shrink, 1e-3));
    // Edges on a grid of kAlign pixels, so that the cut picture's reduced levels (mipmaps) average
    // the very pixels the whole canvas's do.
    const auto inside = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    const auto down = [](double v) { return std::floor(v / kAlign) * kAlign; };
    const auto up = [](double v) { return std::ceil(v / kAlign) * kAlign; };
    const int left = inside(down(minX - margin), size.x);
    const int top = inside(down(minY - margin), size.y);
    const int right = inside(up(maxX + margin), size.x);
    const int bottom = inside(up(maxY + margin), size.y);
    // Nothing of the canvas reaches the composition: one pixel keeps the chain going.
    part.x = std::min(left, size.x - 1);
    part.y = std::min(top, size.y - 1);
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
