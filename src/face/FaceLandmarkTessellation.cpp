#include "face/FaceLandmarkTessellation.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "face/FaceLandmarkReader.h"
#include "face/FaceLandmarkTessellationIndex.h"
#include "face/LandmarkOverlayShader.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceLandmarkTessellation> kRegistration("WY_Face_Landmark_Tessellation");

const char* const kRedFragment = R"(void main() {
  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
}
)";

}  // namespace

FaceLandmarkTessellation::FaceLandmarkTessellation(RenderLayer* layer)
    : RenderEffect(layer), mShader(std::make_unique<LandmarkOverlayShader>(kRedFragment)) {}

FaceLandmarkTessellation::FaceLandmarkTessellation(const FaceLandmarkTessellation& other)
    : RenderEffect(other),
      mShader(std::make_unique<LandmarkOverlayShader>(kRedFragment)),
      mFaces(other.mFaces),
      mLineWidth(other.mLineWidth) {}

FaceLandmarkTessellation::~FaceLandmarkTessellation() { release(); }

void FaceLandmarkTessellation::release() {
    OpenGLSuite* gl = Driver::GL();
    if (gl != nullptr && mVertexBuffer != 0) gl->glDeleteBuffers(1, &mVertexBuffer);
    if (gl != nullptr && mIndexBuffer != 0) gl->glDeleteBuffers(1, &mIndexBuffer);
    mVertexBuffer = 0;
    mIndexBuffer = 0;
    mCopyPass.reset();
    mOutput = GLTexture();
}

void FaceLandmarkTessellation::unprepare() {
    release();
    mShader->release();
    RenderEffect::unprepare();
}

void FaceLandmarkTessellation::loadFromJson(const rapidjson::Value&, Config*) {}

GLTexture FaceLandmarkTessellation::getOutputTexture() {
    return mOutput.id != 0 ? mOutput : RenderEffect::getOutputTexture();
}

int FaceLandmarkTessellation::chainReach(const TimeUnit&) const { return 0; }

void FaceLandmarkTessellation::prepareForFrame(const TimeUnit& time) {
    if (!mCopyPass) {
        mCopyPass = std::make_unique<FullScreenRenderPass>(parent(), false, 0u, -1);
        mCopyPass->setJustCopy(true);
    } else if (mCopyPass->parent() != parent()) {
        mCopyPass->setParent(parent());
    }
    // In the layer's own pixels; drawn where they lie in the canvas (the record's offset).
    mFaces = FaceLandmarkReader::read(*this, FaceLandmarkReader::layerSize(*this), 0);
    // The table reaches point 467: a face with fewer points would draw from beyond its values.
    std::erase_if(mFaces, [](const std::vector<float>& face) { return face.size() < 2 * kFaceLandmarkPointCount; });
    RenderEffect::prepareForFrame(time);
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    if (mIndexBuffer == 0) {
        gl->glGenBuffers(1, &mIndexBuffer);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kFaceLandmarkTessellationIndex),
                         kFaceLandmarkTessellationIndex.data(), GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void FaceLandmarkTessellation::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (mFaces.empty()) {
        mOutput = texture;
        return;
    }
    mOutput = GLTexture();
    mCopyPass->draw(texture, time);
    OpenGLSuite* gl = Driver::GL();
    gl->glEnable(GL_BLEND);
    const Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    GLShader* shader = mShader->begin(FaceLandmarkReader::layerOffset(*this),
                                      Vec2(static_cast<float>(canvas.x), static_cast<float>(canvas.y)), 1.0f);
    gl->glLineWidth(mLineWidth * drawingScale());
    shader->setUniform1f("pointSize", 1.0f);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    for (const std::vector<float>& face : mFaces) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(2 * kFaceLandmarkPointCount * sizeof(float)),
                         face.data(), GL_DYNAMIC_DRAW);
        shader->setAttribute2fv(0, nullptr, 2 * sizeof(float));
        gl->glDrawElements(GL_LINES, kFaceLandmarkTessellationIndexCount, GL_UNSIGNED_INT, nullptr);
    }
    gl->glDisableVertexAttribArray(0);
    shader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl->glDisable(GL_BLEND);
}

}  // namespace Orrin::Core
