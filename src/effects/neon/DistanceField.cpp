/*
 * Computes, for each cell of a grid, how far away the nearest seed cell lies, entirely in fragment
 * shaders. draw and drawPlaced turn their arguments into a cell size and a limit counted in cells,
 * then hand over to drawMap, which runs the seed, jump and distance passes and the optional blur.
 * Each pass reads one of two textures and writes the other, and flip swaps their roles. Whether
 * the textures are half-float or 8-bit is decided in makeTextures, and the shaders are built to
 * match, so textures come before shaders.
 */
#include "effects/neon/DistanceField.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "comp/EffectChainScale.h"
#include "comp/RenderComp.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/PlacedRead.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLBase.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Coordinates (with their half-pixel centres) to channels and back; (0, 0) is no seed. Half
// floats hold (x / 256, x mod 256) exactly; 8-bit channels hold the pixel index + 1 as 16 bits.
const char* const kPackFloat = R"(vec4 pack(vec2 c) {
  return vec4(floor(c.x / 256.0), mod(c.x, 256.0), floor(c.y / 256.0), mod(c.y, 256.0));
}
vec2 unpack(vec4 p) {
  return vec2(p.r * 256.0 + p.g, p.b * 256.0 + p.a);
}
vec4 encodeDistance(float v) {
  return vec4(v, v, v, 1.0);
}
)";

// A coordinate of 300.5 is stored as 301, that is bytes 1 and 45, and comes back as 301 - 0.5 =
// 300.5. Adding 1 keeps 0 free for "no seed". Distances use 16 bits over 0 to 4: 1.0 becomes
// 16384, bytes 64 and 0, and anything above 4 is held at 4.
const char* const kPackBytes = R"(vec2 pack16(float v) {
  v = clamp(v, 0.0, 65535.0);
  return vec2(floor(v / 256.0), mod(v, 256.0)) / 255.0;
}
float unpack16(vec2 p) {
  return floor(p.x * 255.0 + 0.5) * 256.0 + floor(p.y * 255.0 + 0.5);
}
vec4 pack(vec2 c) {
  if (c.x == 0.0 && c.y == 0.0) return vec4(0.0);
  return vec4(pack16(floor(c.x) + 1.0), pack16(floor(c.y) + 1.0));
}
float unpackOne(float v) {
  return v > 0.0 ? v - 0.5 : 0.0;
}
vec2 unpack(vec4 p) {
  return vec2(unpackOne(unpack16(p.rg)), unpackOne(unpack16(p.ba)));
}
vec4 encodeDistance(float v) {
  float e = floor(clamp(v / 4.0, 0.0, 1.0) * 65535.0 + 0.5);
  return vec4(pack16(e), 0.0, 1.0);
}
)";

// A cell looks up the input at its own centre: with corner 10 and cells 2 wide, the fragment at
// 3.5 reads at 17. What it stores is its position in the grid, not in the input, so all later
// distances are counted in cells.
const char* const kSeedFragment = R"(varying vec2 textureCoords;
uniform sampler2D t0;
uniform vec2 inputSize;
uniform vec2 corner;
uniform vec2 cell;
uniform float flip;
uniform float inner;
void main() {
  bool shape = placedRead(t0, inputSize, flip, 0.0, corner + gl_FragCoord.xy * cell).a >= 0.9;
  bool seed = inner >= 0.5 ? !shape : shape;
  gl_FragColor = seed ? pack(gl_FragCoord.xy) : vec4(0.0);
}
)";

// Each pass looks at nine cells, stepWidth apart, and keeps the nearest seed they know of. With 4
// steps the widths are 8, 4, 2 and 1, so a seed travels at most 15 cells along an axis. A cell
// that finds none stores a far coordinate; its scaled square exceeds the starting value of best,
// so later passes do not take it for a seed. Real seeds sit at half-pixel centres and never have a
// coordinate of 0.
const char* const kJumpFragment = R"(varying vec2 textureCoords;
uniform sampler2D t0;
uniform vec2 viewSize;
uniform float level;
uniform float maxLevel;
void main() {
  vec2 centre = gl_FragCoord.xy;
  float stepWidth = exp2(maxLevel - level - 1.0);
  float best = 99999.9;
  vec2 bestCoord = vec2(99999.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      vec2 point = centre + vec2(float(x), float(y)) * stepWidth;
      vec2 c = unpack(texture2D(t0, point / viewSize));
      if (c.x != 0.0 && c.y != 0.0) {
        vec2 d = (c - centre) * 0.01;
        float dd = dot(d, d);
        if (dd < best) {
          best = dd;
          bestCoord = c;
        }
      }
    }
  }
  gl_FragColor = pack(bestCoord);
}
)";

// Kept below the half-float maximum, so that a map without seeds holds large finite values.
const char* const kDistanceFragment = R"(varying vec2 textureCoords;
uniform sampler2D t0;
uniform vec2 mapSize;
uniform float distLimit;
void main() {
  vec2 f = gl_FragCoord.xy;
  vec2 c = unpack(texture2D(t0, f / mapSize));
  float pixels = length(c - f);
  float dist = pixels / distLimit;
  gl_FragColor = encodeDistance(min(1.7 * dist, 60000.0));
}
)";

// Sets both textures, because the roles of reading and writing alternate between them. The active
// unit is left with no 2D texture bound.
void setFiltering(const uint32_t* textures, GLint filter) {
    OpenGLSuite* gl = Driver::GL();
    for (int i = 0; i < 2; ++i) {
        gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// For packed maps, 65280 is 255 * 256 and restores the high byte's weight: bytes 64 and 0 give
// 16384 / 65535 * 4, about 1.0. The formula is linear in both channels and rounds nothing, so
// texels mixed by linear filtering decode to the mix of their distances.
const char* const DistanceField::kReadDistanceGLSL = R"(float readDistance(sampler2D map, vec2 uv, float isPacked) {
  vec4 p = texture2D(map, uv);
  return mix(p.r, (p.r * 65280.0 + p.g * 255.0) / 65535.0 * 4.0, isPacked);
}
)";

DistanceField::DistanceField(RenderRoot* manager) : mManager(manager) {}

DistanceField::~DistanceField() { unprepare(); }

// mMapSize keeps its value, but the zeroed texture ids make the next draw allocate again. The
// refusal of half-float is kept as well, so the check is not repeated.
void DistanceField::unprepare() {
    GLQuad::deleteBuffer(mVertexBuffer);
    deleteTextures();
    mSeedShader.reset();
    mJumpShader.reset();
    mDistanceShader.reset();
    if (mBlur != nullptr) mBlur->unprepare();
    mBlur.reset();
    mTarget.reset();
    mWriteIndex = 0;
}

void DistanceField::deleteTextures() {
    for (uint32_t& texture : mTextures) {
        if (texture != 0) Driver::GL()->glDeleteTextures(1, &texture);
        // The zero marks the slot as empty, both for a repeated call and for the test in drawMap.
        texture = 0;
    }
}

Vec2i DistanceField::unscaledMapSize(const Vec2& size, int downscale) {
    const int d = std::clamp(downscale, 1, 4);
    // Rounding up gives the remainder a cell of its own: a width of 101 at downscale 4 makes 26
    // cells, not 25.
    return Vec2i(static_cast<int>(std::ceil(size.x / d)), static_cast<int>(std::ceil(size.y / d)));
}

void DistanceField::makeTextures(const Vec2i& size) {
    deleteTextures();
    mTarget.reset();
    OpenGLSuite* gl = Driver::GL();
    int version = 0;
    if (mManager != nullptr && mManager->rootComp() != nullptr && mManager->rootComp()->glVersion() != nullptr) {
        version = *mManager->rootComp()->glVersion();
    } else {
        // The root learns its version at its first draw; until then the current context tells.
        version = GLBase::getOpenGLVersion();
    }
    bool halfFloat = version >= 3 && !mHalfFloatRefused;
    if (halfFloat) {
        for (uint32_t& texture : mTextures) texture = CreateTextureFloat(size.x, size.y, true, nullptr);
    }
    // Without half-float the texture id is still 0 here; the target receives its texture at the
    // end of the method.
    mTarget = std::make_unique<GLRenderDestination>(size.x, size.y, static_cast<int>(mTextures[0]), false, -1);
    if (halfFloat) {
        // ES 3 renders into RGBA16F only with a float colour-buffer extension: ask the framebuffer.
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mTarget->framebuffer());
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTextures[0], 0);
        const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The texture is detached and the previous framebuffer bound again before a refused
        // texture is deleted, so the check leaves the caller's binding as it was.
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        if (!complete) {
            // Remembered for the life of the object, so a later change of size goes straight to
            // 8-bit textures.
            mHalfFloatRefused = true;
            halfFloat = false;
            deleteTextures();
        }
    }
    if (!halfFloat) {
        // A context below version 3 takes the 8-bit path without this warning, unless half-float
        // had been refused explicitly.
        if (mHalfFloatRefused && !mFallbackLogged) {
            WYLogWarn(
                "DistanceField: half-float render targets are not renderable on this context; distances are "
                "packed into 8-bit channels");
            mFallbackLogged = true;
        }
        for (uint32_t& texture : mTextures) texture = CreateTexture(size.x, size.y, true, nullptr);
    }
    mPacked = !halfFloat;
    mTarget->setTexture(mTextures[0], false, false);
    mMapSize = size;
}

// The packing functions go in front because the pass sources call them without defining them. All
// three shaders must use the same packing, as each decodes what the one before it wrote.
void DistanceField::buildShaders() {
    const std::string pack = mPacked ? kPackBytes : kPackFloat;
    mSeedShader.reset(
        GLQuad::createShader(EffectQuad::kPlainVertexShader, (pack + PlacedRead::kGLSL + kSeedFragment).c_str()));
    mJumpShader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader, (pack + kJumpFragment).c_str()));
    mDistanceShader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader, (pack + kDistanceFragment).c_str()));
    mShadersPacked = mPacked;
}

void DistanceField::attachWrite() {
    // The target is bound (it is the top of the frame-buffer stack) for the whole draw.
    mTarget->setTexture(writeTexture(), false, true);
    // Clears with the colour drawMap has set, all zeros, which reads as "no seed".
    Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
}

void DistanceField::draw(GLTexture input, const Vec2& size, int downscale, int steps, Type type, float limit,
                         float blurSize) {
    mWriteIndex = 0;
    mDownscale = std::clamp(downscale, 1, 4);
    // At least one jump pass runs; ten passes carry a seed up to 1023 cells along an axis.
    mSteps = std::clamp(steps, 1, 10);
    if (input.id == 0 || mManager == nullptr || mManager->frameBufferManager() == nullptr) return;
    RenderSettings* settings = mManager->getRenderSettings();
    // A limit of 0 would divide every distance by zero.
    const float mapLimit =
        std::max(settings->convertByResolutionRatio(limit) / static_cast<float>(mDownscale), 1.0e-3f);
    // The size is rounded up to cells first and only then converted by the ratio. A limit that
    // converts to 20 pixels is 10 cells at downscale 2.
    const Vec2i map = settings->convertByResolutionRatio(unscaledMapSize(size, mDownscale));
    if (map.x <= 0 || map.y <= 0) return;
    // The map spans the picture (size at the ratio) whatever its cells come to.
    const Vec2 drawn = settings->convertByResolutionRatio(size);
    drawMap(input, drawn, Vec2(), Vec2(drawn.x / static_cast<float>(map.x), drawn.y / static_cast<float>(map.y)), map,
            mSteps, type, mapLimit, blurSize);
}

void DistanceField::drawPlaced(GLTexture input, const Vec2i& inputSize, const Vec2& corner, float cell,
                               const Vec2i& cells, int steps, Type type, float limit, float blurSize) {
    mWriteIndex = 0;
    mSteps = std::clamp(steps, 1, 10);
    // Written as a negated comparison, the test turns away a NaN cell size as well as zero and
    // negative ones.
    if (input.id == 0 || mManager == nullptr || mManager->frameBufferManager() == nullptr || !(cell > 0.0f)) return;
    if (cells.x <= 0 || cells.y <= 0) return;
    RenderSettings* settings = mManager->getRenderSettings();
    // The full-size drawing's map: its cells (full-size output pixels) and its blur at the
    // output's own ratio.
    const float scale = settings->drawingScale() > 0.0f ? settings->drawingScale() : 1.0f;
    // This object lives until the method returns, so the limit's conversion below and the blur
    // inside drawMap both happen under it. Cells 1 wide at a drawing scale of 0.5 count as 2 wide
    // at full size, and a limit of 40 full-size pixels is then 20 cells, the same as in a
    // full-size drawing on cells 2 wide.
    const EffectChainScale::Drawing fullSize(settings, 1.0f / scale);
    const float fullCell = cell / scale;
    // Kept only for downscale() to report; drawMap works from the cell size itself.
    mDownscale = std::clamp(static_cast<int>(std::lround(fullCell)), 1, 4);
    const float mapLimit = std::max(settings->convertByResolutionRatio(limit) / fullCell, 1.0e-3f);
    drawMap(input, Vec2(static_cast<float>(inputSize.x), static_cast<float>(inputSize.y)), corner, Vec2(cell, cell),
            cells, mSteps, type, mapLimit, blurSize);
}

void DistanceField::drawMap(GLTexture input, const Vec2& inputSize, const Vec2& corner, const Vec2& cell,
                            const Vec2i& map, int steps, Type type, float limit, float blurSize) {
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    mDistanceLimit = limit;
    // Textures are reused while the grid size stays the same. This has to run before the shader
    // test, because makeTextures settles mPacked.
    if (map != mMapSize || mTextures[0] == 0 || mTarget == nullptr) makeTextures(map);
    if (mSeedShader == nullptr || mShadersPacked != mPacked) buildShaders();
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mBlur == nullptr) mBlur = std::make_unique<GaussianBlurEffect>(mManager, false);
    mBlur->setWidth(map.x);
    mBlur->setHeight(map.y);

    OpenGLSuite* gl = Driver::GL();
    // Blending would mix coordinates or packed bytes with the cleared target and corrupt them.
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Pushed after makeTextures, which may have replaced mTarget; the matching pop is the method's
    // last step.
    frameBuffers->pushDestination(mTarget.get());
    setFiltering(mTextures, GL_NEAREST);
    const float mapW = static_cast<float>(map.x);
    const float mapH = static_cast<float>(map.y);

    attachWrite();
    mSeedShader->useProgram();
    mSeedShader->setUniform2f("inputSize", inputSize);
    mSeedShader->setUniform2f("corner", corner);
    mSeedShader->setUniform2f("cell", cell);
    mSeedShader->setUniform1f("inner", type == Type::Inside ? 1.0f : 0.0f);
    mSeedShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mSeedShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(mSeedShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    flip();

    // The count of flips is steps + 2, so the texture holding the result depends on it:
    // mTextures[1] after 4 steps, mTextures[0] after 5. Readers should ask readTexture() after
    // every draw.
    for (int i = 0; i < steps; ++i) {
        attachWrite();
        mJumpShader->useProgram();
        mJumpShader->setUniform1f("level", static_cast<float>(i));
        mJumpShader->setUniform1f("maxLevel", static_cast<float>(steps));
        mJumpShader->setUniform2f("viewSize", mapW, mapH);
        mJumpShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(readTexture()), 0);
        GLQuad::draw(mJumpShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
        flip();
    }

    // The nearest seeds are read as stored (coordinates mixed by a filter would be no seed's),
    // the distances smoothly by the blur and the readers.
    attachWrite();
    // A seed 5 cells away with a limit of 10 gives 1.7 * 0.5 = 0.85, and the limit itself gives
    // 1.7. A seed cell is its own nearest seed and gets 0.
    mDistanceShader->useProgram();
    mDistanceShader->setUniform2f("mapSize", mapW, mapH);
    mDistanceShader->setUniform1f("distLimit", mDistanceLimit);
    mDistanceShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(readTexture()), 0);
    GLQuad::draw(mDistanceShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    flip();
    setFiltering(mTextures, GL_LINEAR);

    // The blurred map ends in the texture that readTexture() already names, so no flip follows.
    if (blurSize >= 1.0f) {
        // The blur's first pass goes into the write texture, its second back into the read one.
        mBlur->setBlurScale(blurSize);
        mBlur->setTempTex(writeTexture(), false);
        mTarget->setTexture(readTexture(), false, true);
        mBlur->blurTexture(GLTexture(readTexture(), false), map.x, map.y, mTarget.get());
        // The blur object outlives this draw, while the texture may be deleted at the next change
        // of size, so its id is taken back.
        mBlur->setTempTex(0, false);
    }

    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    frameBuffers->popDestination(false);
}

}  // namespace Orrin::Core
