/*
 * Copies the input picture to the target, then draws the stored landmarks over it as GL points.
 * updateLandmark only stores the flat x, y list; drawSelf uploads it, works out where the layer
 * lies on the canvas and passes that to the overlay shader. The vertex buffer appears at the first
 * draw that has points.
 */
#include "face/FaceLandmarkDisplay.h"

#include <algorithm>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "face/LandmarkOverlayShader.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceLandmarkDisplay> kRegistration("WY_Face_Landmark_Display");

const char* const kBlackFragment = R"(void main() {
  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

std::unique_ptr<FullScreenRenderPass> makeCopyPass(RenderLayer* layer) {
    auto pass = std::make_unique<FullScreenRenderPass>(layer, false, 0u, -1);
    pass->setJustCopy(true);
    return pass;
}

}  // namespace

FaceLandmarkDisplay::FaceLandmarkDisplay(RenderLayer* layer)
    : RenderEffect(layer),
      mShader(std::make_unique<LandmarkOverlayShader>(kBlackFragment)),
      mCopyPass(makeCopyPass(layer)) {}

// The vertex buffer stays 0 rather than being shared, because each object deletes its own in the
// destructor.
FaceLandmarkDisplay::FaceLandmarkDisplay(const FaceLandmarkDisplay& other)
    : RenderEffect(other),
      mShader(std::make_unique<LandmarkOverlayShader>(kBlackFragment)),
      mPoints(other.mPoints),
      mPointSize(other.mPointSize),
      mCopyPass(makeCopyPass(other.parent())) {}

FaceLandmarkDisplay::~FaceLandmarkDisplay() { GLQuad::deleteBuffer(mVertexBuffer); }

// Shader and copy pass are released but not reset: drawSelf uses both without a null check, so the
// objects must live as long as the effect.
void FaceLandmarkDisplay::unprepare() {
    GLQuad::deleteBuffer(mVertexBuffer);
    mShader->release();
    mCopyPass->unprepare();
    RenderEffect::unprepare();
}

void FaceLandmarkDisplay::loadFromJson(const rapidjson::Value&, Config*) {}

void FaceLandmarkDisplay::updateLandmark(const float* values, size_t count) {
    // A null pointer becomes an empty range, so the call clears the points whatever count says.
    if (values == nullptr) count = 0;
    mPoints.assign(values, values + count);
}

int FaceLandmarkDisplay::chainReach(const TimeUnit&) const { return 0; }

// Whole pairs only: 5 values make 2 points and the odd one is ignored. 200 values are all stored,
// but their 100 pairs are cut to 68 here.
int FaceLandmarkDisplay::drawnPoints() const { return std::min(kMaxPoints, static_cast<int>(mPoints.size() / 2)); }

void FaceLandmarkDisplay::drawSelf(GLTexture texture, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    // The copy pass keeps the layer it was built with, so it has to follow when the effect has
    // moved to another one.
    if (mCopyPass->parent() != parent()) mCopyPass->setParent(parent());
    // Copied before the point check, so the picture still reaches the target when there are no
    // dots, and the dots otherwise land on top.
    mCopyPass->draw(texture, time);
    const int points = drawnPoints();
    if (points == 0) return;
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // Uploaded at each draw, so new landmarks need no change flag. Only the drawn points go up: 68
    // of them take 136 floats.
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(2 * points * sizeof(float)), mPoints.data(),
                     GL_STATIC_DRAW);
    Vec2 offset;
    Vec2 canvas;
    // The points are output pixels of the full-size drawing: drawn smaller, the canvas they are
    // placed on is counted in those pixels too, and the dots shrink with it.
    const float scale = std::max(drawingScale(), 1.0e-6f);
    if (RenderLayer* layer = parent(); layer != nullptr && manager() != nullptr) {
        const RenderSettings* settings = manager()->getRenderSettings();
        // Dividing by the scale returns to full-size pixels: at scale 0.5 a drawn width of 540
        // counts as 1080, so the stored points need no rescaling.
        offset = settings->convertByResolutionRatio(layer->layerSizeExtendData().offset) * (1.0f / scale);
        const Vec2i drawn = settings->convertByResolutionRatio(layer->layerSizeExtendData().extendedSize);
        canvas = Vec2(static_cast<float>(drawn.x) / scale, static_cast<float>(drawn.y) / scale);
    }
    GLShader* shader = mShader->begin(offset, canvas, texture.flip ? -1.0f : 1.0f);
    // With the vertex buffer still bound, null means offset 0 inside it; the stride is one x, y
    // pair.
    shader->setAttribute2fv(0, nullptr, 2 * sizeof(float));
    // The dot size, unlike the positions, is in drawn pixels: size 5 at scale 0.5 becomes 2.5.
    shader->setUniform1f("pointSize", mPointSize * scale);
    gl->glDrawArrays(GL_POINTS, 0, points);
    // Attribute and buffer binding are context state, so both are put back for whatever draws
    // next.
    gl->glDisableVertexAttribArray(0);
    shader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace Orrin::Core
