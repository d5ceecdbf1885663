#include "face/FaceWarpEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "effects/EffectQuad.h"
#include "effects/EffectSinglePass.h"
#include "effects/geometry/WarpReadBox.h"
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
      mCopy(std::make_unique<EffectSinglePass>(kCopyFragment)) {}

FaceWarpEffect::FaceWarpEffect(const FaceWarpEffect& other)
    : RenderEffect(other),
      mTopology(other.mTopology),
      mSlots(other.mSlots),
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
    mWarpShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    mCopy->release();
    RenderEffect::unprepare();
}

void FaceWarpEffect::loadFromJson(const rapidjson::Value&, Config*) {}

FaceWarpEffect::FaceInfo FaceWarpEffect::makeFace(const float* values, size_t count) const {
    FaceInfo face;
    face.updateLandmark(values, count, mTopology);
    return face;
}

void FaceWarpEffect::appendFace(const float* values, size_t count) {
    if (values == nullptr || count == 0) return;
    mFaces.push_back(makeFace(values, count));
}

std::vector<const FaceWarpEffect::FaceInfo*> FaceWarpEffect::drawnFaces() const {
    return drawnOf(mFaces, mTopology, mSlots);
}

std::vector<const FaceWarpEffect::FaceInfo*> FaceWarpEffect::drawnOf(const std::vector<FaceInfo>& faces,
                                                                     const FaceWarpTopology& topology, int slots) {
    std::vector<const FaceInfo*> drawn;
    const size_t needed = 2 * static_cast<size_t>(topology.points);
    for (const FaceInfo& face : faces) {
        if (static_cast<int>(drawn.size()) == slots) break;
        // A face with too few points would leave the warp reading points it does not have.
        if (face.landmarks.size() < needed) continue;
        drawn.push_back(&face);
    }
    return drawn;
}

float FaceWarpEffect::largestDisplacement(const FaceInfo& face) const {
    const FaceWarpTopology& t = mTopology;
    auto L = [&face](int k) { return face.getLandmark(static_cast<size_t>(k)); };
    const float inf = std::numeric_limits<float>::infinity();
    // A scaling about a centre within radius r by 1 - a (1 - w^2) moves a point at most r a when
    // it shrinks the picture there, r (1 / (1 - a) - 1) when it magnifies (a at 1 has no bound).
    const auto scaling = [inf](float r, float strength) {
        const float a = 0.12f * std::fabs(strength);
        if (strength >= 0.0f) return r * std::min(a, 1.0f);
        return a < 1.0f ? r * (1.0f / (1.0f - a) - 1.0f) : inf;
    };
    // A pull moves a point at most by its own shift.
    const auto pull = [](Vec2 from, Vec2 to, float k) { return std::fabs(k) * from.distance(to); };
    const float d = face.eyeDistance;
    const Vec2 mc((L(t.mouthLeft).x + L(t.mouthRight).x) * 0.5f, (L(t.mouthTop).y + L(t.mouthBottom).y) * 0.5f);
    // The mouth's scaling reaches points within twice its ellipse's larger axis.
    const float mouthAxis = std::max(0.6f * mc.distance(L(t.mouthRight)), mc.distance(L(t.mouthTop)));
    float sum = scaling(2.0f * mouthAxis, mMouthAdjust);
    const Vec2 nc = (L(t.noseCentreA) + L(t.noseCentreB)) * 0.5f;
    sum += pull(L(t.noseWingLeft), nc, 0.12f * mNoseWidth) + pull(L(t.noseWingRight), nc, 0.12f * mNoseWidth);
    sum += pull(L(t.noseTip), L(t.noseTop), 0.2f * mNoseLength);
    const float lift = 0.05f * mFaceSlim;
    sum += pull(L(t.cheekLeft), L(t.cheekTarget), lift) + pull(L(t.cheekRight), L(t.cheekTarget), lift);
    sum += pull(L(t.jawLeft), L(t.jawTarget), 0.6f * lift) + pull(L(t.jawRight), L(t.jawTarget), 0.6f * lift);
    const Vec2 q = (L(t.chinMidA) + L(t.chinMidB)) * 0.5f;
    sum += pull(L(t.chinSideLeft), q, 0.12f * mFaceShave) + pull(L(t.chinSideRight), q, 0.12f * mFaceShave);
    sum += pull(L(t.chin), L(t.chinTarget), 0.08f * mChinChange);
    sum += 2.0f * scaling(0.33f * d, eyeStrengthForDraw());
    // The forehead: the first face pulls the temples towards the brows' middle e and two points
    // beside the brows (each within 1.8 half spans of a brow, turned) towards one above e (0.8
    // half spans), that is within 3.68 half spans; the others scale within 0.6 of the temples'
    // distance. The larger bounds both.
    const Vec2 e = (L(t.browLeft) + L(t.browRight)) * 0.5f;
    const float brows = L(t.browLeft).distance(L(t.browRight));
    const float temples = L(t.templeLeft).distance(L(t.templeRight));
    const float lifted = pull(L(t.templeLeft), e, 0.05f * mForeHead) + pull(L(t.templeRight), e, 0.05f * mForeHead) +
                         2.0f * 0.05f * std::fabs(mForeHead) * 1.84f * brows;
    sum += std::max(lifted, scaling(0.6f * temples, mForeHead));
    return std::isfinite(sum) ? sum : inf;
}

bool FaceWarpEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                                  EffectChainCrop::Part& input) const {
    const double w = data.sizeBeforeEffect.x, h = data.sizeBeforeEffect.y;
    if (w <= 0.0 || h <= 0.0) return false;
    // The warp keeps its canvas: a point of its output lies where the same point of its input
    // does, and reads the input at most the faces' displacements away (each face warps the
    // point the one before moved).
    const std::vector<FaceInfo> faces = facesForFrame();
    double reach = 0.0;
    for (const FaceInfo* face : drawnOf(faces, mTopology, mSlots)) reach += largestDisplacement(*face);
    if (!std::isfinite(reach)) return wholeInputPart(data, input);
    WarpReadBox box;
    box.add(output.x - reach, output.y - reach);
    box.add(output.x + output.width + reach, output.y + output.height + reach);
    // A bilinear read takes the texels on both sides of its point.
    return box.part(w, h, 2.0, input);
}

void FaceWarpEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    // The warp works in template pixels of the canvas; a canvas without area has nothing to warp.
    // The input canvas is the output's unless the chain narrowed the output to a part of it
    // (RenderLayer::cropChain): a point p of the output lies at p - contentOffset of the input.
    Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    Vec2i inputCanvas = canvas;
    Vec2 inputShift;
    if (!isIndependent() && parent() != nullptr) {
        const LayerSizeExtendData& data = parent()->layerSizeExtendData();
        canvas = data.extendedSize;
        inputCanvas = data.sizeBeforeEffect.x > 0 && data.sizeBeforeEffect.y > 0 ? data.sizeBeforeEffect : canvas;
        inputShift = data.contentOffset;
    }
    const Vec2 origin = FaceLandmarkReader::layerOffset(*this);
    const std::vector<const FaceInfo*> drawn = drawnFaces();
    if (drawn.empty() || canvas.x <= 0 || canvas.y <= 0) {
        mCopy->begin(texture);
        mCopy->draw();
        return;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // Built again after the layer was unprepared: every uniform a drawn face reads is set below.
    if (mWarpShader == nullptr) {
        mWarpShader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                               FaceWarpShader::fragmentSource(mTopology, mSlots).c_str()));
    }
    GLShader* shader = mWarpShader.get();
    shader->useProgram();
    shader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform2f("viewPort", static_cast<float>(canvas.x), static_cast<float>(canvas.y));
    shader->setUniform2f("inputOrigin", inputShift);
    shader->setUniform2f("inputSize", static_cast<float>(inputCanvas.x), static_cast<float>(inputCanvas.y));
    shader->setUniform1f("faceShaveStrength", mFaceShave);
    shader->setUniform1f("faceSlimStrength", mFaceSlim);
    shader->setUniform1f("chinChangeStrength", mChinChange);
    shader->setUniform1f("eyeEnlargeStrength", eyeStrengthForDraw());
    shader->setUniform1f("mouthAdjustStrength", mMouthAdjust);
    shader->setUniform1f("noseLengthStrength", mNoseLength);
    shader->setUniform1f("noseWidthStrength", mNoseWidth);
    shader->setUniform1f("foreHeadEnlargeStrength", mForeHead);
    std::vector<float> placed;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const std::string slot = std::to_string(i + 1);
        // The face's points where the layer's pixels lie in this canvas.
        placed.assign(drawn[i]->landmarks.begin(), drawn[i]->landmarks.begin() + 2 * mTopology.points);
        for (size_t k = 0; k + 1 < placed.size(); k += 2) {
            placed[k] += origin.x;
            placed[k + 1] += origin.y;
        }
        shader->setUniform2f("leftEyeCenter" + slot, drawn[i]->leftEyeCenter + origin);
        shader->setUniform2f("rightEyeCenter" + slot, drawn[i]->rightEyeCenter + origin);
        shader->setUniform2fv("landmarks" + slot, placed.data(), mTopology.points);
        shader->setUniform1f("eyeDistance" + slot, drawn[i]->eyeDistance);
    }
    shader->setUniform1i("numFaces", static_cast<int>(drawn.size()));
    GLQuad::draw(shader, mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
