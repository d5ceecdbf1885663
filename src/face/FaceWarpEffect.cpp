#include "face/FaceWarpEffect.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "effects/EffectQuad.h"
#include "effects/EffectSinglePass.h"
#include "face/FaceLandmarkReader.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

Vec2 FaceWarpEffect::FaceInfo::getLandmark(size_t index) const {
    if (2 * index + 1 >= landmarks.size()) return Vec2();
    return Vec2(landmarks[2 * index], landmarks[2 * index + 1]);
}

void FaceWarpEffect::FaceInfo::updateLandmark(const float* values, size_t count, const FaceWarpTopology& t) {
    landmarks.assign(values, values + count);
    if (count != 2 * static_cast<size_t>(t.points)) return;
    auto L = [this](int k) { return getLandmark(static_cast<size_t>(k)); };
    leftEyeCenter.set((L(t.eyeLeftA).x + L(t.eyeLeftB).x) / 2.0f, (L(t.eyeLeftTop).y + L(t.eyeLeftBottom).y) / 2.0f);
    rightEyeCenter.set((L(t.eyeRightA).x + L(t.eyeRightB).x) / 2.0f,
                       (L(t.eyeRightTop).y + L(t.eyeRightBottom).y) / 2.0f);
    eyeDistance = leftEyeCenter.distance(rightEyeCenter);
}

FaceWarpEffect::FaceWarpEffect(RenderLayer* layer, const FaceWarpTopology& topology, int slots)
    : RenderEffect(layer),
      mTopology(topology),
      mSlots(slots),
      mWarpShader(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                       FaceWarpShader::fragmentSource(topology, slots).c_str())),
      mCopy(std::make_unique<EffectSinglePass>(kCopyFragment)) {}

FaceWarpEffect::FaceWarpEffect(const FaceWarpEffect& other)
    : RenderEffect(other),
      mTopology(other.mTopology),
      mSlots(other.mSlots),
      mWarpShader(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                       FaceWarpShader::fragmentSource(other.mTopology, other.mSlots).c_str())),
      mCopy(std::make_unique<EffectSinglePass>(kCopyFragment)),
      mFaceShave(other.mFaceShave),
      mEyeEnlarge(other.mEyeEnlarge),
      mChinChange(other.mChinChange),
      mFaceSlim(other.mFaceSlim),
      mMouthAdjust(other.mMouthAdjust),
      mNoseLength(other.mNoseLength),
      mNoseWidth(other.mNoseWidth),
      mForeHead(other.mForeHead) {}

FaceWarpEffect::~FaceWarpEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

void FaceWarpEffect::unprepare() {
    GLQuad::deleteBuffer(mVertexBuffer);
    mCopy->release();
    RenderEffect::unprepare();
}

void FaceWarpEffect::loadFromJson(const rapidjson::Value&, Config*) {}

void FaceWarpEffect::appendFace(const float* values, size_t count) {
    if (values == nullptr || count == 0) return;
    FaceInfo face;
    face.updateLandmark(values, count, mTopology);
    mFaces.push_back(std::move(face));
}

std::vector<const FaceWarpEffect::FaceInfo*> FaceWarpEffect::drawnFaces() const {
    std::vector<const FaceInfo*> drawn;
    const size_t needed = 2 * static_cast<size_t>(mTopology.points);
    for (const FaceInfo& face : mFaces) {
        if (static_cast<int>(drawn.size()) == mSlots) break;
        // A face with too few points would leave the warp reading points it does not have.
        if (face.landmarks.size() < needed) continue;
        drawn.push_back(&face);
    }
    return drawn;
}

void FaceWarpEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    // The warp works in template pixels of the canvas; a canvas without area has nothing to warp.
    const Vec2i canvas = isIndependent() || parent() == nullptr ? FaceLandmarkReader::canvasSize(*this)
                                                                : parent()->layerSizeExtendData().extendedSize;
    const std::vector<const FaceInfo*> drawn = drawnFaces();
    if (drawn.empty() || canvas.x <= 0 || canvas.y <= 0) {
        mCopy->begin(texture);
        mCopy->draw();
        return;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    GLShader* shader = mWarpShader.get();
    shader->useProgram();
    shader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform2f("viewPort", static_cast<float>(canvas.x), static_cast<float>(canvas.y));
    shader->setUniform1f("faceShaveStrength", mFaceShave);
    shader->setUniform1f("faceSlimStrength", mFaceSlim);
    shader->setUniform1f("chinChangeStrength", mChinChange);
    shader->setUniform1f("eyeEnlargeStrength", eyeStrengthForDraw());
    shader->setUniform1f("mouthAdjustStrength", mMouthAdjust);
    shader->setUniform1f("noseLengthStrength", mNoseLength);
    shader->setUniform1f("noseWidthStrength", mNoseWidth);
    shader->setUniform1f("foreHeadEnlargeStrength", mForeHead);
    for (size_t i = 0; i < drawn.size(); ++i) {
        const std::string slot = std::to_string(i + 1);
        shader->setUniform2f("leftEyeCenter" + slot, drawn[i]->leftEyeCenter);
        shader->setUniform2f("rightEyeCenter" + slot, drawn[i]->rightEyeCenter);
        shader->setUniform2fv("landmarks" + slot, drawn[i]->landmarks.data(), mTopology.points);
        shader->setUniform1f("eyeDistance" + slot, drawn[i]->eyeDistance);
    }
    shader->setUniform1i("numFaces", static_cast<int>(drawn.size()));
    GLQuad::draw(shader, mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
