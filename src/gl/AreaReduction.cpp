#include "gl/AreaReduction.h"

#include <algorithm>
#include <string>

#include "gl/BlitScope.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLProgramCache.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/NearestSampling.h"

namespace Orrin::Core {

namespace {

constexpr float kQuad[16] = {
    -1.0f, 1.0f,  0.0f, 1.0f,  //
    -1.0f, -1.0f, 0.0f, 0.0f,  //
    1.0f,  -1.0f, 1.0f, 0.0f,  //
    1.0f,  1.0f,  1.0f, 1.0f,  //
};

const char* const kHalvingVertex =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "void main() {\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// A level's pixel: the linear filter's read of the level above at the pixel's centre (where a
// blit reads), in premultiplied colour. From straight colour, its texels premultiplied one by one
// and weighed as the filter weighs them.
std::string halvingFragment(bool straightIn, bool straightOut) {
    std::string text =
        "uniform highp sampler2D source;\n"
        "uniform vec2 sourceTexels;\n"
        "uniform vec2 targetTexels;\n"
        "vec4 Premultiplied(vec2 uv) {\n";
    if (!straightIn) {
        text += "    vec4 colour = texture2D(source, uv);\n";
    } else {
        // Read with nearest filtering: four plain reads cost a software rasteriser about what
        // one filtered read does, and a branch on the filtered read's alpha would run both sides.
        text +=
            "    vec2 p = uv * sourceTexels - 0.5;\n"
            "    vec2 base = floor(p);\n"
            "    vec2 f = p - base;\n"
            "    vec2 t0 = (base + 0.5) / sourceTexels;\n"
            "    vec2 t1 = (base + 1.5) / sourceTexels;\n"
            "    vec4 c00 = texture2D(source, t0);\n"
            "    vec4 c10 = texture2D(source, vec2(t1.x, t0.y));\n"
            "    vec4 c01 = texture2D(source, vec2(t0.x, t1.y));\n"
            "    vec4 c11 = texture2D(source, t1);\n"
            "    c00.rgb *= c00.a;\n"
            "    c10.rgb *= c10.a;\n"
            "    c01.rgb *= c01.a;\n"
            "    c11.rgb *= c11.a;\n"
            "    vec4 colour = mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);\n";
    }
    text +=
        "    return colour;\n"
        "}\n"
        "void main() {\n"
        "    vec2 uv = gl_FragCoord.xy / targetTexels;\n"
        "    vec4 colour = Premultiplied(uv);\n";
    if (straightOut) {
        // A transparent pixel takes the colour of the visible ones around it (the mean of its
        // neighbours' premultiplied colour), as a picture's transparent edge does when it is
        // loaded: a straight-colour read between it and its visible neighbour then keeps their
        // colour instead of darkening towards black.
        text +=
            "    if (colour.a == 0.0) {\n"
            "        vec4 around = vec4(0.0);\n"
            "        for (int i = -1; i <= 1; i++) {\n"
            "            for (int j = -1; j <= 1; j++) {\n"
            "                around += Premultiplied(uv + vec2(float(i), float(j)) / targetTexels);\n"
            "            }\n"
            "        }\n";
        text += straightIn
                    ? "        colour.rgb = around.a > 0.0 ? around.rgb / around.a : texture2D(source, uv).rgb;\n"
                    : "        colour.rgb = around.a > 0.0 ? around.rgb / around.a : vec3(0.0);\n";
        text +=
            "    } else {\n"
            "        colour.rgb = min(colour.rgb / colour.a, vec3(1.0));\n"
            "    }\n";
    }
    return text + "    gl_FragColor = colour;\n}\n";
}

// The state a drawn halving changes, kept for its time: the viewport comes back afterwards, and
// blending, the depth and stencil tests are off meanwhile (and on again where they were).
class HalvingState {
public:
    HalvingState() {
        OpenGLSuite* gl = Driver::GL();
        gl->glGetIntegerv(GL_VIEWPORT, mViewport);
        for (size_t i = 0; i < 3; ++i) {
            mOn[i] = gl->glIsEnabled(kCaps[i]) != GL_FALSE;
            if (mOn[i]) gl->glDisable(kCaps[i]);
        }
    }
    ~HalvingState() {
        OpenGLSuite* gl = Driver::GL();
        gl->glViewport(mViewport[0], mViewport[1], mViewport[2], mViewport[3]);
        for (size_t i = 0; i < 3; ++i) {
            if (mOn[i]) gl->glEnable(kCaps[i]);
        }
    }
    HalvingState(const HalvingState&) = delete;
    HalvingState& operator=(const HalvingState&) = delete;

private:
    static constexpr GLenum kCaps[3] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST};
    GLint mViewport[4] = {0, 0, 0, 0};
    bool mOn[3] = {false, false, false};
};

}  // namespace

AreaReduction::~AreaReduction() { release(); }

void AreaReduction::release() {
    freeLevels(0);
    if (mFramebuffers[0] != 0) Driver::GL()->glDeleteFramebuffers(2, mFramebuffers);
    mFramebuffers[0] = mFramebuffers[1] = 0;
    GLQuad::deleteBuffer(mQuad);
    for (auto& shader : mHalvings) shader.reset();
}

void AreaReduction::freeLevels(size_t from) {
    for (size_t i = from; i < mLevels.size(); ++i) {
        if (mLevels[i].texture != 0) Driver::GL()->glDeleteTextures(1, &mLevels[i].texture);
    }
    mLevels.resize(std::min(from, mLevels.size()));
    mReducedId = 0;
    mReducedVersion = 0;
}

GLShader* AreaReduction::halving(bool straightIn, bool straightOut, GLProgramCache* programs) {
    if (!straightIn && !straightOut) return nullptr;
    std::shared_ptr<GLShader>& shader = mHalvings[(straightIn ? 2 : 0) + (straightOut ? 1 : 0)];
    if (shader == nullptr) {
        static const GLProgramCache::Bindings kBindings = {{"position", GLQuad::kPositionLocation},
                                                           {"inCoords", GLQuad::kCoordsLocation}};
        shader =
            GLProgramCache::shaderFrom(programs, kHalvingVertex, halvingFragment(straightIn, straightOut), kBindings);
    }
    return shader.get();
}

GLTexture AreaReduction::reduce(GLTexture picture, const Vec2i& size, uint64_t version, Colour colour,
                                GLProgramCache* programs) {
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
    if (same && version != 0 && mReducedId == picture.id && mReducedVersion == version && mReducedColour == colour) {
        return GLTexture(mLevels.back().texture, picture.flip);
    }
    OpenGLSuite* gl = Driver::GL();
    const BlitScope scope;
    const HalvingState state;
    // Made once: a reduced picture is reduced again at every frame.
    if (mFramebuffers[0] == 0) gl->glGenFramebuffers(2, mFramebuffers);
    if (mQuad == 0) mQuad = GLQuad::createBuffer(kQuad);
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
        // their mean. Of premultiplied colour a blit's filter takes it as it stands; the first
        // level (from the picture's straight colour) and a last one in straight colour are drawn.
        GLShader* drawn =
            complete ? halving(i == 0, colour == Colour::Straight && i + 1 == sizes.size(), programs) : nullptr;
        if (complete && drawn == nullptr) {
            gl->glBlitFramebuffer(0, 0, sourceSize.x, sourceSize.y, 0, 0, sizes[i].x, sizes[i].y, GL_COLOR_BUFFER_BIT,
                                  GL_LINEAR);
        } else if (complete) {
            gl->glViewport(0, 0, sizes[i].x, sizes[i].y);
            drawn->useProgram();
            complete = drawn->program() != 0;
            if (complete) {
                const NearestSampling texelByTexel(i == 0 ? source : 0);
                drawn->setUniformTexture("source", GL_TEXTURE_2D, static_cast<int>(source), 0);
                drawn->setUniform2f("sourceTexels", static_cast<float>(sourceSize.x), static_cast<float>(sourceSize.y));
                drawn->setUniform2f("targetTexels", static_cast<float>(sizes[i].x), static_cast<float>(sizes[i].y));
                GLQuad::draw(drawn, mQuad, GL_TRIANGLE_FAN);
            }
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
    mReducedColour = colour;
    return GLTexture(mLevels.back().texture, picture.flip);
}

}  // namespace Orrin::Core
