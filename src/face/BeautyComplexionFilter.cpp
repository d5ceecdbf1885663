/*
 * Grades a picture through a tone curve and a colour cube, both decoded from embedded base64 data.
 * prepareForFrame uploads the two textures and drawSelf uses them, so it has to run first.
 * drawSelf either draws or records its input in mOutput, and getOutputTexture reads that choice
 * afterwards. The two uploaded textures belong to this object and go in unprepare or the
 * destructor.
 */
#include "face/BeautyComplexionFilter.h"

#include <vector>

#include "effects/EffectQuad.h"
#include "face/BeautyImages.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "source/ImageTexture.h"
#include "template/filecodec/base64.h"

namespace Orrin::Core {

namespace {

// Levels, the curve per channel, then the cube: two tiles around the blue level, each sampled at
// the red and green levels inside it (tile rows counted from the top of the picture).
const char* const kFragment = R"(varying vec2 textureCoords;
uniform sampler2D inputTexture;
uniform sampler2D grayTexture;
uniform sampler2D lookupTexture;
uniform lowp float inputFlip;
uniform lowp float lookupFlip;
uniform float levelRangeInv;
uniform float levelBlack;
uniform float alpha;
vec4 lookupAt(vec2 tile, vec3 v) {
  vec2 p = vec2(tile.x * 0.25 + 0.5 / 64.0 + (0.25 - 1.0 / 64.0) * v.r,
                1.0 - (tile.y * 0.25 + 0.5 / 64.0 + (0.25 - 1.0 / 64.0) * v.g));
  return texture2D(lookupTexture, vec2(p.x, p.y * sign(lookupFlip) + step(lookupFlip, 0.0)));
}
void main() {
  vec4 c = texture2D(inputTexture, vec2(textureCoords.x, textureCoords.y * sign(inputFlip) + step(inputFlip, 0.0)));
  vec3 v = clamp((c.rgb - levelBlack) * levelRangeInv, 0.0, 1.0);
  v = vec3(texture2D(grayTexture, vec2(v.r, 0.5)).r, texture2D(grayTexture, vec2(v.g, 0.5)).g,
           texture2D(grayTexture, vec2(v.b, 0.5)).b);
  float blue = v.b * 15.0;
  float low = floor(blue);
  float high = ceil(blue);
  vec2 tile1 = vec2(low - 4.0 * floor(blue / 4.0), floor(blue / 4.0));
  vec2 tile2 = vec2(high - 4.0 * floor(high / 4.0), floor(high / 4.0));
  vec4 graded = mix(lookupAt(tile1, v), lookupAt(tile2, v), fract(blue));
  gl_FragColor = vec4(mix(v, graded.rgb, alpha), c.a);
}
)";

// One embedded picture into texture; false (texture untouched) when it does not decode.
bool uploadPicture(const char* base64, size_t length, GLTexture& texture) {
    // Four base64 characters hold at most three bytes: 8 characters reserve 2 x 3 + 1 = 7, one to
    // spare.
    std::vector<unsigned char> bytes(length / 4 * 3 + 1);
    const size_t size = base64_decode(base64, length, bytes.data());
    if (size == 0 || !UpdateImageTexture(bytes.data(), size, &texture, nullptr, nullptr)) {
        WYLogError("BeautyComplexionFilter: an embedded picture does not decode");
        return false;
    }
    return true;
}

// Clearing the id makes a second call do nothing, so the destructor may follow unprepare, and it
// tells prepareForFrame to upload again.
void deleteTexture(GLTexture& texture) {
    if (texture.id != 0) Driver::GL()->glDeleteTextures(1, &texture.id);
    texture = GLTexture();
}

}  // namespace

BeautyComplexionFilter::BeautyComplexionFilter(RenderLayer* layer) : BeautyFilterPass(layer) {}

BeautyComplexionFilter::BeautyComplexionFilter(RenderRoot* manager, bool useNewDestination)
    : BeautyFilterPass(manager, useNewDestination) {}

// The copy starts with empty texture ids and uploads its own pictures; sharing the ids would have
// both objects delete the same textures.
BeautyComplexionFilter::BeautyComplexionFilter(const BeautyComplexionFilter& other)
    : BeautyFilterPass(other), mComplexionIntensity(other.mComplexionIntensity) {}

BeautyComplexionFilter::~BeautyComplexionFilter() { releasePictures(); }

void BeautyComplexionFilter::loadFromJson(const rapidjson::Value&, Config*) {}

GLTexture BeautyComplexionFilter::getOutputTexture() {
    // mOutput is only borrowed from the caller of drawSelf and is never deleted here.
    return mOutput.id != 0 ? mOutput : BeautyFilterPass::getOutputTexture();
}

void BeautyComplexionFilter::releasePictures() {
    deleteTexture(mCurve);
    deleteTexture(mLookup);
}

void BeautyComplexionFilter::unprepare() {
    releasePictures();
    BeautyFilterPass::unprepare();
}

void BeautyComplexionFilter::prepareForFrame(const TimeUnit& time) {
    // A picture that failed is tried again next frame; the one that made it is kept.
    if (mCurve.id == 0) uploadPicture(kBeautyCurveBase64, kBeautyCurveBase64Length, mCurve);
    if (mLookup.id == 0) uploadPicture(kBeautyLookupBase64, kBeautyLookupBase64Length, mLookup);
    BeautyFilterPass::prepareForFrame(time);
}

void BeautyComplexionFilter::drawSelf(GLTexture texture, const TimeUnit&) {
    // Cleared first, or a frame that draws would still return the input kept by an earlier frame
    // at intensity 0.
    mOutput = GLTexture();
    if (mComplexionIntensity == 0) {
        mOutput = texture;
        return;
    }
    GLShader* shader = useShader(EffectQuad::kPlainVertexShader, kFragment);
    shader->setUniformTexture("inputTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform1f("inputFlip", flipSign(texture));
    shader->setUniformTexture("grayTexture", GL_TEXTURE_2D, static_cast<int>(mCurve.id), 1);
    // The cube is a 4 x 4 grid of tiles, one per blue level. Blue 0.5 gives 7.5, so the shader
    // reads tile 7 (column 3, row 1) and tile 8 (column 0, row 2) and mixes them half and half.
    shader->setUniformTexture("lookupTexture", GL_TEXTURE_2D, static_cast<int>(mLookup.id), 2);
    // The curve needs no flip sign: it is read at height 0.5, which a vertical flip leaves in
    // place.
    shader->setUniform1f("lookupFlip", flipSign(mLookup));
    shader->setUniform1f("levelRangeInv", kLevelRangeInv);
    shader->setUniform1f("levelBlack", kLevelBlack);
    // Only the cube's share is scaled. Levels and curve apply in full from intensity 1 upwards,
    // and 50 lands halfway between the curved and the graded colour.
    shader->setUniform1f("alpha", static_cast<float>(mComplexionIntensity) / 100.0f);
    drawQuad();
}

}  // namespace Orrin::Core
