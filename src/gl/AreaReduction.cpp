#include "gl/AreaReduction.h"

#include <algorithm>

#include "gl/BlitScope.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/NearestSampling.h"

namespace Orrin::Core {

AreaReduction::~AreaReduction() { release(); }

void AreaReduction::release() {
    freeLevels(0);
    if (mFramebuffers[0] != 0) Driver::GL()->glDeleteFramebuffers(2, mFramebuffers);
    mFramebuffers[0] = mFramebuffers[1] = 0;
}

void AreaReduction::freeLevels(size_t from) {
    for (size_t i = from; i < mLevels.size(); ++i) {
        if (mLevels[i].texture != 0) Driver::GL()->glDeleteTextures(1, &mLevels[i].texture);
    }
    mLevels.resize(std::min(from, mLevels.size()));
    mReducedId = 0;
    mReducedVersion = 0;
}

GLTexture AreaReduction::reduce(GLTexture picture, const Vec2i& size, uint64_t version) {
    if (picture.id == 0) return GLTexture();
    Vec2i from;
    if (!NearestSampling::textureSize(picture.id, &from.x, &from.y)) return GLTexture();
    const Vec2i least(std::max(1, size.x), std::max(1, size.y));
    std::vector<Vec2i> sizes;
    for (Vec2i at = from;;) {
        const Vec2i next(at.x / 2 >= least.x ? at.x / 2 : at.x, at.y / 2 >= least.y ? at.y / 2 : at.y);
        if (next == at) break;
        at = next;
        sizes.push_back(at);
    }
    if (sizes.empty()) return picture;
    const bool same = mLevels.size() == sizes.size() &&
                      std::equal(sizes.begin(), sizes.end(), mLevels.begin(),
                                 [](const Vec2i& s, const Level& level) { return level.size == s; });
    if (same && version != 0 && mReducedId == picture.id && mReducedVersion == version) {
        return GLTexture(mLevels.back().texture, picture.flip);
    }
    OpenGLSuite* gl = Driver::GL();
    const BlitScope scope;
    // Made once: a reduced picture is reduced again at every frame.
    if (mFramebuffers[0] == 0) gl->glGenFramebuffers(2, mFramebuffers);
    bool complete = true;
    uint32_t source = picture.id;
    Vec2i sourceSize = from;
    for (size_t i = 0; i < sizes.size() && complete; ++i) {
        if (i < mLevels.size() && mLevels[i].size != sizes[i]) freeLevels(i);
        if (i == mLevels.size()) mLevels.push_back({CreateTexture(sizes[i].x, sizes[i].y, true, nullptr), sizes[i]});
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffers[0]);
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFramebuffers[1]);
        gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mLevels[i].texture, 0);
        complete = gl->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                   gl->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Each pixel's centre lies between the two source pixels under it along a halved axis
        // (along an odd side, nearly so) and on one along a kept axis: the linear filter takes
        // their mean.
        if (complete) {
            gl->glBlitFramebuffer(0, 0, sourceSize.x, sourceSize.y, 0, 0, sizes[i].x, sizes[i].y, GL_COLOR_BUFFER_BIT,
                                  GL_LINEAR);
        }
        source = mLevels[i].texture;
        sourceSize = sizes[i];
    }
    // Nothing stays attached: the source and the levels may be deleted before the next reduction.
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    freeLevels(sizes.size());
    if (!complete) return GLTexture();
    mReducedId = picture.id;
    mReducedVersion = version;
    return GLTexture(mLevels.back().texture, picture.flip);
}

}  // namespace Orrin::Core
